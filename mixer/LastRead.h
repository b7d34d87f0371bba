// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>

// A backend's memory of the last read, to tell a caller writing back what it was just shown
// (the poll puts the level read on the slider, whose change handler writes it) from a write of
// the user's own. Such a write-back changes nothing while the control still reads so, and must
// not replace a change made since; either way nothing is sent. Any other operation ends it.
class TLastRead
{
public:
    void read(uint32_t controlId, uint32_t value)
    {
        FControl = controlId;
        FValue = value;
    }
    void forget() { FControl = 0; }

    // Whether this write is the write-back of the last read; ends the read either way.
    bool isWriteBack(uint32_t controlId, uint32_t value)
    {
        const bool writeBack = FControl != 0 && FControl == controlId && FValue == value;
        forget();
        return writeBack;
    }

private:
    uint32_t FControl = 0; // 0: no read to write back
    uint32_t FValue = 0;
};

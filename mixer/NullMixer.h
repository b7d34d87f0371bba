// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "mixer/MixerLayer.h"

// No server and no card: reads give 0 and false, writes are accepted and ignored.
class TNullMixer final : public TMixerLayer
{
public:
    const char* name() const override { return "none"; }
    bool open(unsigned, ChangeCallback) override { return false; }
    bool notifiesChanges() const override { return false; }
    uint32_t lineByComponentType(uint32_t) override { return 0; }
    uint32_t controlByType(uint32_t, uint32_t) override { return 0; }
    bool getDetail(uint32_t, uint32_t&) override { return false; }
    bool setDetail(uint32_t, uint32_t) override { return true; }
    void close() override {}
};

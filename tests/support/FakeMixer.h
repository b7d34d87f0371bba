// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "mixer/MixerLayer.h"

#include <memory>

// A mixer layer for what a real server cannot do: a mute detail of 2, a device that cannot be
// opened, a read that is never answered. Its state lives in a shared record, so a test keeps
// seeing it after handing the layer to a component.
class FakeMixer final : public TMixerLayer
{
public:
    struct State
    {
        bool opens = true;
        bool answers = true;
        bool notifies = true;
        uint32_t volumeDetail = 0;
        uint32_t muteDetail = 0;
        int opened = 0;
        int closed = 0;
        int reads = 0;
        int writes = 0;
        int lookups = 0;
        ChangeCallback onChange;
        bool isOpen = false;
    };

    explicit FakeMixer(std::shared_ptr<State> state) : FS(std::move(state)) {}

    const char* name() const override { return "fake"; }
    bool open(unsigned device, ChangeCallback cb) override
    {
        ++FS->opened;
        if (!FS->opens || device != kDevice)
            return false;
        FS->onChange = std::move(cb);
        FS->isOpen = true;
        return true;
    }
    bool notifiesChanges() const override { return FS->notifies; }
    uint32_t lineByComponentType(uint32_t type) override
    {
        return FS->isOpen && type == kComponentTypeDstSpeakers ? 7 : 0;
    }
    uint32_t controlByType(uint32_t line, uint32_t type) override
    {
        ++FS->lookups;
        if (line != 7)
            return 0;
        return type == kControlTypeVolume ? 11 : type == kControlTypeMute ? 12 : 0;
    }
    bool getDetail(uint32_t control, uint32_t& value) override
    {
        ++FS->reads;
        if (!FS->isOpen || !FS->answers)
            return false;
        if (control == 11)
            value = FS->volumeDetail;
        else if (control == 12)
            value = FS->muteDetail;
        else
            return false;
        return true;
    }
    bool setDetail(uint32_t control, uint32_t value) override
    {
        ++FS->writes;
        if (!FS->isOpen || !FS->answers)
            return false;
        if (control == 11)
            FS->volumeDetail = value;
        else if (control == 12)
            FS->muteDetail = value;
        else
            return false;
        return true;
    }
    void close() override
    {
        ++FS->closed;
        FS->isOpen = false;
        FS->onChange = nullptr;
    }

    // What the mixer does when one of its controls changes.
    static void change(State& s)
    {
        if (s.onChange)
            s.onChange();
    }

private:
    std::shared_ptr<State> FS;
};

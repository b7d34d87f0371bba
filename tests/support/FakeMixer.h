#pragma once

#include "mixer/MixerLayer.h"

#include <memory>

// A mixer layer for what a real server cannot do: a mute detail of 2, a device that cannot be
// opened, a read that is never answered. Its state lives in a shared record, so a test keeps
// seeing it after handing the layer to a component.
class FakeMixer final : public MixerLayer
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

    explicit FakeMixer(std::shared_ptr<State> state) : s_(std::move(state)) {}

    const char* name() const override { return "fake"; }
    bool open(unsigned device, ChangeCallback cb) override
    {
        ++s_->opened;
        if (!s_->opens || device != kDevice)
            return false;
        s_->onChange = std::move(cb);
        s_->isOpen = true;
        return true;
    }
    bool notifiesChanges() const override { return s_->notifies; }
    uint32_t lineByComponentType(uint32_t type) override
    {
        return s_->isOpen && type == kComponentTypeDstSpeakers ? 7 : 0;
    }
    uint32_t controlByType(uint32_t line, uint32_t type) override
    {
        ++s_->lookups;
        if (line != 7)
            return 0;
        return type == kControlTypeVolume ? 11 : type == kControlTypeMute ? 12 : 0;
    }
    bool getDetail(uint32_t control, uint32_t& value) override
    {
        ++s_->reads;
        if (!s_->isOpen || !s_->answers)
            return false;
        if (control == 11)
            value = s_->volumeDetail;
        else if (control == 12)
            value = s_->muteDetail;
        else
            return false;
        return true;
    }
    bool setDetail(uint32_t control, uint32_t value) override
    {
        ++s_->writes;
        if (!s_->isOpen || !s_->answers)
            return false;
        if (control == 11)
            s_->volumeDetail = value;
        else if (control == 12)
            s_->muteDetail = value;
        else
            return false;
        return true;
    }
    void close() override
    {
        ++s_->closed;
        s_->isOpen = false;
        s_->onChange = nullptr;
    }

    // What the mixer does when one of its controls changes.
    static void change(State& s)
    {
        if (s.onChange)
            s.onChange();
    }

private:
    std::shared_ptr<State> s_;
};

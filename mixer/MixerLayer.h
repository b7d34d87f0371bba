// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The few mixer operations the volume control component needs. Each backend (a sound server,
// ALSA, or nothing at all) implements them; the component receives one from whoever creates it.
//
// Identifiers are small integers chosen by the backend; 0 always means "none". Every operation
// completes before it returns, on the calling (UI) thread, with a bounded wait.
class TMixerLayer
{
public:
    // Mixer constants, as the component names its device, line and controls.
    static constexpr unsigned kDevice = 0;
    static constexpr uint32_t kComponentTypeDstSpeakers = 4;
    static constexpr uint32_t kControlTypeVolume = 0x50030001;
    static constexpr uint32_t kControlTypeMute = 0x20010002;

    // The volume range, the same for the component, the slider, the profiles and every backend.
    static constexpr uint16_t kVolumeMin = 0;
    static constexpr uint16_t kVolumeMax = 0xFFFF;

    // The level the component takes from a 32-bit volume detail it reads: the low 16 bits.
    static constexpr uint16_t levelOfDetail(uint32_t detail)
    {
        return static_cast<uint16_t>(detail & kVolumeMax);
    }
    // The level every backend writes for a volume detail: anything above the range is its top
    // (the component only writes levels; this is for a caller of a backend of its own).
    static constexpr uint16_t levelToWrite(uint32_t detail)
    {
        return static_cast<uint16_t>(detail > kVolumeMax ? kVolumeMax : detail);
    }

    // A level as a whole percentage of the full volume, and back, both rounded to the nearest;
    // a percentage's level gives that percentage again.
    static constexpr int percentOfLevel(uint16_t level)
    {
        return static_cast<int>((uint32_t(level) * 100 + kVolumeMax / 2) / kVolumeMax);
    }
    static constexpr uint16_t levelOfPercent(int percent)
    {
        return static_cast<uint16_t>((uint32_t(percent) * kVolumeMax + 50) / 100);
    }

    using ChangeCallback = std::function<void()>;

    virtual ~TMixerLayer() = default;

    // Short name of the backend, for diagnostics ("pulseaudio", "alsa", "none", ...).
    virtual const char* name() const = 0;

    // Opens the device; false when it cannot be opened (later calls then fail quietly).
    // The callback is called on the UI thread, once for every change of any control.
    virtual bool open(unsigned device, ChangeCallback onControlChange) = 0;

    // Whether this backend ever reports changes; without them the component needs no
    // notification receiver.
    virtual bool notifiesChanges() const = 0;

    // Identifier of the destination line of the given component type, or 0.
    virtual uint32_t lineByComponentType(uint32_t componentType) = 0;

    // Identifier of the control of the given type on the line, or 0.
    virtual uint32_t controlByType(uint32_t lineId, uint32_t controlType) = 0;

    // Reads one 32-bit detail value. Returns false, leaving value alone, when the mixer
    // does not answer.
    virtual bool getDetail(uint32_t controlId, uint32_t& value) = 0;

    // Writes one 32-bit detail value (a volume through levelToWrite); false when the mixer did
    // not take it. A write of the value of the control's last read, made before any other
    // operation, is the caller writing back what it was shown, and sends nothing: unchanged
    // it would change nothing, and changed since (another program's newer value, another
    // default line) it must not replace that change.
    virtual bool setDetail(uint32_t controlId, uint32_t value) = 0;

    // The volume control's level in decibels as the mixer itself converts it (-infinity for
    // silence); none when the backend has no such figure or the mixer does not answer.
    virtual std::optional<double> volumeDb(uint32_t controlId)
    {
        static_cast<void>(controlId);
        return std::nullopt;
    }

    virtual void close() = 0;

    // ---- the output the volume reaches ---------------------------------------------------

    // Where the speakers' volume goes now, as the backend names it: a sound server's default
    // sink with its active port (headphones and speakers of one card are two outputs). Empty
    // names: the backend does not know one.
    struct Output
    {
        std::string sink;
        std::string sinkDescription;
        // Empty for a sink without ports.
        std::string port;
        std::string portDescription;
    };
    // The current output, from what the backend last learnt of it (no request while nothing
    // changed); by default none.
    virtual Output currentOutput() { return {}; }
};

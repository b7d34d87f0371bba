// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "mixer/MixerLayer.h"

#include <chrono>
#include <memory>

class QTimer;

// The sound server that did not answer at start, with a stand-in (ALSA, or none) until it
// does. The server backend, opened, keeps trying to connect in the background; once a second
// this layer asks it for the volume, and when it answers the server takes over for good and
// the stand-in is closed. Every operation goes to whichever is live, so the control ids that
// the component looks up before each operation follow the switch; the line id is this layer's
// own, since the component keeps that one.
class TFallbackMixer final : public TMixerLayer
{
public:
    TFallbackMixer(std::unique_ptr<TMixerLayer> standIn, std::unique_ptr<TMixerLayer> server);
    ~TFallbackMixer() override;
    TFallbackMixer(const TFallbackMixer&) = delete;
    TFallbackMixer& operator=(const TFallbackMixer&) = delete;

    const char* name() const override { return FLive->name(); }
    bool open(unsigned device, ChangeCallback onControlChange) override;
    // The server reports changes once it takes over, so the component needs a receiver.
    bool notifiesChanges() const override { return true; }
    uint32_t lineByComponentType(uint32_t componentType) override;
    uint32_t controlByType(uint32_t lineId, uint32_t controlType) override;
    bool getDetail(uint32_t controlId, uint32_t& value) override;
    bool setDetail(uint32_t controlId, uint32_t value) override;
    std::optional<double> volumeDb(uint32_t controlId) override;
    void close() override;
    Output currentOutput() override { return FLive->currentOutput(); }

    static constexpr uint32_t kLineId = 1;
    static constexpr std::chrono::milliseconds kRetryInterval{1000};

private:
    bool serverAnswers();
    void switchToServer();
    ChangeCallback forwarder(const TMixerLayer* from);

    std::unique_ptr<TMixerLayer> FStandIn;
    std::unique_ptr<TMixerLayer> FServer;
    TMixerLayer* FLive;
    ChangeCallback FOnChange;
    std::unique_ptr<QTimer> FRetryTimer;
};

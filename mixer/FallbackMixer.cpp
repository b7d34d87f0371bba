// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/FallbackMixer.h"

#include "mixer/MixerLog.h"

#include <QTimer>

TFallbackMixer::TFallbackMixer(std::unique_ptr<TMixerLayer> standIn,
                               std::unique_ptr<TMixerLayer> server)
    : FStandIn(std::move(standIn)), FServer(std::move(server)), FLive(FStandIn.get()),
      FRetryTimer(std::make_unique<QTimer>())
{
    FRetryTimer->setInterval(kRetryInterval);
    QObject::connect(FRetryTimer.get(), &QTimer::timeout, [this] {
        if (serverAnswers())
            switchToServer();
    });
}

TFallbackMixer::~TFallbackMixer()
{
    close();
}

// A backend's change reports reach the component only while that backend is live.
TMixerLayer::ChangeCallback TFallbackMixer::forwarder(const TMixerLayer* from)
{
    return [this, from] {
        if (FLive == from && FOnChange)
            FOnChange();
    };
}

bool TFallbackMixer::open(unsigned device, ChangeCallback onControlChange)
{
    FOnChange = std::move(onControlChange);
    const bool standInOpen = FStandIn->open(device, forwarder(FStandIn.get()));
    // A server that is away fails at once here; a hung one within the server's own bound.
    if (FServer->open(device, forwarder(FServer.get())) && serverAnswers()) {
        switchToServer();
        return true;
    }
    FRetryTimer->start();
    return standInOpen;
}

bool TFallbackMixer::serverAnswers()
{
    // Fails at once while the server is not connected.
    const uint32_t line = FServer->lineByComponentType(kComponentTypeDstSpeakers);
    uint32_t value = 0;
    return FServer->getDetail(FServer->controlByType(line, kControlTypeVolume), value);
}

void TFallbackMixer::switchToServer()
{
    FRetryTimer->stop();
    qCInfo(mixerLog, "the sound server answered: %s takes over from %s", FServer->name(),
           FStandIn->name());
    FStandIn->close();
    FLive = FServer.get();
    // The levels may differ from the stand-in's: the component reads them afresh.
    if (FOnChange)
        FOnChange();
}

uint32_t TFallbackMixer::lineByComponentType(uint32_t componentType)
{
    return componentType == kComponentTypeDstSpeakers ? kLineId : 0;
}

uint32_t TFallbackMixer::controlByType(uint32_t lineId, uint32_t controlType)
{
    if (lineId != kLineId)
        return 0;
    return FLive->controlByType(FLive->lineByComponentType(kComponentTypeDstSpeakers), controlType);
}

bool TFallbackMixer::getDetail(uint32_t controlId, uint32_t& value)
{
    return FLive->getDetail(controlId, value);
}

bool TFallbackMixer::setDetail(uint32_t controlId, uint32_t value)
{
    return FLive->setDetail(controlId, value);
}

std::optional<double> TFallbackMixer::volumeDb(uint32_t controlId)
{
    return FLive->volumeDb(controlId);
}

void TFallbackMixer::close()
{
    FRetryTimer->stop();
    if (FLive == FStandIn.get())
        FStandIn->close();
    FServer->close();
    FOnChange = nullptr;
}

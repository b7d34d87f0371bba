// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/MixerBackends.h"

#include "mixer/FallbackMixer.h"
#include "mixer/MixerLog.h"
#include "mixer/NullMixer.h"
#include "mixer/alsa/AlsaMixer.h"
#include "mixer/pulse/PulseMixer.h"

std::unique_ptr<TMixerLayer> createSystemMixer()
{
    return TSystemMixerStart().take();
}

TSystemMixerStart::TSystemMixerStart() : FPulse(std::make_unique<TPulseMixer>())
{
    // The mixer's timers belong to this thread; before open() the connection starts none and
    // watches nothing, so the thread touches only libpulse's loop and the mixer's own state,
    // which nothing else uses until the thread is joined.
    FThread = std::thread([this] {
        FConnected = FPulse->connectNow();
        // The first read too; a server that does not answer it is given up on there, as the
        // first read would give it up.
        if (FConnected)
            FPulse->readSinkNow();
    });
}

TSystemMixerStart::~TSystemMixerStart()
{
    finish();
}

void TSystemMixerStart::finish()
{
    if (FThread.joinable())
        FThread.join();
}

std::unique_ptr<TMixerLayer> TSystemMixerStart::take()
{
    finish();
    if (!FPulse) // taken already
        return std::make_unique<TNullMixer>();
    std::unique_ptr<TPulseMixer> pulse = std::move(FPulse);
    if (FConnected) {
        qCInfo(mixerLog, "backend: the sound server (%s)", pulse->name());
        return pulse;
    }
    std::unique_ptr<TMixerLayer> standIn;
    if (auto alsa = std::make_unique<TAlsaMixer>(); alsa->probe())
        standIn = std::move(alsa);
    else
        standIn = std::make_unique<TNullMixer>();
    qCInfo(mixerLog, "backend: %s, standing in until the sound server answers (tried every second)",
           standIn->name());
    return std::make_unique<TFallbackMixer>(std::move(standIn), std::move(pulse));
}

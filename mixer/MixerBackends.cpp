// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/MixerBackends.h"

#include "mixer/FallbackMixer.h"
#include "mixer/MixerLog.h"
#include "mixer/NullMixer.h"
#include "mixer/alsa/AlsaMixer.h"
#include "mixer/pulse/PulseMixer.h"

std::unique_ptr<TMixerLayer> createSystemMixer()
{
    auto pulse = std::make_unique<TPulseMixer>();
    if (pulse->connectNow()) {
        qCInfo(mixerLog, "backend: the sound server (%s)", pulse->name());
        return pulse;
    }
    std::unique_ptr<TMixerLayer> standIn;
    // probe() keeps the card's mixer open for the later open(); a card without a playback element
    // leaves the null backend to stand in.
    if (auto alsa = std::make_unique<TAlsaMixer>(); alsa->probe())
        standIn = std::move(alsa);
    else
        standIn = std::make_unique<TNullMixer>();
    qCInfo(mixerLog, "backend: %s, standing in until the sound server answers (tried every second)",
           standIn->name());
    // The unconnected server backend goes in too, so that it can take over once it answers.
    return std::make_unique<TFallbackMixer>(std::move(standIn), std::move(pulse));
}

#include "mixer/MixerBackends.h"

#include "mixer/AlsaMixer.h"
#include "mixer/NullMixer.h"
#include "mixer/PulseMixer.h"

std::unique_ptr<MixerLayer> createSystemMixer()
{
    if (auto pulse = std::make_unique<PulseMixer>(); pulse->connectNow())
        return pulse;
    if (auto alsa = std::make_unique<AlsaMixer>(); alsa->probe())
        return alsa;
    return std::make_unique<NullMixer>();
}

#include "mixer/MixerBackends.h"

#include "mixer/NullMixer.h"
#include "mixer/alsa/AlsaMixer.h"
#include "mixer/pulse/PulseMixer.h"

std::unique_ptr<TMixerLayer> createSystemMixer()
{
    if (auto pulse = std::make_unique<TPulseMixer>(); pulse->connectNow())
        return pulse;
    if (auto alsa = std::make_unique<TAlsaMixer>(); alsa->probe())
        return alsa;
    return std::make_unique<TNullMixer>();
}

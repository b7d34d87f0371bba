#include "mixer/MixerBackends.h"

#include "mixer/NullMixer.h"
#include "mixer/PulseMixer.h"

std::unique_ptr<MixerLayer> createSystemMixer()
{
    if (auto pulse = std::make_unique<PulseMixer>(); pulse->connectNow())
        return pulse;
    return std::make_unique<NullMixer>();
}

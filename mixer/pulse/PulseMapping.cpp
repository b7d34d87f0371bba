// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/pulse/PulseMapping.h"

#include "mixer/MixerLayer.h"

#include <pulse/volume.h>

namespace {
// Held as 64-bit, so the products and divisions below cannot overflow 32 bits.
constexpr uint64_t kMax = TMixerLayer::kVolumeMax;
}

uint32_t toPulseVolume(uint16_t level)
{
    // Rounded proportion of PA_VOLUME_NORM; fromPulseVolume() undoes it exactly.
    return static_cast<uint32_t>((uint64_t(level) * PA_VOLUME_NORM + kMax / 2) / kMax);
}

uint16_t fromPulseVolume(uint32_t volume)
{
    // At or above 100%, the value reads as the top level, which keeps the uint16_t cast in range.
    if (volume >= PA_VOLUME_NORM)
        return TMixerLayer::kVolumeMax;
    // Adding half the divisor rounds to the nearest level.
    return static_cast<uint16_t>((uint64_t(volume) * kMax + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM);
}

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>

// The mapping between the 16-bit level and the sound server's volume (pa_volume_t); exact both
// ways for every level, a volume above 100% reading as the maximum.
uint32_t toPulseVolume(uint16_t level);
uint16_t fromPulseVolume(uint32_t volume);

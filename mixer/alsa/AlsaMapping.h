// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "mixer/MixerLayer.h"

#include <cstdint>
#include <functional>
#include <vector>

// The mapping between an element's raw volume steps and the level (TMixerLayer's range). Where the
// element knows the gain of its steps the scale is perceptual: linear in dB over a range of at
// most kMaxLinearDbRange, otherwise 10^((dB - max) / 60 dB), with the bottom of the range moved
// to 0 unless that bottom is silence. Without dB information the raw range is mapped linearly.
struct TAlsaMapping
{
    long rawMin = 0;
    long rawMax = 0;
    bool hasDb = false;
    long dbMin = 0; // in 1/100 dB, as ALSA gives them
    long dbMax = 0;
    std::function<long(long raw)> dbOfRaw; // required when hasDb

    static constexpr uint32_t kMaxDetail = TMixerLayer::kVolumeMax;
    // ALSA's gain of a muted step (SND_CTL_TLV_DB_GAIN_MUTE), in 1/100 dB.
    static constexpr long kDbGainMute = -9999999;
    static constexpr long kMaxLinearDbRange = 2400;

    // Position 0..1 of a raw step (clamped into the raw range).
    double normalizedFromRaw(long raw) const;
    // The raw step nearest to a position 0..1.
    long rawFromNormalized(double normalized) const;
    // The level the channels read as: that of the loudest one.
    uint32_t levelOfChannels(const std::vector<long>& raw) const;
    // New raw values that give the loudest channel the level and keep the others in the same
    // proportion to it; channels that are all at the bottom all get the level.
    std::vector<long> scaledChannels(const std::vector<long>& raw, uint32_t level) const;

    // Position 0..1 of a gain on the element's dB range.
    static double normalizedFromDb(long db, long dbMin, long dbMax);
    static uint32_t detailFromNormalized(double normalized);
    static double normalizedFromDetail(uint32_t detail);
};

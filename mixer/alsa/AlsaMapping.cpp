// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/alsa/AlsaMapping.h"

#include <algorithm>
#include <cmath>

double TAlsaMapping::normalizedFromDb(long db, long dbMin, long dbMax)
{
    // An empty or inverted dB range gives 0 for every gain, which also keeps the divisions below
    // from dividing by zero or by a negative span.
    if (dbMax <= dbMin)
        return 0.0;
    double n;
    // A range of up to 24 dB is linear: with dbMin -2400, dbMax 0 and db -1200, n is 1200 / 2400 =
    // 0.5.
    if (dbMax - dbMin <= kMaxLinearDbRange) {
        n = static_cast<double>(db - dbMin) / static_cast<double>(dbMax - dbMin);
    } else {
        // Each 60 dB below the top divides the position by ten: db = dbMax gives 1, db = dbMax -
        // 6000 gives 0.1.
        n = std::pow(10.0, static_cast<double>(db - dbMax) / 6000.0);
        // A silent bottom is left as it is, since its power is already about 0.
        if (dbMin != kDbGainMute) {
            const double bottom = std::pow(10.0, static_cast<double>(dbMin - dbMax) / 6000.0);
            // Rescales so that dbMin lands on 0: with dbMin = dbMax - 6000 the bottom is 0.1, and
            // db = dbMax - 3000 gives (0.316 - 0.1) / 0.9, about 0.24.
            n = (n - bottom) / (1.0 - bottom);
        }
    }
    // Gains outside the range are clamped to 0 or 1.
    return std::clamp(n, 0.0, 1.0);
}

double TAlsaMapping::normalizedFromRaw(long raw) const
{
    if (rawMax <= rawMin)
        return 0.0;
    raw = std::clamp(raw, rawMin, rawMax);
    // The dB scale is used only when both the flag and the callback are set.
    if (hasDb && dbOfRaw)
        return normalizedFromDb(dbOfRaw(raw), dbMin, dbMax);
    return static_cast<double>(raw - rawMin) / static_cast<double>(rawMax - rawMin);
}

long TAlsaMapping::rawFromNormalized(double normalized) const
{
    if (rawMax <= rawMin)
        return rawMin;
    normalized = std::clamp(normalized, 0.0, 1.0);
    // The scale rises with the raw step: find the first step at or above the target, then
    // take whichever of it and the one below is nearer.
    long lo = rawMin, hi = rawMax;
    // The binary search needs normalizedFromRaw to be non-decreasing in raw. lo ends at the first
    // step whose position reaches the target, or at rawMax if none does.
    while (lo < hi) {
        const long mid = lo + (hi - lo) / 2;
        if (normalizedFromRaw(mid) < normalized)
            lo = mid + 1;
        else
            hi = mid;
    }
    // On a tie the upper step is kept.
    if (lo > rawMin && normalized - normalizedFromRaw(lo - 1) < normalizedFromRaw(lo) - normalized)
        return lo - 1;
    return lo;
}

uint32_t TAlsaMapping::detailFromNormalized(double normalized)
{
    // Rounds to the nearest detail, so 0.5 gives half of kMaxDetail, rounded.
    return static_cast<uint32_t>(std::lround(std::clamp(normalized, 0.0, 1.0) * kMaxDetail));
}

double TAlsaMapping::normalizedFromDetail(uint32_t detail)
{
    // Details above kMaxDetail read as 1.
    return static_cast<double>(std::min(detail, kMaxDetail)) / kMaxDetail;
}

uint32_t TAlsaMapping::levelOfChannels(const std::vector<long>& raw) const
{
    // An empty channel list reads as level 0.
    double loudest = 0.0;
    for (long r : raw)
        loudest = std::max(loudest, normalizedFromRaw(r));
    return detailFromNormalized(loudest);
}

std::vector<long> TAlsaMapping::scaledChannels(const std::vector<long>& raw, uint32_t level) const
{
    const double target = normalizedFromDetail(level);
    std::vector<double> positions;
    double loudest = 0.0;
    for (long r : raw) {
        positions.push_back(normalizedFromRaw(r));
        loudest = std::max(loudest, positions.back());
    }
    const long atTarget = rawFromNormalized(target);
    std::vector<long> result;
    for (double p : positions) {
        // When every channel is silent, each one gets atTarget. Otherwise a channel keeps its
        // ratio to the loudest: positions 0.8 and 0.4 with target 0.5 become 0.5 and 0.25.
        if (loudest <= 0.0 || p >= loudest)
            result.push_back(atTarget);
        else
            result.push_back(rawFromNormalized(target * p / loudest));
    }
    return result;
}

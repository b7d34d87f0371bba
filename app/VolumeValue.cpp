// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/VolumeValue.h"

#include "mixer/MixerLayer.h"

#include <QtGlobal>

namespace {

// A whole number written with ASCII digits only, at most this high; none otherwise (no blanks,
// no sign, no hexadecimal: a script's typo is refused rather than read as something else).
std::optional<int> plainNumber(QStringView digits, int highest)
{
    // Five digits at most keeps value * 10 + digit within int: the largest accepted text, 99999,
    // cannot overflow before the bound check.
    if (digits.isEmpty() || digits.size() > 5)
        return std::nullopt;
    int value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > highest)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<TVolumeValue> TVolumeValue::parse(const QString& text)
{
    const QStringView view(text);
    // Without a trailing percent sign the whole text must be a plain level: "30000" gives Level
    // 30000, while "70000", "-5" or " 30000" give none.
    if (!view.endsWith(u'%')) {
        if (const auto level = plainNumber(view, TMixerLayer::kVolumeMax))
            return TVolumeValue(Kind::Level, *level);
        return std::nullopt;
    }
    const QStringView number = view.chopped(1);
    // A sign makes the value a step from the current level: "-15%" gives Relative -15; "+%" gives
    // none, since empty digits are refused.
    if (number.startsWith(u'+') || number.startsWith(u'-')) {
        const auto percent = plainNumber(number.mid(1), 100);
        if (!percent)
            return std::nullopt;
        return TVolumeValue(Kind::Relative, number.startsWith(u'-') ? -*percent : *percent);
    }
    // An unsigned percentage: "100%" gives Percent 100, "101%" gives none.
    if (const auto percent = plainNumber(number, 100))
        return TVolumeValue(Kind::Percent, *percent);
    return std::nullopt;
}

uint16_t TVolumeValue::levelFrom(uint16_t current) const
{
    switch (FKind) {
    case Kind::Level:
        return static_cast<uint16_t>(FAmount);
    case Kind::Percent:
        return TMixerLayer::levelOfPercent(FAmount);
    case Kind::Relative:
        break;
    }
    // The step is computed from the absolute percentage and then signed, so "+10%" and "-10%" move
    // by the same amount; the sum is formed in int and clamped to the mixer's bounds before
    // narrowing to uint16_t.
    const int step = TMixerLayer::levelOfPercent(qAbs(FAmount));
    const int level = int(current) + (FAmount < 0 ? -step : step);
    return static_cast<uint16_t>(
        qBound(int(TMixerLayer::kVolumeMin), level, int(TMixerLayer::kVolumeMax)));
}

// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/ReadableColour.h"

#include <algorithm>
#include <cmath>

namespace ReadableColour {

namespace {

// WCAG 2 relative luminance: each sRGB channel (0 to 1) is linearised, then weighted, so white
// gives 1 and black 0; alpha is not read.
double luminance(const QColor& colour)
{
    auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

QColor mix(const QColor& from, const QColor& to, double t)
{
    // Each channel rounds to the nearest integer: 0 towards 255 at t 0.5 gives 127.5, rounded to
    // 128. The result is opaque.
    auto part = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(part(from.red(), to.red()), part(from.green(), to.green()),
                  part(from.blue(), to.blue()));
}

} // namespace

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 offset keeps the ratio finite on black: white against black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor& colour, const QColor& background)
{
    // With alpha 0.5 the result lies halfway between the background and the colour.
    return mix(background.toRgb(), colour.toRgb(), colour.alphaF());
}

QColor readable(const QColor& preferred, const QPalette& palette, QPalette::ColorRole role,
                double minRatio, QPalette::ColorRole background)
{
    // The background role is itself flattened onto white, so every later contrast is measured
    // against an opaque ground.
    const QColor ground = over(palette.color(QPalette::Active, background), Qt::white);
    const QColor designed = over(preferred, ground);
    if (contrast(designed, ground) >= minRatio)
        return designed;
    const QColor own = over(palette.color(QPalette::Active, role), ground);
    if (contrast(own, ground) >= minRatio)
        return own;

    // The least step towards the window's text that reads; the text itself at the end, or,
    // in a palette whose text does not read on its own window, black or white.
    QColor text = over(palette.color(QPalette::Active, QPalette::WindowText), ground);
    if (contrast(text, ground) < minRatio)
        text = contrast(Qt::black, ground) >= contrast(Qt::white, ground) ? QColor(Qt::black)
                                                                          : QColor(Qt::white);
    constexpr int kSteps = 32;
    // The first step that reads is the one nearest the role's colour; step 32 would equal text, so
    // the loop stops at 31 and text is the fallback.
    for (int step = 1; step < kSteps; ++step) {
        const QColor candidate = mix(own, text, double(step) / kSteps);
        if (contrast(candidate, ground) >= minRatio)
            return candidate;
    }
    return text;
}

} // namespace ReadableColour

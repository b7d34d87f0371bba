// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/WindowPosition.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Section and key names shared by restore and store, so that a position written by store reads
// back the same.
const QString kSection = QStringLiteral("Window");
const QString kTop = QStringLiteral("Top");
const QString kLeft = QStringLiteral("Left");

} // namespace

TWindowPosition::TWindowPosition(const QString& settingsFile) : FIni(settingsFile) {}

QPoint TWindowPosition::restore() const
{
    const int top = FIni.ReadInteger(kSection, kTop, 0);
    const int left = FIni.ReadInteger(kSection, kLeft, 0);
    // QPoint takes x first, so the left edge comes first here although the top was read first.
    return {left, top};
}

void TWindowPosition::store(QPoint topLeft)
{
    FIni.WriteInteger(kSection, kTop, topLeft.y());
    FIni.WriteInteger(kSection, kLeft, topLeft.x());
}

QPoint reachablePosition(QPoint topLeft, QSize outerSize, int titleBarHeight,
                         const QList<QRect>& availableAreas)
{
    // In 64 bits: the stored edges may be anywhere in the int range, the far edges beyond it.
    const qint64 left = topLeft.x();
    const qint64 top = topLeft.y();
    // A width or height of 0 counts as 1, so even a collapsed window still occupies a pixel that
    // can overlap an area.
    const qint64 width = std::max(outerSize.width(), 1);
    const qint64 height = std::max(outerSize.height(), 1);
    // The title bar is at least 1 and at most the window's height: 0 becomes 1, 40 on a 30-high
    // window becomes 30.
    const qint64 titleHeight = std::clamp<qint64>(titleBarHeight, 1, height);
    const auto overlaps = [](qint64 start, qint64 length, qint64 areaStart, qint64 areaLength) {
        // Half-open spans: a window at 100 of width 50 and an area starting at 150 only touch,
        // since 150 < 150 is false, so they do not overlap.
        return start < areaStart + areaLength && areaStart < start + length;
    };
    for (const QRect& area : availableAreas)
        if (!area.isEmpty() && overlaps(left, width, area.left(), area.width()) &&
            overlaps(top, titleHeight, area.top(), area.height()))
            return topLeft;

    const auto clampInto = [](qint64 at, qint64 length, qint64 areaStart, qint64 areaLength) {
        // An area 1920 wide from 0 and a window 300 wide at 1800 gives 1620; a window wider than
        // the area is put at the area's start.
        return length >= areaLength ? areaStart
                                    : std::clamp(at, areaStart, areaStart + areaLength - length);
    };
    QPoint best = topLeft;
    // Starting at infinity lets the first non-empty area always win; the strict comparison keeps
    // the earlier of two equally near areas.
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const QRect& area : availableAreas) {
        if (area.isEmpty())
            continue;
        const qint64 x = clampInto(left, width, area.left(), area.width());
        const qint64 y = clampInto(top, height, area.top(), area.height());
        const double distance = std::hypot(double(x - left), double(y - top));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = QPoint(int(x), int(y));
        }
    }
    // With no areas, or only empty ones, best never changes and topLeft comes back.
    return best;
}

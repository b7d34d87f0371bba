// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "settings/IniFile.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// The main window's position in the settings file's "Window" section: its top and left edges
// in screen pixels, as signed decimal numbers.
class TWindowPosition
{
public:
    explicit TWindowPosition(const QString& settingsFile);

    // The stored position, the top edge read first; an edge that is missing or does not
    // convert is 0. Nothing here checks that it lies on a screen (see reachablePosition).
    QPoint restore() const;
    // Writes the top edge, then the left; raises ESettingsWriteError when the file refuses.
    void store(QPoint topLeft);

private:
    TIniFile FIni;
};

// Where a window stored at topLeft is placed, given its outer size (frame included) and the
// height of its title bar: at topLeft itself whenever any part of the title bar lies on one of
// the screens' available areas, so that a position on a monitor left of or above the primary
// one comes back exactly. Only a window whose title bar would be on no screen at all (the
// monitor it was on is gone, or a session that knew no position stored a made-up one) could
// not be reached to move it; it is moved the least distance that brings it fully onto the
// nearest area (its top-left corner on the area when it is larger). No areas: topLeft.
QPoint reachablePosition(QPoint topLeft, QSize outerSize, int titleBarHeight,
                         const QList<QRect>& availableAreas);

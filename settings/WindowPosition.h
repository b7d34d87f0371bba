// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "settings/IniFile.h"

#include <QPoint>
#include <QString>

// The main window's position in the settings file's "Window" section: its top and left edges
// in screen pixels, as signed decimal numbers.
class TWindowPosition
{
public:
    explicit TWindowPosition(const QString& settingsFile);

    // The stored position, the top edge read first; an edge that is missing or does not
    // convert is 0. Applied as it is: nothing checks that it lies on a screen.
    QPoint restore() const;
    // Writes the top edge, then the left; raises ESettingsWriteError when the file refuses.
    void store(QPoint topLeft);

private:
    TIniFile FIni;
};

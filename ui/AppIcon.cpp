// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AppIcon.h"

#include <QImageReader>
#include <QPixmap>
#include <QString>

QIcon kelvaroIcon()
{
    QIcon icon;
    // The sizes compiled in, as res/CMakeLists.txt lists them.
    for (const int size : {KELVARO_ICON_SIZES}) {
        // Read with Qt's own PNG reader: left to find the format itself, the reader (and
        // QIcon::addFile) first asks every image format plugin, loading them all, some 10 ms
        // at start, for files known to be PNG.
        QImageReader reader(
            QStringLiteral(":/kelvaro/icons/hicolor/%1x%1/apps/kelvaro.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AppIcon.h"

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QResource>
#include <QString>

QIcon kelvaroIcon()
{
    QIcon icon;
    // The sizes compiled in, as res/CMakeLists.txt lists them, each as its bare pixels
    // (premultiplied RGBA, rows from the top): no image reader, which would first look through
    // every image format plugin, some 3 ms before the window shows, and then decode each PNG.
    for (const int size : {KELVARO_ICON_SIZES}) {
        const QResource resource(QStringLiteral(":/kelvaro/icon-pixels/%1.rgba").arg(size));
        const QByteArray pixels = resource.uncompressedData();
        if (pixels.size() != qsizetype(size) * size * 4)
            continue;
        const QImage image(reinterpret_cast<const uchar*>(pixels.constData()), size, size, size * 4,
                           QImage::Format_RGBA8888_Premultiplied);
        icon.addPixmap(QPixmap::fromImage(image)); // a copy: the image does not outlive pixels
    }
    return icon;
}

// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/AppIcon.h"

#include <QSize>
#include <QString>

QIcon kelvaroIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128}) {
        icon.addFile(QStringLiteral(":/kelvaro/icons/hicolor/%1x%1/apps/kelvaro.png").arg(size),
                     QSize(size, size));
    }
    return icon;
}

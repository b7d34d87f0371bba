// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/WindowPosition.h"

namespace {

const QString kSection = QStringLiteral("Window");
const QString kTop = QStringLiteral("Top");
const QString kLeft = QStringLiteral("Left");

} // namespace

TWindowPosition::TWindowPosition(const QString& settingsFile) : FIni(settingsFile) {}

QPoint TWindowPosition::restore() const
{
    const int top = FIni.ReadInteger(kSection, kTop, 0);
    const int left = FIni.ReadInteger(kSection, kLeft, 0);
    return {left, top};
}

void TWindowPosition::store(QPoint topLeft)
{
    FIni.WriteInteger(kSection, kTop, topLeft.y());
    FIni.WriteInteger(kSection, kLeft, topLeft.x());
}

// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/SettingsError.h"

ESettingsWriteError::ESettingsWriteError(const QString& path)
    : std::runtime_error((path + QStringLiteral(" に書き込めません")).toStdString()), FPath(path)
{
}

QString ESettingsWriteError::path() const
{
    return FPath;
}

// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/SettingsError.h"

#include <cerrno>

namespace {

QString message(const QString& path, int systemError)
{
    const QString reason = ESettingsWriteError::reason(systemError);
    if (reason.isEmpty())
        return ESettingsWriteError::tr("Cannot write to %1").arg(path);
    return ESettingsWriteError::tr("Cannot write to %1: %2").arg(path, reason);
}

} // namespace

ESettingsWriteError::ESettingsWriteError(const QString& path, int systemError)
    : std::runtime_error(message(path, systemError).toStdString()), FPath(path)
{
}

QString ESettingsWriteError::path() const
{
    return FPath;
}

QString ESettingsWriteError::reason(int systemError)
{
    // Only the reasons a refused write of this file has, which the user can mend; the texts
    // are our own, so that they come in the same language as the rest of the message.
    switch (systemError) {
    case EACCES:
        return tr("Permission denied");
    case EPERM:
        return tr("Operation not permitted");
    case EROFS:
        return tr("Read-only file system");
    case ENOSPC:
        return tr("No space left on device");
    case EDQUOT:
        return tr("Disk quota exceeded");
    default:
        return {};
    }
}

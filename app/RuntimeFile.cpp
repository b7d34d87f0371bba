// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/RuntimeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace RuntimeFile {

QString path(const QString& name)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset or relative runtime folder gives an empty path, which read() and write() both
    // refuse; XDG_RUNTIME_DIR=/run/u with name "last" gives /run/u/kelvaro/last.
    if (runtime.isEmpty() || !QFileInfo(runtime).isAbsolute())
        return {};
    return runtime + QStringLiteral("/kelvaro/") + name;
}

std::optional<QByteArray> read(const QString& path, qint64 max)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(max);
}

bool write(const QString& path, const QByteArray& bytes)
{
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    // QSaveFile writes beside the file and commit() swaps it in, so a short or failed write leaves
    // the old file whole.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace RuntimeFile

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What one run of the program leaves for the next in the user's runtime folder
// ($XDG_RUNTIME_DIR/kelvaro/, which ends with the session): the profile recalled last, the
// notification shown last. Only conveniences: a file that cannot be read or written is none.
namespace RuntimeFile {

// The file's path; empty when there is no (absolute) runtime folder.
QString path(const QString& name);
// The file's first bytes, at most max; none when it cannot be read.
std::optional<QByteArray> read(const QString& path, qint64 max);
// Replaces the file whole (its folder made when missing); false when it could not be written.
bool write(const QString& path, const QByteArray& bytes);

} // namespace RuntimeFile

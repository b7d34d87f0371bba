// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// What an edit makes of a file's current text (empty when the file does not exist yet);
// nullopt means the file is to stay as it is.
using TFileEdit = std::function<std::optional<QByteArray>(const QByteArray& current, bool exists)>;

// Reads the file, applies edit and puts the result in the file's place, holding an exclusive
// advisory lock on the file from the read to the replacement so that other processes doing the
// same cannot lose each other's updates. A lock another process keeps for longer than a write
// takes (a quarter of a second) fails the update. The new text goes to a temporary file in the
// same folder, which is synced and renamed over the old file with the old file's permissions,
// so a reader, a crash or a kill at any moment sees the old text or the new, never a part; the
// temporaries that killed writes left behind are removed by the next update. A symbolic link
// is followed and stays a link, but only where the kernel's protected_symlinks rule would
// follow it (a link of this user's, of the folder's owner, or in a folder not both sticky and
// world-writable); through any other link nothing is written. Returns true when the file holds
// the edit's result (also when nothing had to change), false when it could not be written; the
// old file is then as it was.
bool updateFileAtomically(const QString& path, const TFileEdit& edit);

// The file's whole content; nullopt when it is missing, cannot be read, or is reached through
// a link that updateFileAtomically would not follow.
std::optional<QByteArray> readWholeFile(const QString& path);

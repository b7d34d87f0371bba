// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// What an edit makes of a file's current text (empty when the file does not exist yet);
// nullopt means the file is to stay as it is.
using TFileEdit = std::function<std::optional<QByteArray>(const QByteArray& current, bool exists)>;

// Reads the file, applies edit and puts the result in the file's place. Copies of the program
// agree through a lock file beside the settings file ("<name>.lock", QLockFile), held from the
// read to the replacement so that they cannot lose each other's updates; the file's own
// advisory lock is taken too, for processes that lock it. The lock file held by another copy
// for over a second, or the file's own lock for over a quarter, fails the update; a lock file
// whose writer is gone is broken.
// The new text goes to a named temporary in the same folder (".<name>.<random>"), synced and
// renamed over the old file with the old file's mode, owner and group, and the folder is
// synced, so a reader, a crash or a kill at any moment sees the old text or the new, never a
// part; the temporary a killed write left behind is removed by the next update. A symbolic link is
// followed and stays a link, but only where the kernel's protected_symlinks rule would follow it (a
// link of this user's, of the folder's owner, or in a folder not both sticky and world-writable);
// through any other link nothing is written. Returns true when the file holds the edit's
// result (also when nothing had to change), false when it could not be written; the old file
// is then as it was. Every refusal and failure is logged in kelvaro.settings with its reason.
bool updateFileAtomically(const QString& path, const TFileEdit& edit);

// The file's whole content; nullopt when it is missing, cannot be read, or is reached through
// a link that updateFileAtomically would not follow.
std::optional<QByteArray> readWholeFile(const QString& path);

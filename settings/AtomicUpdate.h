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
// agree through an advisory lock (flock) on the file's folder, held from the read to the
// replacement so that they cannot lose each other's updates: no lock file is made, written or
// synced, and the kernel lets go of the lock of a copy that ends or is killed. The file's own
// advisory lock is taken too, for processes that lock it (earlier versions of the program). The
// folder's lock held by another copy for over a second, or the file's own lock for over a
// quarter, fails the update. Where the folder cannot be locked (a file system without flock,
// such as NFS for a folder, or a folder we may not read) the file's own lock is all there is.
// The new text goes to a named temporary in the same folder (".<name>.<random>"), synced and
// renamed over the old file with the old file's mode, owner and group, and the folder is
// synced, so a reader, a crash or a kill at any moment sees the old text or the new, never a
// part; the temporary a killed write left behind is removed by the next update. A symbolic link is
// followed and stays a link, but only where the kernel's protected_symlinks rule would follow it (a
// link of this user's, of the folder's owner, or in a folder not both sticky and world-writable);
// through any other link nothing is written. Returns true when the file holds the edit's
// result (also when nothing had to change, which writes nothing and makes no file, so that it
// succeeds on a full disk), false when it could not be written; the old file is then as it
// was. Every refusal and failure is logged in kelvaro.settings with its reason; systemError,
// where given, receives the errno of a refusal the system gave (0 for one of our own: a lock
// given up on, a link not followed).
bool updateFileAtomically(const QString& path, const TFileEdit& edit, int* systemError = nullptr);

// The file's whole content; nullopt when it is missing, cannot be read, or is reached through
// a link that updateFileAtomically would not follow.
std::optional<QByteArray> readWholeFile(const QString& path);

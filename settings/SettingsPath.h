// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Where a program installed with the system lives: under /usr or /opt, where an ordinary user
// cannot write beside it. Returns the installation's prefix (the folder above its bin/, or the
// program's own folder when that is not a bin/), or an empty string for a program anywhere
// else, such as in its build or unpacked folder: "/usr/bin/kelvaro" -> "/usr",
// "/opt/kelvaro/bin/kelvaro" -> "/opt/kelvaro", "/home/u/kelvaro/kelvaro" -> "".
QString installedPrefix(const QString& executablePath);

// The settings file belonging to an executable: its path with the extension of the file name
// replaced by ".ini", or ".ini" appended when the name has none. A dot in a folder name, or a
// leading dot of a hidden file's name, is not an extension:
// "/a/my.tools/kelvaro" -> "/a/my.tools/kelvaro.ini", "/a/k.bin" -> "/a/k.ini".
// An installed program (see installedPrefix) cannot write there, so its file is the same name
// in the user's configuration folder instead: "$XDG_CONFIG_HOME/kelvaro/kelvaro.ini", with
// "~/.config" when XDG_CONFIG_HOME is unset or not an absolute path, and the home folder from
// the password database when HOME is unset or empty.
QString settingsFilePathFor(const QString& executablePath);

// The settings file of the running executable, derived afresh from its path (as the kernel
// has it, bytes and all) on every call so that it never depends on the current folder. A
// folder whose name is not valid UTF-8 is held open and named through /proc/self/fd, the only
// name a QString can give it. The user's configuration folder for an installed program is
// created when missing, as every start writes to the file.
QString settingsFilePath();

#pragma once

#include <QString>

// The settings file belonging to an executable: its path with the extension of the file name
// replaced by ".ini", or ".ini" appended when the name has none. A dot in a folder name, or a
// leading dot of a hidden file's name, is not an extension:
// "/a/my.tools/kelvaro" -> "/a/my.tools/kelvaro.ini", "/a/k.bin" -> "/a/k.ini".
QString settingsFilePathFor(const QString& executablePath);

// The settings file of the running executable, derived afresh from its path on every call so
// that it never depends on the current folder.
QString settingsFilePath();

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// The window and the panel icon live in a module of their own (Qt's widgets, the display's
// libraries, the windows' code), which the program loads only when it shows one: a command
// runs on Qt Core and the session bus alone. The module is kelvaro-window.so beside the
// program in its build folder, and in the package's private library folder when installed.
namespace WindowModule {

// The module's one entry: the program with its window (argc and argv as main() had them;
// tray: --tray). Returns the exit code.
using Entry = int (*)(int argc, char** argv, bool tray);

inline constexpr const char* kEntryName = "kelvaroWindowMain";
inline constexpr const char* kFileName = "kelvaro-window.so";

// Loads the module that belongs to the running executable and returns its entry; null, with
// why set to one line, when it is missing or cannot be loaded.
Entry load(QString* why);

// Where the module of an executable is looked for, in order.
QStringList candidates(const QString& executablePath);

} // namespace WindowModule

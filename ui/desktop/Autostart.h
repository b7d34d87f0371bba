// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Starting the program with its panel icon at login, as an XDG autostart entry:
// kelvaro.desktop in the autostart folder of the user's configuration (XDG_CONFIG_HOME when it
// is set to an absolute path, else ~/.config).
namespace Autostart {

QString entryPath();
// True while the entry exists and starts kelvaro with --tray.
bool enabled();
// Writes the entry (atomically, so that a login never finds half a file) or removes it. False
// with error set when the folder or the file cannot be written or the file cannot be removed.
bool setEnabled(bool enable, QString* error);

} // namespace Autostart

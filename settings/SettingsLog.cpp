// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/SettingsLog.h"

// Warnings and above are on by default; debug and info lines stay off.
Q_LOGGING_CATEGORY(settingsLog, "kelvaro.settings", QtWarningMsg)

// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/DesktopLog.h"

// Warnings and above only by default, and the desktop's services log none: a user sees
// nothing until asking for it.
Q_LOGGING_CATEGORY(desktopLog, "kelvaro.desktop", QtWarningMsg)

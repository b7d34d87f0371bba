// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLoggingCategory>

// What the settings library reports for a user's problem report: writes refused or failed with
// the system's reason, locks given up on, links refused. Debug and info lines are off unless
// QT_LOGGING_RULES turns them on ("kelvaro.settings=true"); nothing is said on the read paths.
Q_DECLARE_LOGGING_CATEGORY(settingsLog)

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLoggingCategory>

// The mixer's diagnostics, "kelvaro.mixer": the backend chosen, the connection's course, the
// default sink followed, writes that did not land. Silent unless turned on
// (QT_LOGGING_RULES="kelvaro.mixer=true"); the lines are info or debug, never warnings, so that
// nothing prints by default.
Q_DECLARE_LOGGING_CATEGORY(mixerLog)

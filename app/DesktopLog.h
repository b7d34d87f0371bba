// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLoggingCategory>

// What the desktop's services did: the sound's thread and libcanberra, the programs the opener
// started. Silent unless turned on, e.g. QT_LOGGING_RULES="kelvaro.desktop=true".
Q_DECLARE_LOGGING_CATEGORY(desktopLog)

// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/MixerLog.h"

// QtWarningMsg as the default threshold drops this category's debug and info lines unless logging
// rules enable them.
Q_LOGGING_CATEGORY(mixerLog, "kelvaro.mixer", QtWarningMsg)

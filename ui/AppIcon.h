// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QIcon>

// The program's icon, a loudspeaker, in 16, 32, 48, 64 and 128 pixels. The images are compiled
// into the program (res/), so the icon shows without an installed icon theme, sharp at a
// scale of 2 as well.
QIcon kelvaroIcon();

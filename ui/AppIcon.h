#pragma once

#include <QIcon>

// The program's icon, a loudspeaker, in 16, 32 and 48 pixels. The images are compiled into the
// program (res/), so the icon shows without an installed icon theme.
QIcon kelvaroIcon();

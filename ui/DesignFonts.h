// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFont>

// The windows' designed faces are Windows fonts: each asks for its own name first and then for
// the nearest faces a Linux desktop has, at the designed pixel size.
namespace DesignFonts {

// "ＭＳ Ｐゴシック", the windows' own face (a Japanese proportional gothic).
QFont gothic(int pixelSize);
// "MS Sans Serif", the face of the two title labels.
QFont sansSerif(int pixelSize);

} // namespace DesignFonts

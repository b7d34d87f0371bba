// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QPalette>

// Colours that stay readable whatever palette the desktop gives the window. The windows name
// fixed colours (a light caption blue, pure blue and black for the link) that read well on a
// light grey window and vanish on others; each is kept where it reaches WCAG AA against the
// palette's background, and otherwise gives way to the palette's own colour for the same
// meaning.
namespace ReadableColour {

// WCAG AA: ordinary text, and graphics such as tick marks.
inline constexpr double kTextContrast = 4.5;
inline constexpr double kGraphicsContrast = 3.0;

// WCAG 2's contrast ratio of two opaque colours, 1 to 21.
double contrast(const QColor& a, const QColor& b);

// The colour as it shows over the background: a translucent colour (the palette's placeholder
// text, say) blended onto it, opaque.
QColor over(const QColor& colour, const QColor& background);

// The preferred colour where it reaches minRatio against the palette's background role; else
// the palette's own colour for the same meaning (role); else, where that is not readable
// either, the role's colour moved towards the palette's window text as far as needed. The
// result is opaque.
QColor readable(const QColor& preferred, const QPalette& palette, QPalette::ColorRole role,
                double minRatio = kTextContrast, QPalette::ColorRole background = QPalette::Window);

} // namespace ReadableColour

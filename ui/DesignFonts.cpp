// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/DesignFonts.h"

#include <QStringList>

namespace {

// The families are tried in order and the first installed one wins; the SansSerif hint picks a
// sans-serif face when none of them is present. The size is in pixels, so the designed layout's
// measurements hold whatever the screen's dots per inch.
QFont withFamilies(const QStringList& families, int pixelSize)
{
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

namespace DesignFonts {

QFont gothic(int pixelSize)
{
    // The face's own name comes first, spelt with full-width letters and in ASCII, before the
    // nearest Linux faces.
    return withFamilies({QStringLiteral(u"ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                         QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"),
                         QStringLiteral("sans-serif")},
                        pixelSize);
}

QFont sansSerif(int pixelSize)
{
    return withFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                         QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")},
                        pixelSize);
}

} // namespace DesignFonts

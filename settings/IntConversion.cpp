// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/IntConversion.h"

#include <cstdint>

namespace {

// The digit's value, 0 to 15, for an ASCII hexadecimal digit in either case; -1 for any other
// character, which makes the caller's whole conversion fail.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

bool TryStrToInt(const QString& text, int& value)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Only plain spaces are skipped here, so a leading tab, or a blank after the digits, makes the
    // text fail to convert.
    while (i < n && text[i] == u' ')
        ++i;

    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }

    bool hex = false;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }

    if (i >= n)
        return false; // nothing, a sign or a prefix alone

    if (hex) {
        uint32_t acc = 0;
        int significant = 0;
        for (; i < n; ++i) {
            const int d = hexDigit(text[i]);
            if (d < 0)
                return false;
            // Leading zeros are not counted, so "$000000000FF" passes with two significant digits,
            // while a ninth significant digit fails instead of shifting bits out.
            if (acc != 0 || d != 0)
                ++significant;
            if (significant > 8)
                return false;
            acc = (acc << 4) | static_cast<uint32_t>(d);
        }
        // Eight digits from 80000000 up wrap to negative numbers, as a 32-bit register does.
        const uint32_t magnitude = negative ? (0u - acc) : acc;
        // For example, "$FFFFFFFF" gives -1, and "-$1" gives 0xFFFFFFFF, which is also -1.
        value = static_cast<int32_t>(magnitude);
        return true;
    }

    int64_t acc = 0;
    for (; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u < '0' || u > '9')
            return false;
        acc = acc * 10 + (u - '0');
        // The stop at 2147483648 keeps a long run of digits from overflowing, yet still lets
        // "-2147483648" through; unsigned, that value is refused below.
        if (acc > int64_t(INT32_MAX) + 1)
            return false;
    }
    if (negative)
        acc = -acc;
    if (acc > INT32_MAX || acc < INT32_MIN)
        return false;
    value = static_cast<int>(acc);
    return true;
}

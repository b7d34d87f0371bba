// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes TryStrToInt against a model of the conversion's rules written here on its own:
// optional leading spaces, an optional sign, then decimal digits or hexadecimal digits after
// "$", "x", "X", "0x" or "0X", and nothing after the digits. Decimal numbers must fit a signed
// 32-bit integer; hexadecimal ones may have up to eight significant digits, read as a 32-bit
// two's complement pattern (so 80000000 and up are negative) and negated in 32 bits after a
// "-". A text that does not convert leaves the output alone.
#include "settings/IntConversion.h"

#include <QString>
#include <QStringDecoder>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

constexpr int kUntouchedA = 0x5A5A5A5A;
constexpr int kUntouchedB = -0x12345679;

bool isDecimalDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(QChar c)
{
    return isDecimalDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

uint32_t hexValue(QChar c)
{
    if (isDecimalDigit(c))
        return c.unicode() - u'0';
    return (c.unicode() | 0x20) - u'a' + 10;
}

std::optional<int> model(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    QString digits = text.mid(i);
    bool hex = false;
    if (digits.startsWith(u"0x") || digits.startsWith(u"0X")) {
        hex = true;
        digits.remove(0, 2);
    } else if (digits.startsWith(u'$') || digits.startsWith(u'x') || digits.startsWith(u'X')) {
        hex = true;
        digits.remove(0, 1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits)
        if (!(hex ? isHexDigit(c) : isDecimalDigit(c)))
            return std::nullopt;

    // Leading zeros are not significant in either base.
    qsizetype first = 0;
    while (first < digits.size() - 1 && digits[first] == u'0')
        ++first;
    const QString significant = digits.mid(first);

    if (hex) {
        if (significant.size() > 8)
            return std::nullopt;
        uint32_t pattern = 0;
        for (QChar c : significant)
            pattern = pattern * 16 + hexValue(c);
        if (negative)
            pattern = 0u - pattern;
        return static_cast<int32_t>(pattern);
    }

    // Eleven significant decimal digits are beyond any 32-bit value; fewer fit in 64 bits.
    if (significant.size() > 10)
        return std::nullopt;
    int64_t magnitude = 0;
    for (QChar c : significant)
        magnitude = magnitude * 10 + (c.unicode() - u'0');
    const int64_t number = negative ? -magnitude : magnitude;
    if (number < INT32_MIN || number > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(number);
}

void printText(const QString& text)
{
    std::fprintf(stderr, "  text (UTF-16 units):");
    for (QChar c : text)
        std::fprintf(stderr, " %04X", unsigned(c.unicode()));
    std::fprintf(stderr, "\n  text: \"%s\"\n", text.toUtf8().constData());
}

[[noreturn]] void fail(const char* what, const QString& text, std::optional<int> expected,
                       bool converted, int value)
{
    std::fprintf(stderr, "fuzz_intconversion: %s\n", what);
    printText(text);
    if (expected)
        std::fprintf(stderr, "  rules: converts to %d\n", *expected);
    else
        std::fprintf(stderr, "  rules: does not convert\n");
    std::fprintf(stderr, "  TryStrToInt: %s, value %d\n", converted ? "true" : "false", value);
    std::abort();
}

void checkText(const QString& text)
{
    const std::optional<int> expected = model(text);
    int a = kUntouchedA;
    int b = kUntouchedB;
    const bool convertedA = TryStrToInt(text, a);
    const bool convertedB = TryStrToInt(text, b);
    if (convertedA != expected.has_value())
        fail("converts where the rules say otherwise", text, expected, convertedA, a);
    if (convertedB != convertedA)
        fail("result depends on the output's previous value", text, expected, convertedB, b);
    if (expected) {
        if (a != *expected || b != *expected)
            fail("wrong value", text, expected, convertedA, a != *expected ? a : b);
    } else if (a != kUntouchedA || b != kUntouchedB) {
        fail("output changed by a text that does not convert", text, expected, convertedA,
             a != kUntouchedA ? a : b);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Invalid UTF-8 turns into U+FFFD, so that non-ASCII look-alikes of digits are reached too;
    // a leading U+FEFF stays, as the text's first character (QString::fromUtf8 would drop it).
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(QByteArrayView(data, qsizetype(size)));
    checkText(text);

    // Every converted value also comes back from its own decimal and hexadecimal spellings.
    int value = 0;
    if (TryStrToInt(text, value)) {
        const uint32_t pattern = uint32_t(value);
        const QString spellings[] = {
            QString::number(value),
            QStringLiteral("$") + QString::number(pattern, 16),
            QStringLiteral("  -0X") + QString::number(0u - pattern, 16).toUpper(),
        };
        for (const QString& spelling : spellings) {
            int back = ~value;
            const bool converted = TryStrToInt(spelling, back);
            if (!converted || back != value)
                fail("a value does not come back from its spelling", spelling, value, converted,
                     back);
        }
    }
    return 0;
}

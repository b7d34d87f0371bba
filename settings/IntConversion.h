// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// The strict integer conversion shared by the number box and the settings file: optional
// leading blanks, an optional sign, then decimal digits or hexadecimal digits introduced by
// "$", "x", "X", "0x" or "0X", and nothing after the digits. Decimal numbers must fit a signed
// 32-bit integer; up to eight significant hexadecimal digits are taken, 80000000 and above
// giving negative numbers. Returns false, leaving value alone, when the text does not convert.
bool TryStrToInt(const QString& text, int& value);

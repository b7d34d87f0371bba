// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QLineEdit;

// A line edit's length limit counts UTF-16 units, so a paste that reaches it can end in half a
// character (the first half of an emoji, say). From now on such a half goes again at once,
// and the box keeps only whole characters.
void keepWholeCharacters(QLineEdit* edit);

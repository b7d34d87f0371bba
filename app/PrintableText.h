// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// A message as the command line and the error boxes show it: on one line, and with nothing a
// terminal takes as a command. A name in a message may hold any character the file keeps.
namespace PrintableText {

// The text with its control characters escaped as C writes them: "\n", "\r", "\t", else
// "\x1b" (C0, DEL and C1 controls); the line and paragraph separators and the marks that turn
// the direction of text as "\u2028". Everything else, a backslash included, stays as it is, so
// that a text escaped twice is escaped once.
QString escaped(const QString& text);

} // namespace PrintableText

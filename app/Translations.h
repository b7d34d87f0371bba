// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLocale>

// The program's texts in the user's language: its own translation, compiled into the program,
// and Qt's own (the message boxes' buttons, the line edits' menu) from Qt's installed
// translations. A language without a translation keeps the English source texts.
namespace Translations {

// Installs both translations for the locale's languages, in the user's order of preference,
// into the application, replacing those an earlier call installed. Call it after the
// application object is made and before the first window.
void install(const QLocale& locale = QLocale::system());

// Where the program's own translations are: kelvaro_<language>.qm.
inline constexpr const char* kFolder = ":/kelvaro/translations";

} // namespace Translations

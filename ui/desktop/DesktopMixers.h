// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class TOpener;

// Starts the desktop's own volume mixer, detached, from an argument list. In this order, the
// first whose program is found:
//  - an installed desktop entry in the Mixer category shown only on the desktop the user runs
//    (XDG_CURRENT_DESKTOP, a colon-separated list);
//  - the sound settings of that desktop (KDE's on Plasma, GNOME's on GNOME);
//  - the stand-alone mixers known to work with the sound server, found on PATH;
//  - any other installed desktop entry in the Mixer category that this desktop shows;
//  - GNOME's sound settings, which serve other desktops too.
// Desktop entries come from the applications folders of XDG_DATA_HOME and XDG_DATA_DIRS, the
// first of each name counting. Returns false, doing nothing, when none is installed.
bool startDesktopMixer(TOpener& opener,
                       const QString& currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP"));

// The argument list of a desktop entry's Exec value as written in the file (its escapes still
// in it), the program first: split at blanks, with double quotes and their backslash escapes,
// the field codes (%f %F %u %U %i %c %k and the deprecated ones) removed and %% made %. No
// value when it breaks the rules (an open quote, an unknown field code) or names no program.
std::optional<QStringList> desktopExecArguments(const QString& value);

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

class TOpener;

// Starts the desktop's own volume mixer, detached, from an argument list: the sound settings
// of the desktop the user runs (XDG_CURRENT_DESKTOP, a colon-separated list: KDE's on Plasma,
// GNOME's on GNOME), else the first of the stand-alone mixers found on PATH. Returns false,
// doing nothing, when none is installed.
bool startDesktopMixer(TOpener& opener,
                       const QString& currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP"));

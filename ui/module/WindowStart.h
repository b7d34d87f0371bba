// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The program with its window: sets up the application, creates the main window and the hidden
// About dialog (with --tray the panel icon, the window hidden), and runs the event loop until
// the main window is closed or the icon's Quit. Returns the exit code.
int startWindow(int argc, char** argv, bool tray);

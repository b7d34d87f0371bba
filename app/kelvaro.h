// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The program's entry: reads the arguments; without a command sets up the application,
// creates the main window and the hidden About dialog, and runs the event loop until the main
// window is closed; with one runs that command without a window (app/Command.h). Returns the
// exit code.
int kelvaroMain(int argc, char** argv);

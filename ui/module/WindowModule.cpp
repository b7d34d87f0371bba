// SPDX-License-Identifier: GPL-3.0-or-later

// The window's module: what the program loads when it shows a window or the panel icon, so
// that a command never loads Qt's widgets. It exports this one function and nothing else.

#include "app/WindowModule.h"
#include "ui/module/WindowStart.h"

extern "C" __attribute__((visibility("default"))) int kelvaroWindowMain(int argc, char** argv,
                                                                        bool tray)
{
    return startWindow(argc, argv, tray);
}

static_assert(sizeof(&kelvaroWindowMain) == sizeof(WindowModule::Entry));

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/WindowModule.h"

// The program's entry: reads the arguments; with a command runs it without a window
// (app/Command.h), on Qt Core alone; without one hands the start to the window's entry, by
// default the window's module (app/WindowModule.h), loaded only now. Returns the exit code.
int kelvaroMain(int argc, char** argv, WindowModule::Entry window = nullptr);

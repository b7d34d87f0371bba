// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/kelvaro.h"

int main(int argc, char** argv)
{
    // No entry is passed, so kelvaroMain loads the window's module only when needed.
    return kelvaroMain(argc, argv);
}

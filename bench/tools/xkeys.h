// SPDX-License-Identifier: GPL-3.0-or-later

/* Key presses through the XTest extension, as a user's keyboard makes them: they go to the
 * window that has the focus. */
#pragma once

#include <X11/Xlib.h>

/* Opens the display and checks for XTest; NULL (with a message) when either is missing. */
Display* xkeys_open(void);
/* Presses (down = 1) or releases (down = 0) the key of a keysym name ("Right", "Return", "a"). */
int xkeys_key(Display* d, const char* keysym, int down);
/* Presses and releases each character of text (lower-case letters and digits). */
int xkeys_type(Display* d, const char* text);
/* Presses and releases a combination such as "Alt_L+p" or "Control_L+a". */
int xkeys_combo(Display* d, const char* combo);

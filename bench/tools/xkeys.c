// SPDX-License-Identifier: GPL-3.0-or-later

#include "xkeys.h"

#include <X11/extensions/XTest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

Display* xkeys_open(void)
{
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xkeys: cannot open the display\n");
        return NULL;
    }
    int ev, er, maj, min;
    if (!XTestQueryExtension(d, &ev, &er, &maj, &min)) {
        fprintf(stderr, "xkeys: the display has no XTest extension\n");
        XCloseDisplay(d);
        return NULL;
    }
    return d;
}

int xkeys_key(Display* d, const char* keysym, int down)
{
    const KeySym ks = XStringToKeysym(keysym);
    // An unknown keysym name and a keysym with no key on the current keyboard map both end as
    // keycode 0, which is refused below.
    const KeyCode kc = ks == NoSymbol ? 0 : XKeysymToKeycode(d, ks);
    if (!kc) {
        fprintf(stderr, "xkeys: no key for %s\n", keysym);
        return -1;
    }
    XTestFakeKeyEvent(d, kc, down ? True : False, CurrentTime);
    XFlush(d);
    return 0;
}

int xkeys_type(Display* d, const char* text)
{
    for (const char* p = text; *p; ++p) {
        // Each character is looked up as a one-letter keysym name, which works for letters and
        // digits.
        char name[2] = {*p, 0};
        if (xkeys_key(d, name, 1) < 0 || xkeys_key(d, name, 0) < 0)
            return -1;
        // Waits until the server has handled the press and release, so the pause that follows
        // starts after them.
        XSync(d, False);
        usleep(15000); /* a fast typist: every key is handled before the next */
    }
    return 0;
}

int xkeys_combo(Display* d, const char* combo)
{
    // A copy, since the '+' is overwritten with a terminator; a combination longer than 63
    // characters is cut short.
    char copy[64];
    snprintf(copy, sizeof copy, "%s", combo);
    char* plus = strchr(copy, '+');
    if (!plus)
        return -1;
    *plus = 0;
    // Failures are or-ed rather than returned early, so a pressed first key is still released; any
    // failure leaves rc at -1.
    int rc = xkeys_key(d, copy, 1);
    rc |= xkeys_key(d, plus + 1, 1);
    rc |= xkeys_key(d, plus + 1, 0);
    rc |= xkeys_key(d, copy, 0);
    XSync(d, False);
    usleep(30000);
    return rc;
}

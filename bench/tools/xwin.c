// SPDX-License-Identifier: GPL-3.0-or-later

/* A small second window for the benchmarks: activating it is "switching away" from the program
 * under test. Prints its window id, then runs until its standard input closes or SIGTERM. */
#include "tool.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

int main(void)
{
    stop_on_signals();
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xwin: cannot open the display\n");
        return 1;
    }
    const int s = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, RootWindow(d, s), 600, 400, 80, 40, 0, BlackPixel(d, s),
                                   WhitePixel(d, s));
    XStoreName(d, w, "kelvaro-bench-other");
    XWMHints hints = {.flags = InputHint, .input = True};
    XSetWMHints(d, w, &hints);
    XSelectInput(d, w, StructureNotifyMask);
    XMapWindow(d, w);
    for (;;) { /* until it is mapped */
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify)
            break;
    }
    printf("window=0x%lx\n", (unsigned long)w);
    fflush(stdout);
    struct pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
    while (!stop_requested) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
        }
        if (poll(fds, 2, 200) > 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
            char buf[64];
            if (read(0, buf, sizeof buf) <= 0)
                break;
        }
    }
    XCloseDisplay(d);
    return 0;
}

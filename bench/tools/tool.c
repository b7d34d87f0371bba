// SPDX-License-Identifier: GPL-3.0-or-later

#define _GNU_SOURCE
#include "tool.h"

#include <time.h>

volatile sig_atomic_t stop_requested;

double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole seconds times 1e3 plus nanoseconds divided by 1e6, so 2 s and 500000 ns give 2000.5
    // ms.
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void on_term(int sig)
{
    (void)sig;
    // Only the flag is set here; the tool's own loop reads it and decides when to stop.
    stop_requested = 1;
}

void stop_on_signals(void)
{
    signal(SIGTERM, on_term);
    signal(SIGINT, on_term);
}

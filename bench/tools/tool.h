// SPDX-License-Identifier: GPL-3.0-or-later

/* What the measuring tools share: the clock their times are on, and a stop on a signal. */
#pragma once

#include <signal.h>

/* CLOCK_MONOTONIC in ms: the harness and every tool read the same clock, so their times line
 * up. */
double now_ms(void);

/* Set once SIGTERM or SIGINT came, after stop_on_signals(). */
extern volatile sig_atomic_t stop_requested;
/* SIGTERM and SIGINT set stop_requested rather than end the tool, so that it can end what it
 * started first. */
void stop_on_signals(void);

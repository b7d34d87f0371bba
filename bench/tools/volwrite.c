// SPDX-License-Identifier: GPL-3.0-or-later

/* One volume write, timed the same way for the program under test and for a bare libpulse
 * write: from the action to the sink's change event seen by a second client (this tool's
 * watcher, subscribed to sink events), the change checked against the sink's volume before.
 *   program run: the Right arrow key pressed (XTest) on the focused window, whose slider writes
 *                the new volume; the key is released after the event and the program's end of
 *                adjustment (a second write, the feedback sound) is left to settle.
 *   bare run:    pa_context_set_sink_volume_by_name from a writer context of this tool.
 * Runs alternate, program first. Prints "program_ms=…" and "bare_ms=…" a run, or "timeout=…";
 * "program_at=…" is the key press on CLOCK_MONOTONIC in ms, to line up with other tools.
 * Usage: kelvaro_bench_volwrite RUNS */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <pulse/pulseaudio.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* CLOCK_MONOTONIC in ms, the harness's clock. */
static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

/* The Right arrow key pressed or released on the focused window, through XTest at once: the
 * press is the start of the time. */
static void right_key(Display* d, int down)
{
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Right), down, CurrentTime);
    XFlush(d);
}

static pa_mainloop* loop;
static pa_context *watcher, *writer;

/* What the watcher knows about the run in progress. */
static struct
{
    int armed;          /* a run is waiting for its change */
    pa_volume_t before; /* the sink's loudest channel before the action */
    double query_event; /* time of the event the query in flight checks, or 0 */
    double next_event;  /* the first event seen while a query was in flight, or 0 */
    double changed_at;  /* the event time of the checked change, or 0 */
} run;

/* One turn of the main loop, waiting no later than until; 0 once that time has come or the
 * loop failed. */
static int iterate_until(double until)
{
    const double left = until - now_ms();
    if (left <= 0)
        return 0;
    if (pa_mainloop_prepare(loop, (int)(left * 1000)) < 0 || pa_mainloop_poll(loop) < 0)
        return 0;
    pa_mainloop_dispatch(loop);
    return 1;
}

static void iterate_for(double ms)
{
    const double until = now_ms() + ms;
    while (iterate_until(until))
        ;
}

static int wait_until(const int* flag, double ms)
{
    const double until = now_ms() + ms;
    while (!*flag)
        if (!iterate_until(until))
            return 0;
    return 1;
}

struct sink_read
{
    int done;
    pa_cvolume volume;
};

static void on_read(pa_context* c, const pa_sink_info* i, int eol, void* user)
{
    (void)c;
    struct sink_read* r = user;
    if (eol == 0 && i)
        r->volume = i->volume;
    else
        r->done = 1;
}

static int read_sink(pa_cvolume* v)
{
    struct sink_read r = {0};
    pa_operation* op = pa_context_get_sink_info_by_name(watcher, "@DEFAULT_SINK@", on_read, &r);
    if (!op)
        return -1;
    wait_until(&r.done, 2000);
    pa_operation_unref(op);
    *v = r.volume;
    return r.done && r.volume.channels ? 0 : -1;
}

static void check_event(double at);

static void on_check(pa_context* c, const pa_sink_info* i, int eol, void* user)
{
    (void)c;
    (void)user;
    if (eol == 0 && i) {
        if (run.armed && pa_cvolume_max(&i->volume) != run.before && run.changed_at == 0)
            run.changed_at = run.query_event;
        return;
    }
    run.query_event = 0;
    if (run.armed && run.changed_at == 0 && run.next_event != 0) {
        const double at = run.next_event;
        run.next_event = 0;
        check_event(at);
    }
}

static void check_event(double at)
{
    if (run.query_event != 0) {
        if (run.next_event == 0)
            run.next_event = at;
        return;
    }
    run.query_event = at;
    pa_operation* op = pa_context_get_sink_info_by_name(watcher, "@DEFAULT_SINK@", on_check, NULL);
    if (op)
        pa_operation_unref(op);
    else
        run.query_event = 0;
}

static void on_event(pa_context* c, pa_subscription_event_type_t t, uint32_t idx, void* user)
{
    (void)c;
    (void)idx;
    (void)user;
    const double at = now_ms();
    if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK ||
        (t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE)
        return;
    if (run.armed && run.changed_at == 0)
        check_event(at);
}

static int connect_context(pa_context* c)
{
    if (pa_context_connect(c, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) < 0)
        return -1;
    const double until = now_ms() + 3000;
    while (pa_context_get_state(c) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c)) || now_ms() > until)
            return -1;
        pa_mainloop_iterate(loop, 1, NULL);
    }
    return 0;
}

/* Arms the watcher with the sink's present volume. */
static int arm(void)
{
    pa_cvolume v;
    iterate_for(50);
    if (read_sink(&v) < 0)
        return -1;
    memset(&run, 0, sizeof run);
    run.before = pa_cvolume_max(&v);
    run.armed = 1;
    return 0;
}

static double wait_change(double t0)
{
    while (run.changed_at == 0 && iterate_until(t0 + 2000))
        ;
    run.armed = 0;
    return run.changed_at == 0 ? -1 : run.changed_at - t0;
}

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? atoi(argv[1]) : 10;
    setvbuf(stdout, NULL, _IOLBF, 0);
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "volwrite: cannot open the display\n");
        return 1;
    }
    loop = pa_mainloop_new();
    watcher = pa_context_new(pa_mainloop_get_api(loop), "bench-watcher");
    writer = pa_context_new(pa_mainloop_get_api(loop), "bench-writer");
    if (connect_context(watcher) < 0 || connect_context(writer) < 0) {
        fprintf(stderr, "volwrite: no sound server\n");
        return 1;
    }
    pa_context_set_subscribe_callback(watcher, on_event, NULL);
    pa_operation* op = pa_context_subscribe(watcher, PA_SUBSCRIPTION_MASK_SINK, NULL, NULL);
    if (op)
        pa_operation_unref(op);

    for (int i = 0; i < runs; ++i) {
        /* The program: a key press on its slider. */
        if (arm() < 0)
            return 1;
        double t0 = now_ms();
        right_key(d, 1);
        double ms = wait_change(t0);
        right_key(d, 0);
        if (ms < 0)
            printf("timeout=program\n");
        else
            printf("program_ms=%.3f\nprogram_at=%.3f\n", ms, t0);
        iterate_for(700); /* the end of the adjustment: a second write and the sound */

        /* The bare write, from this tool's own writer context. */
        pa_cvolume v;
        if (arm() < 0 || read_sink(&v) < 0)
            return 1;
        pa_cvolume_scale(&v, pa_cvolume_max(&v) + 300);
        t0 = now_ms();
        op = pa_context_set_sink_volume_by_name(writer, "@DEFAULT_SINK@", &v, NULL, NULL);
        if (op)
            pa_operation_unref(op);
        ms = wait_change(t0);
        if (ms < 0)
            printf("timeout=bare\n");
        else
            printf("bare_ms=%.3f\n", ms);
        iterate_for(200);
    }
    pa_context_disconnect(writer);
    pa_context_disconnect(watcher);
    pa_context_unref(writer);
    pa_context_unref(watcher);
    pa_mainloop_free(loop);
    XCloseDisplay(d);
    return 0;
}

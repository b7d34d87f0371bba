// SPDX-License-Identifier: GPL-3.0-or-later

/* The reference C client: libpulse's own main loop, and every 100 ms two round trips to the
 * server (the default sink's volume, then its mute), the same as a poll of the volume
 * controller. Runs until it is ended by a signal. */
#include <pulse/pulseaudio.h>

#include <signal.h>
#include <stdio.h>

#define PERIOD_USEC 100000

static pa_context* context;
static pa_time_event* timer;
static pa_usec_t next_due;
static unsigned volume_seen;
static int mute_seen;

static void schedule_next(pa_mainloop_api* api)
{
    (void)api;
    next_due += PERIOD_USEC;
    /* Fixed rate, as a 100 ms timer of a GUI toolkit; a late tick does not pile up. */
    if (next_due < pa_rtclock_now())
        next_due = pa_rtclock_now() + PERIOD_USEC;
    pa_context_rttime_restart(context, timer, next_due);
}

static void on_mute(pa_context* c, const pa_sink_info* i, int eol, void* user)
{
    (void)c;
    pa_mainloop_api* api = user;
    if (eol == 0 && i) {
        mute_seen = i->mute;
        return;
    }
    schedule_next(api);
}

static void on_volume(pa_context* c, const pa_sink_info* i, int eol, void* user)
{
    if (eol == 0 && i) {
        volume_seen = pa_cvolume_max(&i->volume);
        return;
    }
    pa_operation* op = pa_context_get_sink_info_by_name(c, "@DEFAULT_SINK@", on_mute, user);
    if (op)
        pa_operation_unref(op);
    else
        schedule_next(user);
}

static void on_tick(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* ctx)
{
    (void)e;
    (void)tv;
    pa_operation* op = pa_context_get_sink_info_by_name(ctx, "@DEFAULT_SINK@", on_volume, api);
    if (op)
        pa_operation_unref(op);
    else
        schedule_next(api);
}

static void on_state(pa_context* c, void* user)
{
    pa_mainloop_api* api = user;
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        next_due = pa_rtclock_now();
        timer = pa_context_rttime_new(c, next_due, on_tick, c);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        fprintf(stderr, "pa_client: %s\n", pa_strerror(pa_context_errno(c)));
        api->quit(api, 1);
        break;
    default:
        break;
    }
}

static void on_signal(pa_mainloop_api* api, pa_signal_event* e, int sig, void* user)
{
    (void)e;
    (void)sig;
    (void)user;
    api->quit(api, 0);
}

int main(void)
{
    int ret = 1;
    pa_mainloop* loop = pa_mainloop_new();
    pa_mainloop_api* api = pa_mainloop_get_api(loop);
    pa_signal_init(api);
    pa_signal_new(SIGTERM, on_signal, NULL);
    pa_signal_new(SIGINT, on_signal, NULL);
    pa_context* c = context = pa_context_new(api, "bench-paclient");
    pa_context_set_state_callback(c, on_state, api);
    if (pa_context_connect(c, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) >= 0)
        pa_mainloop_run(loop, &ret);
    if (timer)
        api->time_free(timer);
    pa_context_disconnect(c);
    pa_context_unref(c);
    pa_signal_done();
    pa_mainloop_free(loop);
    return ret;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// A blocking libpulse client, shared by the reference Qt programs and the harness's watcher of a
// volume write: contexts on a main loop of its own, which is iterated only while a caller waits
// (every wait bounded), one read of the default sink and one write of its volume.

#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>
#include <vector>

class SinkClient
{
public:
    struct Sink
    {
        bool done = false; // the read is over
        bool found = false;
        pa_cvolume volume{};
        bool mute = false;
    };

    // A context on the loop, ready within 3 s, or nullptr; server nullptr is the environment's.
    pa_context* connect(const char* name, const char* server = nullptr)
    {
        Context c(pa_context_new(pa_mainloop_get_api(FLoop.get()), name));
        const double until = nowMs() + 3000;
        if (pa_context_connect(c.get(), server, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0)
            while (PA_CONTEXT_IS_GOOD(pa_context_get_state(c.get())) && iterate(until))
                if (pa_context_get_state(c.get()) == PA_CONTEXT_READY)
                    return FContexts.emplace_back(std::move(c)).get();
        return nullptr;
    }

    // The default sink as c reads it, answered before it returns (within ms).
    Sink read(pa_context* c, double ms)
    {
        Sink sink;
        auto cb = [](pa_context*, const pa_sink_info* i, int eol, void* u) {
            auto* s = static_cast<Sink*>(u);
            if (eol == 0 && i)
                *s = {false, true, i->volume, i->mute != 0};
            else
                s->done = true;
        };
        if (c)
            wait(pa_context_get_sink_info_by_name(c, "@DEFAULT_SINK@", cb, &sink), sink.done, ms);
        return sink;
    }

    // One request setting the default sink's volume, answered before it returns (within 500 ms),
    // as a program waits for its own.
    void write(pa_context* c, const pa_cvolume& volume)
    {
        bool done = false;
        auto cb = [](pa_context*, int, void* u) { *static_cast<bool*>(u) = true; };
        if (c)
            wait(pa_context_set_sink_volume_by_name(c, "@DEFAULT_SINK@", &volume, cb, &done), done,
                 500);
    }

    // The sink's events to cb from now on, seen while the loop is iterated.
    static void subscribe(pa_context* c, pa_context_subscribe_cb_t cb, void* user)
    {
        if (!c)
            return;
        pa_context_set_subscribe_callback(c, cb, user);
        unref(pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
    }

    // One turn of the loop, waiting no later than until (ms of CLOCK_MONOTONIC); false once that
    // time has come.
    bool iterate(double until)
    {
        const double left = until - nowMs();
        if (left <= 0 || pa_mainloop_prepare(FLoop.get(), int(left * 1000)) < 0 ||
            pa_mainloop_poll(FLoop.get()) < 0)
            return false;
        pa_mainloop_dispatch(FLoop.get());
        return true;
    }

    void iterateFor(double ms)
    {
        const double until = nowMs() + ms;
        while (iterate(until)) {
        }
    }

    // Whatever the server has sent, handled without waiting and without a request.
    void dispatch()
    {
        while (pa_mainloop_iterate(FLoop.get(), 0, nullptr) > 0) {
        }
    }

    static void unref(pa_operation* op)
    {
        if (op)
            pa_operation_unref(op);
    }

private:
    // CLOCK_MONOTONIC, in ms.
    static double nowMs()
    {
        using Ms = std::chrono::duration<double, std::milli>;
        return Ms(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    struct EndContext
    {
        void operator()(pa_context* c) const
        {
            pa_context_disconnect(c);
            pa_context_unref(c);
        }
    };
    using Context = std::unique_ptr<pa_context, EndContext>;

    // Iterates until done is set by op's reply or op ends otherwise, within ms; then lets op go,
    // cancelled when it is still unanswered.
    void wait(pa_operation* op, const bool& done, double ms)
    {
        if (!op)
            return;
        const double until = nowMs() + ms;
        while (!done && pa_operation_get_state(op) == PA_OPERATION_RUNNING && iterate(until)) {
        }
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_operation_cancel(op);
        pa_operation_unref(op);
    }

    std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> FLoop{pa_mainloop_new(),
                                                                    pa_mainloop_free};
    std::vector<Context> FContexts; // ended before the loop goes
};

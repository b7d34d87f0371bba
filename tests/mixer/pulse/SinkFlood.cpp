// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/pulse/SinkFlood.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/subscribe.h>
#include <pulse/volume.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <set>

namespace {

using Clock = std::chrono::steady_clock;

struct MainloopFree
{
    void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextFree
{
    void operator()(pa_context* c) const
    {
        pa_context_set_subscribe_callback(c, nullptr, nullptr);
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};

// What the flood sent to one sink, what its readings showed so far, and which of its writes
// were found replaced (each counted once).
struct SinkSent
{
    uint32_t index = PA_INVALID_INDEX;
    pa_volume_t volume = 0;
    bool muted = false;
    int volumeWrite = 0; // the number of the last write sent
    int muteWrite = 0;
    std::set<pa_volume_t> volumes; // every volume sent, the start included
    pa_volume_t volumeSeen = 0;    // the highest reading
    int muteSeen = 0;              // the mute write the readings have come to
    int volumeCounted = -1;
    int muteCounted = -1;
};

struct Flood
{
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::map<uint32_t, SinkSent> sent; // by sink index
    SinkFlood::Result* result = nullptr;
    int pending = 0; // operations sent and not yet finished

    // A read of the sink, compared with what had been sent to it when the read was sent. The
    // server takes one client's requests in order, but PipeWire's applies a change after it has
    // answered it, so a reading may lag behind: what only another client can bring about is a
    // volume this flood never sent to the sink, a volume lower than one read before (the
    // flood's rise), or a mute that no write sent so far, taken in order, gives.
    struct Check
    {
        Flood* flood;
        uint32_t index;
        SinkSent expected;
    };

    void check(uint32_t index)
    {
        auto it = sent.find(index);
        if (it == sent.end())
            return;
        auto* c = new Check{this, index, it->second};
        ++pending;
        pa_operation* op = pa_context_get_sink_info_by_index(
            context, index,
            [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                auto* c = static_cast<Check*>(user);
                if (eol != 0 || !info) {
                    --c->flood->pending;
                    delete c;
                    return;
                }
                c->flood->compare(*c, *info);
            },
            c);
        if (op)
            pa_operation_unref(op);
        else {
            --pending;
            delete c;
        }
    }

    void compare(const Check& c, const pa_sink_info& info)
    {
        SinkSent& s = sent[c.index];
        const pa_volume_t now = pa_cvolume_max(&info.volume);
        const bool volumeOk = s.volumes.count(now) != 0 && now >= s.volumeSeen;
        if (volumeOk)
            s.volumeSeen = now;
        // The mute after write k is k odd (from unmuted); a reading moves on by one write or
        // stays.
        const bool muted = info.mute != 0;
        bool muteOk = muted == (s.muteSeen % 2 == 1);
        if (!muteOk && s.muteSeen < c.expected.muteWrite) {
            ++s.muteSeen;
            muteOk = true;
        }
        // Each write found replaced counts once; the first one seen is described.
        const auto replaced = [&](int& counted, int write, int& count, const QString& seen,
                                  const QString& sentLast) {
            if (counted == write)
                return;
            counted = write;
            ++count;
            if (result->firstOverwrite.isEmpty())
                result->firstOverwrite = QStringLiteral("%1 read %2 after %3 was sent")
                                             .arg(QString::fromUtf8(info.name), seen, sentLast);
        };
        if (!volumeOk)
            replaced(s.volumeCounted, c.expected.volumeWrite, result->volumesOverwritten,
                     QString::number(now), QString::number(c.expected.volume));
        if (!muteOk)
            replaced(s.muteCounted, c.expected.muteWrite, result->mutesOverwritten,
                     QStringLiteral("mute %1").arg(info.mute),
                     QStringLiteral("mute %1").arg(c.expected.muted));
    }

    static void done(pa_context*, int, void* user) { --static_cast<Flood*>(user)->pending; }

    void track(pa_operation* op)
    {
        if (!op)
            return;
        ++pending;
        pa_operation_unref(op);
    }
};

} // namespace

SinkFlood::SinkFlood(const QString& server, const QList<QByteArray>& sinks, unsigned startLevel,
                     int durationMs, unsigned seed)
    : FThread(&SinkFlood::run, this, server.toUtf8(), sinks, startLevel, durationMs, seed)
{
}

SinkFlood::~SinkFlood()
{
    if (FThread.joinable())
        FThread.join();
}

SinkFlood::Result SinkFlood::result()
{
    if (FThread.joinable())
        FThread.join();
    return FResult;
}

void SinkFlood::run(QByteArray server, QList<QByteArray> sinks, unsigned startLevel, int durationMs,
                    unsigned seed)
{
    std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
    std::unique_ptr<pa_context, ContextFree> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "kelvaro-test-flood"));
    Flood flood{loop.get(), context.get(), {}, &FResult};
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // Takes in events and replies until the time given.
    const auto pumpUntil = [&](Clock::time_point until) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now());
            if (left.count() <= 0 || pa_mainloop_prepare(loop.get(), int(left.count())) < 0 ||
                pa_mainloop_poll(loop.get()) < 0)
                return;
            pa_mainloop_dispatch(loop.get());
        }
    };

    if (pa_context_connect(context.get(), server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) <
        0) {
        FDone = true;
        return;
    }
    while (pa_context_get_state(context.get()) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get())) || Clock::now() > deadline) {
            FDone = true;
            return;
        }
        pa_mainloop_iterate(loop.get(), 1, nullptr);
    }

    // The sinks' indexes, by name.
    std::vector<uint32_t> indexes(size_t(sinks.size()), PA_INVALID_INDEX);
    for (qsizetype i = 0; i < sinks.size(); ++i) {
        struct Lookup
        {
            uint32_t* index;
            bool done = false;
        } lookup{&indexes[size_t(i)]};
        pa_operation* op = pa_context_get_sink_info_by_name(
            context.get(), sinks[i].constData(),
            [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                auto* l = static_cast<Lookup*>(user);
                if (eol == 0 && info)
                    *l->index = info->index;
                else
                    l->done = true;
            },
            &lookup);
        if (op)
            pa_operation_unref(op);
        while (op && !lookup.done && Clock::now() < deadline)
            pa_mainloop_iterate(loop.get(), 1, nullptr);
        if (indexes[size_t(i)] == PA_INVALID_INDEX) {
            FDone = true;
            return;
        }
        SinkSent s;
        s.index = indexes[size_t(i)];
        s.volume = startLevel;
        s.volumes.insert(startLevel);
        s.volumeSeen = startLevel;
        flood.sent[s.index] = s;
    }
    FResult.connected = true;

    pa_context_set_subscribe_callback(
        context.get(),
        [](pa_context*, pa_subscription_event_type_t type, uint32_t index, void* user) {
            if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK &&
                (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_CHANGE)
                static_cast<Flood*>(user)->check(index);
        },
        &flood);
    flood.track(
        pa_context_subscribe(context.get(), PA_SUBSCRIPTION_MASK_SINK, &Flood::done, &flood));

    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(0, 6);   // ms between changes: about 200 a second
    std::uniform_int_distribution<int> action(0, 99); // volume, mute or a new default
    std::uniform_int_distribution<int> which(0, int(sinks.size()) - 1);
    size_t current = 0;
    // Each sink's volumes are its own: they rise by the number of sinks from its own start.
    int step = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(durationMs);
    while (Clock::now() < end && PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get()))) {
        const int a = action(random);
        SinkSent& s = flood.sent[indexes[current]];
        if (a < 6 && sinks.size() > 1) {
            current = size_t(which(random));
            flood.track(pa_context_set_default_sink(context.get(), sinks[qsizetype(current)],
                                                    &Flood::done, &flood));
            ++FResult.switches;
        } else if (a < 36) {
            s.muted = !s.muted;
            ++s.muteWrite;
            flood.track(pa_context_set_sink_mute_by_index(context.get(), s.index, s.muted,
                                                          &Flood::done, &flood));
            ++FResult.muteWrites;
        } else {
            ++step;
            s.volume =
                startLevel + 1 + pa_volume_t((step * sinks.size() + qsizetype(current)) % 40000);
            ++s.volumeWrite;
            s.volumes.insert(s.volume);
            pa_cvolume v;
            pa_cvolume_set(&v, 2, s.volume);
            flood.track(pa_context_set_sink_volume_by_index(context.get(), s.index, &v,
                                                            &Flood::done, &flood));
            ++FResult.volumeWrites;
        }
        // Random pauses, with the events and replies taken in meanwhile.
        pumpUntil(Clock::now() + std::chrono::milliseconds(pause(random)));
    }
    // The last checks come in.
    const auto settle = Clock::now() + std::chrono::seconds(2);
    while (flood.pending > 0 && Clock::now() < settle)
        pumpUntil(Clock::now() + std::chrono::milliseconds(10));
    context.reset();
    FDone = true;
}

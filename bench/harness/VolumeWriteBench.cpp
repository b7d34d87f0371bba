// SPDX-License-Identifier: GPL-3.0-or-later
// One volume write: a key press on the focused slider of Kelvaro and of the reference Qt
// program, and a bare libpulse write, each timed to the change event at a second client: the
// bench's own, subscribed to sink events, each event checked to be a change of the volume.

#include "Fixture.h"
#include "Measurements.h"
#include "Report.h"

#include "../refs/SinkClient.h"

#include <cmath>
#include <csignal>
#include <deque>

using namespace Qt::StringLiterals;

namespace {

// Two libpulse contexts of the bench's own on one main loop, iterated only while it waits: a
// watcher subscribed to the sink's events and a writer for the bare write.
class SinkWatch
{
public:
    explicit SinkWatch(const QString& server)
        : FWatcher(FPulse.connect("bench-watcher", qPrintable(server))),
          FWriter(FPulse.connect("bench-writer", qPrintable(server)))
    {
        SinkClient::subscribe(FWatcher, onEvent, this);
    }

    bool ready() const { return FWatcher && FWriter; }

    // The ms from action() to the first sink change event after which the sink's loudest
    // channel differs from before it; NaN when none came within 2 s.
    double timeChange(const std::function<void()>& action)
    {
        iterateFor(50);
        const pa_cvolume before = FPulse.read(FWatcher, 2000).volume;
        FBefore = pa_cvolume_max(&before);
        FChangedAt = 0;
        FArmed = true;
        const double t0 = monotonicMs();
        action();
        while (FChangedAt == 0 && FPulse.iterate(t0 + 2000)) {
        }
        FArmed = false;
        return FChangedAt == 0 ? std::nan("") : FChangedAt - t0;
    }

    // The sink's volume a little louder, to write.
    pa_cvolume louder()
    {
        pa_cvolume v = FPulse.read(FWatcher, 2000).volume;
        return *pa_cvolume_scale(&v, pa_cvolume_max(&v) + 300);
    }
    // One request from the writer; the watcher's events are seen while its reply is awaited.
    void write(const pa_cvolume& v) { FPulse.write(FWriter, v); }
    void iterateFor(double ms) { FPulse.iterateFor(ms); }

private:
    // Each change event is checked by a read of the sink; the reads are answered in order, so
    // the one answered is the oldest event's.
    static void onEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t, void* u)
    {
        auto* w = static_cast<SinkWatch*>(u);
        if (!w->FArmed || w->FChangedAt != 0 ||
            (t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE)
            return;
        w->FEvents.push_back(monotonicMs());
        SinkClient::unref(pa_context_get_sink_info_by_name(c, "@DEFAULT_SINK@", onCheck, w));
    }

    static void onCheck(pa_context*, const pa_sink_info* i, int eol, void* u)
    {
        auto* w = static_cast<SinkWatch*>(u);
        if (w->FEvents.empty())
            return;
        if (eol == 0 && i) {
            if (w->FArmed && w->FChangedAt == 0 && pa_cvolume_max(&i->volume) != w->FBefore)
                w->FChangedAt = w->FEvents.front();
            return;
        }
        w->FEvents.pop_front();
    }

    SinkClient FPulse;
    pa_context* FWatcher;
    pa_context* FWriter;
    bool FArmed = false;
    pa_volume_t FBefore = 0;
    double FChangedAt = 0;
    std::deque<double> FEvents; // of the reads in flight
};

struct WriteSamples
{
    Samples kelvaro; // key press → event
    Samples qtRef;   // key press → event, on the reference whose slider writes one bare request
    Samples bare;    // bare libpulse write → event
    int timeouts = 0;
};

// Blocks of a few runs on each program in turn, the other one stopped meanwhile; a run is a key
// press on the program, then a bare write.
WriteSamples runBlocks(Fixture& fx, SinkWatch& watch, Running& kelvaro, Running& qtRef)
{
    const int kBlock = 3;
    const int runs = fx.config().writeRuns;
    WriteSamples s;
    auto add = [&](Samples& to, double ms) {
        if (std::isnan(ms))
            ++s.timeouts;
        else
            to.add(ms);
    };
    for (int done = 0; done < runs; done += kBlock) {
        for (Running* r : {&kelvaro, &qtRef}) {
            Running* other = r == &kelvaro ? &qtRef : &kelvaro;
            ::kill(pid_t(other->pid), SIGSTOP);
            ::kill(pid_t(r->pid), SIGCONT);
            fx.activate(r->window);
            sleepMs(300);
            for (int i = 0; i < std::min(kBlock, runs - done); ++i) {
                add(r == &kelvaro ? s.kelvaro : s.qtRef,
                    watch.timeChange([&] { fx.key("Right", true); }));
                fx.key("Right", false);
                watch.iterateFor(700); // the end of the adjustment: a second write and the sound
                const pa_cvolume v = watch.louder();
                add(s.bare, watch.timeChange([&] { watch.write(v); }));
                watch.iterateFor(200);
            }
            ::kill(pid_t(other->pid), SIGCONT);
        }
    }
    return s;
}

void record(Report& report, const WriteSamples& s)
{
    // The key press goes through the X server and the toolkit before the slider changes; that
    // part is measured on the reference Qt program (whose slider writes with one bare request)
    // and taken off, so that Kelvaro's figure runs from the slider's change.
    const double bare = s.bare.median();
    const double inputPath = s.qtRef.median() - bare;
    const double fromSlider = s.kelvaro.median() - inputPath;
    const double r = ratio(fromSlider, bare);
    const double rKey = ratio(s.kelvaro.median(), bare);
    const double rQt = ratio(s.kelvaro.median(), s.qtRef.median());
    const QJsonObject fig{
        {u"how"_s,
         u"time to the sink's change event seen by a second libpulse client subscribed to sink "
         "events (checked to be a volume change): from the Right arrow key pressed through "
         "XTest on the focused slider of Kelvaro, or of the reference Qt program whose slider "
         "writes with one bare request; and from pa_context_set_sink_volume_by_name of a "
         "second context of the watcher's process. Kelvaro from the slider's change = "
         "Kelvaro's key time less the reference's input path (its key time less the bare "
         "write)."_s},
        {u"kelvaro_key_ms"_s, s.kelvaro.json()},
        {u"qt_ref_key_ms"_s, s.qtRef.json()},
        {u"bare_libpulse_ms"_s, s.bare.json()},
        {u"input_path_ms"_s, inputPath},
        {u"kelvaro_from_slider_ms"_s, fromSlider},
        {u"ratio_from_slider"_s, r},
        {u"ratio_from_key"_s, rKey},
        {u"ratio_kelvaro_to_qt_ref_key"_s, rQt},
        {u"timeouts"_s, s.timeouts}};
    report.figures(u"volume_write"_s, fig);
    report.goal(
        u"one volume write"_s, u"≤ 2× a bare libpulse write"_s,
        u"%1× from the slider's change (%2× from the key press)"_s.arg(fmt(r, 2), fmt(rKey, 2)),
        r <= 2.0, !std::isnan(r));
    report.rows(u"one volume write: key press → change event at a 2nd client (ms)"_s,
                spread(s.kelvaro, 2),
                {{u"bare libpulse write "_s + spread(s.bare, 2), times(rKey)},
                 {u"Qt reference, key press → event "_s + spread(s.qtRef, 2),
                  u"Kelvaro %1×"_s.arg(fmt(rQt, 2))}});
    report.row({u"one volume write: slider's change → event (ms; key time less the "
                "input path %1)"_s.arg(fmt(inputPath, 2)),
                fmt(fromSlider, 2), u"bare libpulse write "_s + fmt(bare, 2), times(r, true),
                u"≤ 2×"_s});
}

} // namespace

void measureVolumeWrite(Fixture& fx, Report& report)
{
    say(u"== one volume write (%1 runs each, alternating)"_s.arg(fx.config().writeRuns));
    // Low enough that every key press moves the slider.
    fx.pactl({u"set-sink-volume"_s, u"@DEFAULT_SINK@"_s, u"5%"_s});
    SinkWatch watch(u"unix:"_s + fx.serverSocket());
    if (!watch.ready()) {
        report.note(u"volume write: the watcher did not connect to the server"_s);
        return;
    }
    const std::unique_ptr<Running> kelvaro = fx.launch(fx.kelvaro(), fx.env());
    const std::unique_ptr<Running> qtRef = fx.launch(fx.pollingQt(), fx.env());
    if (!kelvaro || !qtRef)
        return;
    const WriteSamples s = runBlocks(fx, watch, *kelvaro, *qtRef);
    if (s.timeouts)
        report.note(u"volume write: %1 runs saw no change within 2 s"_s.arg(s.timeouts));
    record(report, s);
}

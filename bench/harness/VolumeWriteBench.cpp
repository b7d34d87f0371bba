// SPDX-License-Identifier: GPL-3.0-or-later
// One volume write: a key press on the focused slider of Kelvaro and of the reference Qt
// program, and a bare libpulse write, each timed to the change event at a second client.

#include "Fixture.h"
#include "Measurements.h"
#include "Report.h"

#include "support/TestProcess.h"

#include <cmath>
#include <csignal>

namespace {

struct WriteSamples
{
    Samples kelvaro; // key press → event
    Samples qtRef;   // key press → event, on the reference whose slider writes one bare request
    Samples bare;    // bare libpulse write → event
    int timeouts = 0;
};

// Blocks of a few key presses on each program in turn; the other one is stopped meanwhile.
WriteSamples runBlocks(Fixture& fx, Report& report, Running& kelvaro, Running& qtRef)
{
    const int kBlock = 3;
    const int runs = fx.config().writeRuns;
    WriteSamples s;
    for (int done = 0; done < runs; done += kBlock) {
        const int n = std::min(kBlock, runs - done);
        for (Running* r : {&kelvaro, &qtRef}) {
            Running* other = r == &kelvaro ? &qtRef : &kelvaro;
            ::kill(pid_t(other->pid), SIGSTOP);
            ::kill(pid_t(r->pid), SIGCONT);
            fx.activate(r->window);
            sleepMs(300);
            QString error;
            const QString o = runTestProgram(fx.tool("kelvaro_bench_volwrite"),
                                             {QString::number(n)}, fx.env(), 120000, &error);
            if (!error.isEmpty())
                report.note(error);
            addValues(r == &kelvaro ? s.kelvaro : s.qtRef, o, QStringLiteral("program_ms"));
            addValues(s.bare, o, QStringLiteral("bare_ms"));
            s.timeouts += int(o.count(QStringLiteral("timeout=")));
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
    QJsonObject fig;
    fig[QStringLiteral("how")] = QStringLiteral(
        "time to the sink's change event seen by a second libpulse client subscribed to sink "
        "events (checked to be a volume change): from the Right arrow key pressed through XTest "
        "on the focused slider of Kelvaro, or of the reference Qt program whose slider writes "
        "with one bare request; and from pa_context_set_sink_volume_by_name in a bare C client. "
        "Kelvaro from the slider's change = Kelvaro's key time less the reference's input path "
        "(its key time less the bare write).");
    fig[QStringLiteral("kelvaro_key_ms")] = s.kelvaro.json();
    fig[QStringLiteral("qt_ref_key_ms")] = s.qtRef.json();
    fig[QStringLiteral("bare_libpulse_ms")] = s.bare.json();
    fig[QStringLiteral("input_path_ms")] = inputPath;
    fig[QStringLiteral("kelvaro_from_slider_ms")] = fromSlider;
    fig[QStringLiteral("ratio_from_slider")] = r;
    fig[QStringLiteral("ratio_from_key")] = rKey;
    fig[QStringLiteral("ratio_kelvaro_to_qt_ref_key")] = rQt;
    fig[QStringLiteral("timeouts")] = s.timeouts;
    report.figures(QStringLiteral("volume_write"), fig);
    report.goal(QStringLiteral("one volume write"), QStringLiteral("≤ 2× a bare libpulse write"),
                QStringLiteral("%1× from the slider's change (%2× from the key press)")
                    .arg(fmt(r, 2), fmt(rKey, 2)),
                r <= 2.0, !std::isnan(r));
    report.row({QStringLiteral("one volume write: key press → change event at a 2nd client (ms)"),
                spread(s.kelvaro, 2), QStringLiteral("bare libpulse write ") + spread(s.bare, 2),
                fmt(rKey, 2) + QStringLiteral("×"), QString()});
    report.row({QString(), QString(),
                QStringLiteral("Qt reference, key press → event ") + spread(s.qtRef, 2),
                QStringLiteral("Kelvaro %1×").arg(fmt(rQt, 2)), QString()});
    report.row({QStringLiteral("one volume write: slider's change → event (ms; key time less the "
                               "input path %1)")
                    .arg(fmt(inputPath, 2)),
                fmt(fromSlider, 2), QStringLiteral("bare libpulse write ") + fmt(bare, 2),
                QStringLiteral("**%1×**").arg(fmt(r, 2)), QStringLiteral("≤ 2×")});
}

} // namespace

void measureVolumeWrite(Fixture& fx, Report& report)
{
    say(QStringLiteral("== one volume write (%1 runs each, alternating)")
            .arg(fx.config().writeRuns));
    // Low enough that every key press moves the slider.
    fx.pactl({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"),
              QStringLiteral("5%")});
    const std::unique_ptr<Running> kelvaro = fx.launch(fx.kelvaro(), fx.env());
    const std::unique_ptr<Running> qtRef = fx.launch(fx.pollingQt(), fx.env());
    if (!kelvaro || !qtRef)
        return;
    const WriteSamples s = runBlocks(fx, report, *kelvaro, *qtRef);
    qtRef->end();
    kelvaro->end();
    if (s.timeouts)
        report.note(
            QStringLiteral("volume write: %1 runs saw no change within 2 s").arg(s.timeouts));
    record(report, s);
}

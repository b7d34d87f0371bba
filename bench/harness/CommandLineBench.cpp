// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: `kelvaro --version` against `pactl --version`, and `kelvaro --volume N`
// against `pactl set-sink-volume @DEFAULT_SINK@ N`, each
// timed from its start to its exit, in interleaved runs: with no Kelvaro window running (the
// command then does the work itself), and with one running on a private session bus (the
// command hands the level to the window); and then the time from the command's exit to the
// window announcing the new level on the bus (PropertiesChanged of its Volume, as dbus-monitor
// stamps it on arrival).

#include "Fixture.h"
#include "Measurements.h"
#include "Report.h"

#include "support/SinkLevels.h"
#include "support/TestBus.h"
#include "support/TestProcess.h"

#include <QProcess>
#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QString kKelvaro = ProgramKey::kKelvaro;
const QString kPactl = u"pactl"_s;

// The runs of both commands, exec → exit (ms), and why a command's were not measured.
struct Commands
{
    RoundSamples ms;
    QString missing;
};

// Both commands in interleaved rounds, each timed from its start to its exit and the sink then
// checked to be at its level, never the one before, so that every command changes the volume.
// A command that failed (did not end in time, failed, left the sink elsewhere) is not run
// again, and its failure is kept as the reason.
void timeRounds(Fixture& fx, const QProcessEnvironment& env, Commands& into,
                const std::function<void(double exitEpochMs, int level)>& afterKelvaro = {})
{
    const QStringList keys{kKelvaro, kPactl};
    QStringList failed;
    interleave(fx.config().runs, keys.size(), [&](qsizetype job, int r) {
        const QString& key = keys[job];
        if (failed.contains(key))
            return;
        const bool kelvaro = key == kKelvaro;
        const int level = 20000 + (r % 2) * 20000 + int(job) * 5000;
        const QString n = QString::number(level);
        QString why;
        const double t0 = monotonicMs();
        const QString out =
            runTestProgram(kelvaro ? fx.kelvaro().path : kPactl,
                           kelvaro ? QStringList{u"--volume"_s, n}
                                   : QStringList{u"set-sink-volume"_s, u"@DEFAULT_SINK@"_s, n},
                           env, 5000, &why);
        const double ms = monotonicMs() - t0, exitEpoch = epochMs();
        const long want = kelvaro ? pulseLevel(level) : level;
        if (const long at = out.isNull() ? want : fx.sinkVolume(); at != want)
            why = u"%1 left the sink at %2, not %3"_s.arg(key).arg(at).arg(want);
        if (!why.isEmpty()) {
            failed << key;
            if (into.missing.isEmpty())
                into.missing = why;
            return;
        }
        into.ms.add(key, r, ms);
        if (kelvaro && afterKelvaro)
            afterKelvaro(exitEpoch, level);
        sleepMs(100);
    });
}

// `kelvaro --version` and `pactl --version` in interleaved rounds: what the program costs to
// start and end when it does nothing, against the reference's own.
void timeVersions(Fixture& fx, const QProcessEnvironment& env, Commands& into)
{
    const QStringList keys{kKelvaro, kPactl};
    QStringList failed;
    interleave(fx.config().runs, keys.size(), [&](qsizetype job, int r) {
        const QString& key = keys[job];
        if (failed.contains(key))
            return;
        QString why;
        const double t0 = monotonicMs();
        const QString out = runTestProgram(key == kKelvaro ? fx.kelvaro().path : kPactl,
                                           {u"--version"_s}, env, 5000, &why);
        const double ms = monotonicMs() - t0;
        if (out.isNull() || !why.isEmpty()) {
            failed << key;
            if (into.missing.isEmpty())
                into.missing = why.isEmpty() ? key + u" --version printed nothing"_s : why;
            return;
        }
        into.ms.add(key, r, ms);
    });
}

// The wall-clock time dbus-monitor stamped on the first signal named member whose arguments
// match, reading its output until deadline; NaN when none came.
double signalAt(QProcess& monitor, const QString& member, const QString& arguments, double deadline)
{
    const QRegularExpression signal(
        u"signal time=(\\d+\\.\\d+)[^\\n]*member=%1((?:\\n(?!signal)[^\\n]*)*)"_s.arg(member));
    const QRegularExpression match(arguments);
    for (QString seen;;) {
        seen += QString::fromUtf8(monitor.readAllStandardOutput());
        for (QRegularExpressionMatchIterator it = signal.globalMatch(seen); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (match.match(m.captured(2)).hasMatch())
                return m.captured(1).toDouble() * 1e3;
        }
        const double left = deadline - epochMs();
        if (left <= 0)
            return std::nan("");
        monitor.waitForReadyRead(int(left) + 1);
    }
}

// The runs with a window on the bus, each of Kelvaro's followed by the window's announcement
// of its level; shown gets the ms from the command's exit to it.
void withWindow(Fixture& fx, Report& report, const QProcessEnvironment& env, Commands& runs,
                Samples& shown)
{
    // Watching from before the window starts, so that it sees the window take its name.
    QString why;
    const std::unique_ptr<QProcess> monitor(startTestProcess(
        u"dbus-monitor"_s,
        {u"--session"_s, u"type='signal',member='NameOwnerChanged',arg0='org.kelvaro.kelvaro'"_s,
         u"type='signal',path='/org/kelvaro/kelvaro',member='PropertiesChanged'"_s},
        env, fx.log(u"dbus-monitor"_s), why, TestOutput::Read));
    if (!monitor) {
        runs.missing = u"dbus-monitor did not start: "_s + why;
        return;
    }
    std::unique_ptr<Running> window;
    auto start = [&]() -> QString {
        // It loses the name it had before it became a monitor: from then on it sees every signal.
        if (std::isnan(signalAt(*monitor, u"NameLost"_s, {}, epochMs() + 5000)))
            return u"dbus-monitor did not start monitoring the session bus"_s;
        if (!(window = fx.launch(fx.kelvaro(), env)))
            return u"the window did not show"_s;
        if (std::isnan(signalAt(*monitor, u"NameOwnerChanged"_s, u"org.kelvaro.kelvaro"_s,
                                epochMs() + 5000)))
            return u"the window did not take org.kelvaro.kelvaro on the session bus"_s;
        return {};
    };
    runs.missing = start();
    int missed = 0;
    if (runs.missing.isEmpty())
        timeRounds(fx, env, runs, [&](double exitEpoch, int level) {
            const double at = signalAt(*monitor, u"PropertiesChanged"_s,
                                       u"string \"Volume\"\\s+variant\\s+int32 %1\\b"_s.arg(level),
                                       exitEpoch + 1000);
            if (std::isnan(at))
                ++missed;
            else
                shown.add(at - exitEpoch);
        });
    endTestProcess(monitor.get());
    if (missed)
        report.note(u"command line: %1 runs saw no Volume announced within 1 s of "
                    "the command's exit"_s.arg(missed));
}

void record(Report& report, Commands& alone, Commands& withWindow, Commands& versions,
            const Samples& shown, const QString& shownMissing)
{
    auto json = [](Commands& t) {
        QJsonObject o;
        o[u"kelvaro_ms"_s] = t.ms[kKelvaro].json();
        o[u"pactl_ms"_s] = t.ms[kPactl].json();
        o[u"paired_ratio"_s] = t.ms.paired(kKelvaro, kPactl).json();
        return o;
    };
    QJsonObject fig;
    fig[u"how"_s] =
        u"exec to exit of `kelvaro --volume N` and of `pactl set-sink-volume @DEFAULT_SINK@ N`, "
        "interleaved, the sink checked to be at N after each; with no window running, and with "
        "one running on a private session bus; shown: from the command's exit to the window's "
        "PropertiesChanged of Volume = N, as dbus-monitor stamps it on arrival"_s;
    fig[u"no_window"_s] = json(alone);
    fig[u"with_window"_s] = json(withWindow);
    fig[u"version"_s] = json(versions);
    fig[u"shown_after_exit_ms"_s] = shown.json();
    report.figures(u"command_line"_s, fig);

    auto rows = [&](const QString& when, Commands& t, double limit,
                    const QString& command = u"--volume N"_s,
                    const QString& reference = u"set-sink-volume"_s) {
        const Samples& k = t.ms[kKelvaro];
        const double r = ratio(k.median(), t.ms[kPactl].median());
        const QString figure = when.isEmpty()
                                   ? u"`kelvaro %1`: exec → exit (ms)"_s.arg(command)
                                   : u"`kelvaro %1`, %2: exec → exit (ms)"_s.arg(command, when);
        if (k.empty())
            report.row({figure, u"not measured: "_s + t.missing, QString(), u"–"_s,
                        u"≤ %1×"_s.arg(limit)});
        else
            report.row(
                {figure, spread(k), u"pactl %1 "_s.arg(reference) + spread(t.ms[kPactl]),
                 u"%1 (paired %2)"_s.arg(times(r, true), spread(t.ms.paired(kKelvaro, kPactl), 2)),
                 u"≤ %1×"_s.arg(limit)});
        report.goal(u"command line, "_s + (when.isEmpty() ? command : when),
                    u"≤ %1× pactl %2"_s.arg(limit).arg(reference),
                    k.empty() ? t.missing : times(r), r <= limit, !std::isnan(r));
    };
    rows(u"no window running"_s, alone, 1.5);
    rows(u"a window running"_s, withWindow, 2);
    rows(QString(), versions, 1.2, u"--version"_s, u"--version"_s);
    const double median = shown.median();
    report.row({u" the window announces the level on the bus (Volume's "
                "PropertiesChanged), ms after the command's exit (less than 0: before it)"_s,
                shown.empty() ? u"not measured: "_s + shownMissing : spread(shown, 2), QString(),
                QString(), u"≤ 50 ms"_s});
    report.goal(u"command line, a window running"_s,
                u"the window shows the level ≤ 50 ms after the command's exit"_s,
                shown.empty() ? shownMissing : fmt(median, 2) + u" ms"_s, median <= 50,
                !std::isnan(median));
}

} // namespace

void measureCommandLine(Fixture& fx, Report& report)
{
    say(u"== the command line against pactl (%1 runs each, interleaved)"_s.arg(fx.config().runs));
    Commands alone, window, versions;
    Samples shown;
    TestBus bus;
    QProcessEnvironment env = fx.env();
    env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s); // never the user's
    const bool haveBus = bus.start();
    if (haveBus)
        env = bus.environment(env);
    else
        report.note(u"command line: the private session bus did not start: "_s + bus.errorString());
    timeVersions(fx, env, versions);
    // Where no window runs the bus has no owner of the name: the command does the work itself.
    timeRounds(fx, env, alone);
    if (haveBus)
        withWindow(fx, report, env, window, shown);
    else
        window.missing = u"no session bus"_s;
    const QString shownMissing =
        window.missing.isEmpty() ? u"the window announced no Volume on the bus"_s : window.missing;
    record(report, alone, window, versions, shown, shownMissing);
}

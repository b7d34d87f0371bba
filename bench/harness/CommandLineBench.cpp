// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: `kelvaro --volume N` against `pactl set-sink-volume @DEFAULT_SINK@ N`, each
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

namespace {

const QString kKelvaro = ProgramKey::kKelvaro;
const QString kPactl = QStringLiteral("pactl");
const QString kBusName = QStringLiteral("org.kelvaro.kelvaro");

struct CommandSamples
{
    RoundSamples alone, withWindow; // exec → exit (ms)
    Samples shown;                  // the command's exit → the window's announcement (ms)
    QString aloneMissing, windowMissing, shownMissing; // why a figure was not measured
};

// A level for each run, never the one before, so that every command changes the volume.
int levelOf(int round, qsizetype job)
{
    return 20000 + (round % 2) * 20000 + int(job) * 5000;
}

// Runs kelvaro --volume level or pactl set-sink-volume level; the time from the start to the
// exit, or NaN with why set when it did not end in time, failed, or left the sink elsewhere;
// exitEpoch is set to the exit on the wall clock.
double timeCommand(Fixture& fx, const QString& key, int level, const QProcessEnvironment& env,
                   QString& why, double& exitEpoch)
{
    const QString n = QString::number(level);
    const bool kelvaro = key == kKelvaro;
    const double t0 = monotonicMs();
    const QString out = kelvaro ? runTestProgram(fx.kelvaro().path, {QStringLiteral("--volume"), n},
                                                 env, 5000, &why)
                                : runTestProgram(QStringLiteral("pactl"),
                                                 {QStringLiteral("set-sink-volume"),
                                                  QStringLiteral("@DEFAULT_SINK@"), n},
                                                 env, 5000, &why);
    const double ms = monotonicMs() - t0;
    exitEpoch = epochMs();
    if (out.isNull())
        return std::nan("");
    const long want = kelvaro ? pulseLevel(level) : level;
    if (fx.sinkVolume() != want) {
        why = QStringLiteral("the sink is at %1 after the command, not %2")
                  .arg(fx.sinkVolume())
                  .arg(want);
        return std::nan("");
    }
    return ms;
}

// Both commands in interleaved rounds; a command that failed once is not run again, and its
// failure is kept as the reason.
void timeRounds(Fixture& fx, const QProcessEnvironment& env, RoundSamples& into, QString& missing,
                const std::function<void(double exitEpochMs, int level)>& afterKelvaro = {})
{
    const QStringList keys{kKelvaro, kPactl};
    QStringList failed;
    interleave(fx.config().runs, keys.size(), [&](qsizetype job, int r) {
        if (failed.contains(keys[job]))
            return;
        QString why;
        const int level = levelOf(r, job);
        double exitEpoch = 0;
        const double ms = timeCommand(fx, keys[job], level, env, why, exitEpoch);
        if (std::isnan(ms)) {
            failed << keys[job];
            if (missing.isEmpty())
                missing = (keys[job] == kKelvaro ? QStringLiteral("kelvaro --volume: ")
                                                 : QStringLiteral("pactl: ")) +
                          why;
            return;
        }
        into.add(keys[job], r, ms);
        if (keys[job] == kKelvaro && afterKelvaro)
            afterKelvaro(exitEpoch, level);
        sleepMs(100);
    });
}

bool ownsBusName(const QProcessEnvironment& env)
{
    const QString out = runTestProgram(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply"),
         QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
         QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + kBusName},
        env, 5000);
    return out.contains(QStringLiteral("boolean true"));
}

// The wall-clock time of the first PropertiesChanged in dbus-monitor's output that gives the
// Volume the level, reading more until deadline; NaN when none came.
double announced(QProcess& monitor, QString& seen, int level, double deadline)
{
    static const QRegularExpression re(QStringLiteral(
        "signal time=(\\d+\\.\\d+)[^\\n]*member=PropertiesChanged((?:\\n(?!signal)[^\\n]*)*)"));
    const QRegularExpression volume(
        QStringLiteral("string \"Volume\"\\s+variant\\s+int32 %1\\b").arg(level));
    for (;;) {
        seen += QString::fromUtf8(monitor.readAllStandardOutput());
        for (QRegularExpressionMatchIterator it = re.globalMatch(seen); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (volume.match(m.captured(2)).hasMatch())
                return m.captured(1).toDouble() * 1e3;
        }
        const double left = deadline - epochMs();
        if (left <= 0)
            return std::nan("");
        monitor.waitForReadyRead(int(left) + 1);
    }
}

void withWindow(Fixture& fx, Report& report, const QProcessEnvironment& env, CommandSamples& s)
{
    const std::unique_ptr<Running> window = fx.launch(fx.kelvaro(), env);
    if (!window) {
        s.windowMissing = QStringLiteral("the window did not show");
        return;
    }
    // The name is taken after the window shows.
    for (int i = 0; i < 50 && !ownsBusName(env); ++i)
        sleepMs(100);
    if (!ownsBusName(env)) {
        s.windowMissing = QStringLiteral("the window did not take ") + kBusName +
                          QStringLiteral(" on the session bus");
        return;
    }
    QString why;
    const std::unique_ptr<QProcess> monitor(startTestProcess(
        QStringLiteral("dbus-monitor"),
        {QStringLiteral("--session"),
         QStringLiteral("type='signal',path='/org/kelvaro/kelvaro',member='PropertiesChanged'")},
        env, fx.log(QStringLiteral("dbus-monitor")), why, TestOutput::Read));
    if (!monitor)
        report.note(QStringLiteral("dbus-monitor did not start: ") + why);
    sleepMs(300);
    int missed = 0;
    timeRounds(fx, env, s.withWindow, s.windowMissing, [&](double exitEpoch, int level) {
        if (!monitor)
            return;
        QString seen;
        const double at = announced(*monitor, seen, level, exitEpoch + 1000);
        if (std::isnan(at))
            ++missed;
        else
            s.shown.add(at - exitEpoch);
    });
    if (monitor)
        endTestProcess(monitor.get());
    if (!monitor)
        s.shownMissing = QStringLiteral("dbus-monitor did not start");
    else if (missed)
        report.note(QStringLiteral("command line: %1 runs saw no Volume announced within 1 s of "
                                   "the command's exit")
                        .arg(missed));
}

void record(Report& report, CommandSamples& s)
{
    auto json = [](RoundSamples& t) {
        QJsonObject o;
        o[QStringLiteral("kelvaro_ms")] = t[kKelvaro].json();
        o[QStringLiteral("pactl_ms")] = t[kPactl].json();
        o[QStringLiteral("paired_ratio")] = t.paired(kKelvaro, kPactl).json();
        return o;
    };
    QJsonObject fig;
    fig[QStringLiteral("how")] = QStringLiteral(
        "exec to exit of `kelvaro --volume N` and of `pactl set-sink-volume @DEFAULT_SINK@ N`, "
        "interleaved, the sink checked to be at N after each; with no window running, and with "
        "one running on a private session bus; shown: from the command's exit to the window's "
        "PropertiesChanged of Volume = N, as dbus-monitor stamps it on arrival");
    fig[QStringLiteral("no_window")] = json(s.alone);
    fig[QStringLiteral("with_window")] = json(s.withWindow);
    fig[QStringLiteral("shown_after_exit_ms")] = s.shown.json();
    report.figures(QStringLiteral("command_line"), fig);

    auto rows = [&](const QString& figure, RoundSamples& t, const QString& missing, double limit,
                    const QString& goalText) {
        const Samples paired = t.paired(kKelvaro, kPactl);
        const double r = ratio(t[kKelvaro].median(), t[kPactl].median());
        if (t[kKelvaro].empty()) {
            report.row({figure, QStringLiteral("not measured: ") + missing, QString(),
                        QStringLiteral("–"), QStringLiteral("≤ %1×").arg(limit)});
        } else {
            report.rows(figure, spread(t[kKelvaro]),
                        {{QStringLiteral("pactl set-sink-volume ") + spread(t[kPactl]),
                          QStringLiteral("%1 (paired %2)").arg(times(r, true), spread(paired, 2)),
                          QStringLiteral("≤ %1×").arg(limit)}});
        }
        report.goal(goalText, QStringLiteral("≤ %1× pactl set-sink-volume").arg(limit),
                    t[kKelvaro].empty() ? missing : times(r), r <= limit, !std::isnan(r));
    };
    rows(QStringLiteral("`kelvaro --volume N`, no window running: exec → exit (ms)"), s.alone,
         s.aloneMissing, 1.5, QStringLiteral("command line, no window running"));
    rows(QStringLiteral("`kelvaro --volume N`, a window running: exec → exit (ms)"), s.withWindow,
         s.windowMissing, 2, QStringLiteral("command line, a window running"));
    const double shown = s.shown.median();
    report.row(
        {QStringLiteral(" the window announces the level on the bus (Volume's "
                        "PropertiesChanged), ms after the command's exit (less than 0: before it)"),
         s.shown.empty() ? QStringLiteral("not measured: ") + s.shownMissing : spread(s.shown, 2),
         QString(), QString(), QStringLiteral("≤ 50 ms")});
    report.goal(QStringLiteral("command line, a window running"),
                QStringLiteral("the window shows the level ≤ 50 ms after the command's exit"),
                s.shown.empty() ? s.shownMissing : fmt(shown, 2) + QStringLiteral(" ms"),
                shown <= 50, !std::isnan(shown));
}

} // namespace

void measureCommandLine(Fixture& fx, Report& report)
{
    say(QStringLiteral("== the command line against pactl (%1 runs each, interleaved)")
            .arg(fx.config().runs));
    CommandSamples s;
    TestBus bus;
    QProcessEnvironment env = fx.env();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // never the user's
    const bool haveBus = bus.start();
    if (haveBus)
        env = bus.environment(env);
    else
        report.note(QStringLiteral("command line: the private session bus did not start: ") +
                    bus.errorString());
    // Where no window runs the bus has no owner of the name: the command does the work itself.
    timeRounds(fx, env, s.alone, s.aloneMissing);
    if (!haveBus)
        s.windowMissing = QStringLiteral("no session bus");
    else
        withWindow(fx, report, env, s);
    if (s.shownMissing.isEmpty() && s.shown.empty())
        s.shownMissing = s.windowMissing.isEmpty()
                             ? QStringLiteral("the window announced no Volume on the bus")
                             : s.windowMissing;
    record(report, s);
}

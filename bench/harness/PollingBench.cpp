// SPDX-License-Identifier: GPL-3.0-or-later
// Idle polling: the CPU time of a program and of the sound server together while the program
// polls the default sink in the background. The pollers take turns in short windows while the
// others are stopped, so that each window has the machine as the others had it.

#include "Fixture.h"
#include "Measurements.h"
#include "Report.h"

#include <csignal>
#include <map>

namespace {

using namespace ProgramKey;

// The programs that poll, started and stopped; the pactl loop is started for each window.
struct Pollers
{
    std::unique_ptr<Running> kelvaro;
    std::unique_ptr<Running> qtPoll;
    std::unique_ptr<Running> qtTimer;
    Child client;
    std::map<QString, qint64> pids;
    bool kelvaroPolls = false;
};

std::unique_ptr<Pollers> startPollers(Fixture& fx, Report& report)
{
    auto p = std::make_unique<Pollers>();
    p->kelvaro = fx.launchInBackground(fx.kelvaro(), fx.env());
    if (!p->kelvaro)
        return nullptr;
    p->kelvaroPolls = fx.pollingStarted(p->kelvaro->pid);
    if (!p->kelvaroPolls)
        report.note(QStringLiteral(
            "Kelvaro shows no polling after the switch away (fewer than 8 wake-ups in 1 s)"));
    p->qtPoll = fx.launchInBackground(fx.pollingQt(), fx.env());
    if (!p->qtPoll)
        return nullptr;
    p->qtTimer = fx.launchInBackground(fx.timerQt(), fx.env());
    if (!p->qtTimer)
        return nullptr;
    if (!p->client.start(fx.tool("kelvaro_ref_paclient"), {}, fx.env(),
                         fx.log(QStringLiteral("paclient")))) {
        report.note(p->client.error());
        return nullptr;
    }
    sleepMs(500);
    p->pids = {{kKelvaro, p->kelvaro->pid},
               {kPollingQt, p->qtPoll->pid},
               {kTimerQt, p->qtTimer->pid},
               {kCClient, p->client.pid()}};
    for (const auto& [name, pid] : p->pids)
        ::kill(pid_t(pid), SIGSTOP);
    return p;
}

void endPollers(Pollers& p)
{
    for (const auto& [name, pid] : p.pids)
        ::kill(pid_t(pid), SIGCONT);
    p.client.end();
    p.qtTimer->end();
    p.qtPoll->end();
    p.kelvaro->end();
}

// One window of one poller.
CpuWindow measureWindow(Fixture& fx, const Pollers& p, const QString& name)
{
    const int windowMs = fx.config().idleWindowMs;
    if (name == kPactlLoop) {
        double ns = 0;
        CpuWindow w = fx.cpuWhile(0, [&] { ns = fx.pactlLoop(windowMs, fx.env()); });
        w.programNs = ns;
        return w;
    }
    const qint64 pid = p.pids.at(name);
    ::kill(pid_t(pid), SIGCONT);
    sleepMs(300); // the timer's catch-up after the stop is not counted
    const CpuWindow w = fx.cpuWhile(pid, [&] { sleepMs(windowMs); });
    ::kill(pid_t(pid), SIGSTOP);
    return w;
}

struct PollingSamples
{
    Samples serverAlone;
    std::map<QString, Samples> total, program, server;
    // Within each round: Kelvaro over the Qt program that polls, over the Qt timer that sends
    // nothing, the pactl loop over Kelvaro, Kelvaro over the C client.
    Samples overQt, overTimer, pactlOver, overClient;
};

const QStringList kOrder{kKelvaro, kPollingQt, kTimerQt, kCClient, kPactlLoop};

PollingSamples runRounds(Fixture& fx, const Pollers& p)
{
    PollingSamples s;
    const Config& cfg = fx.config();
    // The server on its own, for scale.
    for (int i = 0; i < 3; ++i) {
        const CpuWindow w = fx.cpuWhile(0, [&] { sleepMs(cfg.idleWindowMs); });
        s.serverAlone.add(w.serverNs / 1e6 / w.seconds);
    }
    for (int r = 0; r < cfg.idleRounds; ++r) {
        std::map<QString, double> round;
        for (qsizetype i : rotation(kOrder.size(), r)) {
            const QString& name = kOrder[i];
            const CpuWindow w = measureWindow(fx, p, name);
            const double perS = (w.programNs + w.serverNs) / 1e6 / w.seconds;
            s.total[name].add(perS);
            s.program[name].add(w.programNs / 1e6 / w.seconds);
            s.server[name].add(w.serverNs / 1e6 / w.seconds);
            round[name] = perS;
        }
        if (round.count(kKelvaro) && round.count(kPollingQt))
            s.overQt.add(round[kKelvaro] / round[kPollingQt]);
        if (round.count(kKelvaro) && round.count(kTimerQt))
            s.overTimer.add(round[kKelvaro] / round[kTimerQt]);
        if (round.count(kKelvaro) && round.count(kPactlLoop))
            s.pactlOver.add(round[kPactlLoop] / round[kKelvaro]);
        if (round.count(kKelvaro) && round.count(kCClient))
            s.overClient.add(round[kKelvaro] / round[kCClient]);
        say(QStringLiteral("  round %1/%2").arg(r + 1).arg(cfg.idleRounds));
    }
    return s;
}

void record(Report& report, PollingSamples& s, bool kelvaroPolls)
{
    QJsonObject fig;
    fig[QStringLiteral("unit")] =
        QStringLiteral("ms of CPU per second, program and sound server together");
    fig[QStringLiteral("kelvaro_polling_seen")] = kelvaroPolls;
    fig[QStringLiteral("server_alone")] = s.serverAlone.json();
    for (const QString& name : kOrder) {
        QJsonObject o;
        o[QStringLiteral("total")] = s.total[name].json();
        o[QStringLiteral("program")] = s.program[name].json();
        o[QStringLiteral("server")] = s.server[name].json();
        fig[name] = o;
    }
    fig[QStringLiteral("ratio_kelvaro_to_qt_poll")] = s.overQt.json();
    fig[QStringLiteral("ratio_kelvaro_to_qt_timer")] = s.overTimer.json();
    fig[QStringLiteral("ratio_pactl_loop_to_kelvaro")] = s.pactlOver.json();
    fig[QStringLiteral("ratio_kelvaro_to_c_client")] = s.overClient.json();
    report.figures(QStringLiteral("idle_polling"), fig);

    const double overQt = s.overQt.median();
    const double overTimer = s.overTimer.median();
    const double overClient = s.overClient.median();
    const bool seen = kelvaroPolls;
    report.goal(QStringLiteral("idle polling"), QStringLiteral("≤ 1.2× the Qt program that polls"),
                fmt(overQt, 2) + QStringLiteral("×"), overQt <= 1.2, !s.overQt.empty() && seen);
    report.goal(
        QStringLiteral("idle polling"), QStringLiteral("≤ 1.5× the Qt timer that sends nothing"),
        fmt(overTimer, 2) + QStringLiteral("×"), overTimer <= 1.5, !s.overTimer.empty() && seen);
    report.goal(QStringLiteral("idle polling"),
                QStringLiteral("≤ 0.5× the C libpulse client polling with two round trips"),
                fmt(overClient, 2) + QStringLiteral("×"), overClient <= 0.5,
                !s.overClient.empty() && seen);
    // "**r×** (rounds min–max)" of paired ratios.
    auto paired = [](const Samples& x) {
        return QStringLiteral("**%1×** (rounds %2–%3)")
            .arg(fmt(x.median(), 2), fmt(x.min(), 2), fmt(x.max(), 2));
    };
    report.row({QStringLiteral("idle polling at 100 ms: CPU of program + server (ms/s)"),
                spread(s.total[kKelvaro], 2),
                QStringLiteral("Qt that polls ") + spread(s.total[kPollingQt], 2), paired(s.overQt),
                QStringLiteral("≤ 1.2×")});
    report.row({QString(), QString(),
                QStringLiteral("Qt timer that sends nothing (subscribed to sink events) ") +
                    spread(s.total[kTimerQt], 2),
                paired(s.overTimer), QStringLiteral("≤ 1.5×")});
    report.row({QString(), QString(),
                QStringLiteral("C libpulse client, two round trips a poll ") +
                    spread(s.total[kCClient], 2),
                paired(s.overClient), QStringLiteral("≤ 0.5×")});
    report.row({QString(), QString(),
                QStringLiteral("pactl loop ") + spread(s.total[kPactlLoop], 2),
                QStringLiteral("Kelvaro %1× below").arg(fmt(s.pactlOver.median(), 1)),
                QStringLiteral("say how far")});
    report.row({QString(), QString(), QStringLiteral("server alone ") + spread(s.serverAlone, 2),
                QString(), QString()});
}

} // namespace

void measurePolling(Fixture& fx, Report& report)
{
    say(QStringLiteral("== idle polling (%1 rounds of %2 s, alternating)")
            .arg(fx.config().idleRounds)
            .arg(fx.config().idleWindowMs / 1000.0));
    const std::unique_ptr<Pollers> pollers = startPollers(fx, report);
    if (!pollers)
        return;
    PollingSamples s = runRounds(fx, *pollers);
    endPollers(*pollers);
    record(report, s, pollers->kelvaroPolls);
}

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
    std::unique_ptr<Running> client;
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
    p->client = fx.startChild(
        {kCClient, QStringLiteral("C libpulse client"), fx.tool("kelvaro_ref_paclient")}, fx.env());
    if (!p->client)
        return nullptr;
    sleepMs(500);
    p->pids = {{kKelvaro, p->kelvaro->pid},
               {kPollingQt, p->qtPoll->pid},
               {kTimerQt, p->qtTimer->pid},
               {kCClient, p->client->pid}};
    for (const auto& [name, pid] : p->pids)
        ::kill(pid_t(pid), SIGSTOP);
    return p;
}

void endPollers(Pollers& p)
{
    for (const auto& [name, pid] : p.pids)
        ::kill(pid_t(pid), SIGCONT);
    p.client->end();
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
    RoundSamples total, program, server;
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
    interleave(cfg.idleRounds, kOrder.size(), [&](qsizetype i, int r) {
        const CpuWindow w = measureWindow(fx, p, kOrder[i]);
        s.total.add(kOrder[i], r, (w.programNs + w.serverNs) / 1e6 / w.seconds);
        s.program.add(kOrder[i], r, w.programNs / 1e6 / w.seconds);
        s.server.add(kOrder[i], r, w.serverNs / 1e6 / w.seconds);
    });
    return s;
}

void record(Report& report, PollingSamples& s, bool kelvaroPolls)
{
    // Within each round: Kelvaro over the Qt program that polls, over the Qt timer that sends
    // nothing, over the C client; the pactl loop over Kelvaro.
    const Samples overQt = s.total.paired(kKelvaro, kPollingQt);
    const Samples overTimer = s.total.paired(kKelvaro, kTimerQt);
    const Samples overClient = s.total.paired(kKelvaro, kCClient);
    const Samples pactlOver = s.total.paired(kPactlLoop, kKelvaro);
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
    fig[QStringLiteral("ratio_kelvaro_to_qt_poll")] = overQt.json();
    fig[QStringLiteral("ratio_kelvaro_to_qt_timer")] = overTimer.json();
    fig[QStringLiteral("ratio_pactl_loop_to_kelvaro")] = pactlOver.json();
    fig[QStringLiteral("ratio_kelvaro_to_c_client")] = overClient.json();
    report.figures(QStringLiteral("idle_polling"), fig);

    auto goal = [&](const char* target, const Samples& paired, double limit) {
        report.goal(QStringLiteral("idle polling"), QString::fromUtf8(target),
                    times(paired.median()), paired.median() <= limit,
                    !paired.empty() && kelvaroPolls);
    };
    goal("≤ 1.2× the Qt program that polls", overQt, 1.2);
    goal("≤ 1.5× the Qt timer that sends nothing", overTimer, 1.5);
    goal("≤ 0.5× the C libpulse client polling with two round trips", overClient, 0.5);
    // "**r×** (rounds min–max)" of paired ratios.
    auto paired = [](const Samples& x) {
        return QStringLiteral("%1 (rounds %2–%3)")
            .arg(times(x.median(), true), fmt(x.min(), 2), fmt(x.max(), 2));
    };
    auto total = [&](const char* label, const QString& key) {
        return QString::fromUtf8(label) + spread(s.total[key], 2);
    };
    report.rows(QStringLiteral("idle polling at 100 ms: CPU of program + server (ms/s)"),
                spread(s.total[kKelvaro], 2),
                {{total("Qt that polls ", kPollingQt), paired(overQt), QStringLiteral("≤ 1.2×")},
                 {total("Qt timer that sends nothing (subscribed to sink events) ", kTimerQt),
                  paired(overTimer), QStringLiteral("≤ 1.5×")},
                 {total("C libpulse client, two round trips a poll ", kCClient), paired(overClient),
                  QStringLiteral("≤ 0.5×")},
                 {total("pactl loop ", kPactlLoop),
                  QStringLiteral("Kelvaro %1× below").arg(fmt(pactlOver.median(), 1)),
                  QStringLiteral("say how far")},
                 {QStringLiteral("server alone ") + spread(s.serverAlone, 2)}});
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

// SPDX-License-Identifier: GPL-3.0-or-later
// Idle polling: the CPU time of a program and of the sound server together while the program
// polls the default sink in the background. The pollers take turns in short windows while the
// others are stopped, so that each window has the machine as the others had it.

#include "Fixture.h"
#include "Measurements.h"
#include "Report.h"

#include <csignal>
#include <map>

using namespace Qt::StringLiterals;

namespace {

using namespace ProgramKey;

// The programs that poll, by key, running but stopped between their windows.
using Pollers = std::map<QString, std::unique_ptr<Running>>;

// A round's windows; the pactl loop is started for each of its own.
const QStringList kOrder{kKelvaro, kPollingQt, kTimerQt, kCClient, kPactlLoop};

// Every poller started in the background, then all stopped; none when one did not start.
Pollers startPollers(Fixture& fx, Report& report, bool& kelvaroPolls)
{
    Pollers pollers;
    for (const Program& p : fx.pollers()) {
        std::unique_ptr<Running> r = fx.startPoller(p, fx.env());
        if (!r)
            return {};
        if (p.key == kKelvaro && !(kelvaroPolls = fx.pollingStarted(r->pid)))
            report.note(
                u"Kelvaro shows no polling after the switch away (fewer than 8 wake-ups in 1 s)"_s);
        pollers[p.key] = std::move(r);
    }
    sleepMs(500);
    for (const auto& [key, r] : pollers)
        ::kill(pid_t(r->pid), SIGSTOP);
    return pollers;
}

struct PollingSamples
{
    Samples serverAlone;
    RoundSamples total, program, server;
};

PollingSamples runRounds(Fixture& fx, const Pollers& pollers)
{
    PollingSamples s;
    const Config& cfg = fx.config();
    // The server on its own, for scale.
    for (int i = 0; i < 3; ++i) {
        const CpuWindow w = fx.cpuWhile(0, [&] { sleepMs(cfg.idleWindowMs); });
        s.serverAlone.add(w.serverNs / 1e6 / w.seconds);
    }
    // A window of each poller a round.
    interleave(cfg.idleRounds, kOrder.size(), [&](qsizetype i, int r) {
        const QString& name = kOrder[i];
        CpuWindow w;
        if (name == kPactlLoop) {
            double ns = 0;
            w = fx.cpuWhile(0, [&] { ns = fx.pactlLoop(cfg.idleWindowMs, fx.env()); });
            w.programNs = ns;
        } else {
            const auto pid = pid_t(pollers.at(name)->pid);
            ::kill(pid, SIGCONT);
            sleepMs(300); // the timer's catch-up after the stop is not counted
            w = fx.cpuWhile(pid, [&] { sleepMs(cfg.idleWindowMs); });
            ::kill(pid, SIGSTOP);
        }
        s.total.add(name, r, (w.programNs + w.serverNs) / 1e6 / w.seconds);
        s.program.add(name, r, w.programNs / 1e6 / w.seconds);
        s.server.add(name, r, w.serverNs / 1e6 / w.seconds);
    });
    return s;
}

void record(Report& report, PollingSamples& s, bool kelvaroPolls)
{
    QJsonObject fig{{u"unit"_s, u"ms of CPU per second, program and sound server together"_s},
                    {u"kelvaro_polling_seen"_s, kelvaroPolls},
                    {u"server_alone"_s, s.serverAlone.json()}};
    for (const QString& name : kOrder)
        fig[name] = QJsonObject{{u"total"_s, s.total[name].json()},
                                {u"program"_s, s.program[name].json()},
                                {u"server"_s, s.server[name].json()}};
    // Within each round, Kelvaro over a reference: "**r×** (rounds min–max)", with the goal on
    // it; the pactl loop over Kelvaro.
    QList<RefCells> rows;
    auto against = [&](const QString& key, const char* label, double limit, const char* goal,
                       const char* json) {
        const Samples paired = s.total.paired(kKelvaro, key);
        fig[QLatin1String(json)] = paired.json();
        report.goal(u"idle polling"_s, u"≤ %1× %2"_s.arg(fmt(limit), QLatin1String(goal)),
                    times(paired.median()), paired.median() <= limit,
                    !paired.empty() && kelvaroPolls);
        rows.append({QLatin1String(label) + spread(s.total[key], 2),
                     u"%1 (rounds %2–%3)"_s.arg(times(paired.median(), true), fmt(paired.min(), 2),
                                                fmt(paired.max(), 2)),
                     u"≤ %1×"_s.arg(fmt(limit))});
    };
    against(kPollingQt, "Qt that polls ", 1.2, "the Qt program that polls",
            "ratio_kelvaro_to_qt_poll");
    against(kTimerQt, "Qt timer that sends nothing (subscribed to sink events) ", 1.5,
            "the Qt timer that sends nothing", "ratio_kelvaro_to_qt_timer");
    against(kCClient, "C libpulse client, two round trips a poll ", 0.5,
            "the C libpulse client polling with two round trips", "ratio_kelvaro_to_c_client");
    const Samples pactlOver = s.total.paired(kPactlLoop, kKelvaro);
    fig[u"ratio_pactl_loop_to_kelvaro"_s] = pactlOver.json();
    report.figures(u"idle_polling"_s, fig);
    rows.append({u"pactl loop "_s + spread(s.total[kPactlLoop], 2),
                 u"Kelvaro %1× below"_s.arg(fmt(pactlOver.median(), 1)), u"say how far"_s});
    rows.append({u"server alone "_s + spread(s.serverAlone, 2)});
    report.rows(u"idle polling at 100 ms: CPU of program + server (ms/s)"_s,
                spread(s.total[kKelvaro], 2), rows);
}

} // namespace

void measurePolling(Fixture& fx, Report& report)
{
    say(u"== idle polling (%1 rounds of %2 s, alternating)"_s.arg(fx.config().idleRounds)
            .arg(fx.config().idleWindowMs / 1000.0));
    bool kelvaroPolls = false;
    // Ended, each by its pid, when the measurement is over.
    const Pollers pollers = startPollers(fx, report, kelvaroPolls);
    if (pollers.empty())
        return;
    PollingSamples s = runRounds(fx, pollers);
    record(report, s, kelvaroPolls);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Round trips a poll: each poller talks to the server through a relay that counts the requests
// on the socket, over a window of polling in the background.

#include "Fixture.h"
#include "Measurements.h"
#include "Report.h"

#include <QFileInfo>

#include <cmath>
#include <map>

namespace {

struct Requests
{
    int count = 0;
    int polls = 0;
    double seconds = 0;
    std::map<unsigned, int> commands;
};

// The relay's lines "T_MS CONNECTION COMMAND" inside [from, to]; a poll is a burst of requests
// with less than 40 ms between them.
Requests countRequests(const QByteArray& lines, double from, double to)
{
    Requests r;
    double last = -1e9;
    for (const QByteArray& line : lines.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() != 3)
            continue;
        const double t = f[0].toDouble();
        if (t < from || t > to)
            continue;
        ++r.count;
        ++r.commands[f[2].toUInt()];
        if (t - last > 40)
            ++r.polls;
        last = t;
    }
    return r;
}

// The requests the relay passes while during() runs; what came before is not counted.
Requests countWhile(Child& relay, const std::function<void()>& during)
{
    relay.readAvailable();
    const double from = monotonicMs();
    during();
    const double to = monotonicMs();
    Requests r = countRequests(relay.readAvailable(200), from, to);
    r.seconds = (to - from) / 1e3;
    return r;
}

QJsonObject requestsJson(const Requests& r)
{
    QJsonObject o;
    o[QStringLiteral("requests")] = r.count;
    o[QStringLiteral("polls")] = r.polls;
    o[QStringLiteral("seconds")] = r.seconds;
    // With no request there is no poll to divide by: none a poll, as there are none a second.
    o[QStringLiteral("per_poll")] = r.polls ? double(r.count) / r.polls : 0.0;
    o[QStringLiteral("per_second")] = r.seconds > 0 ? r.count / r.seconds : 0.0;
    QJsonObject cmds;
    for (const auto& [cmd, n] : r.commands)
        cmds[QString::number(cmd)] = n;
    o[QStringLiteral("commands")] = cmds;
    return o;
}

// Each poller in turn, counted over one window after its start-up and first polls.
std::map<QString, Requests> countPollers(Fixture& fx, Child& relay, const QProcessEnvironment& env)
{
    const int windowMs = fx.config().countWindowMs;
    std::map<QString, Requests> counts;
    auto count = [&](const QString& name, const std::function<void()>& during) {
        const Requests r = countWhile(relay, during);
        counts[name] = r;
        say(QStringLiteral("  %1: %2 requests in %3 polls").arg(name).arg(r.count).arg(r.polls));
    };
    const auto window = [&] { sleepMs(windowMs); };
    for (const Program& p : {fx.kelvaro(), fx.pollingQt(), fx.timerQt()}) {
        const std::unique_ptr<Running> run = fx.launchInBackground(p, env);
        if (!run)
            continue;
        sleepMs(1000); // start-up and the first polls are not counted
        count(p.key, window);
        run->end();
    }
    Child client;
    if (client.start(fx.tool("kelvaro_ref_paclient"), {}, env,
                     fx.log(QStringLiteral("paclient")))) {
        sleepMs(1000);
        count(ProgramKey::kCClient, window);
        client.end();
    }
    count(ProgramKey::kPactlLoop, [&] { fx.pactlLoop(windowMs, env); });
    return counts;
}

void record(Report& report, const std::map<QString, Requests>& counts)
{
    QJsonObject fig;
    fig[QStringLiteral("how")] = QStringLiteral(
        "a relay between the client and the server's socket splits the client's stream into "
        "native-protocol frames and counts command packets; each is answered by one reply the "
        "client waits for. Polls are bursts of requests less than 40 ms apart.");
    for (const auto& [name, r] : counts)
        fig[name] = requestsJson(r);
    report.figures(QStringLiteral("round_trips"), fig);

    // Requests a poll; none at all is 0 a poll (a program that polls the server not at all).
    auto perPoll = [&](const QString& name) {
        const auto it = counts.find(name);
        if (it == counts.end())
            return std::nan("");
        return it->second.polls ? double(it->second.count) / it->second.polls : 0.0;
    };
    auto perSecond = [&](const QString& name) {
        const auto it = counts.find(name);
        return it == counts.end() || it->second.seconds <= 0
                   ? std::nan("")
                   : it->second.count / it->second.seconds;
    };
    auto pp = [&](const QString& name) {
        return counts.count(name) ? fmt(perPoll(name), 1) : QStringLiteral("–");
    };
    const double k = perPoll(ProgramKey::kKelvaro);
    report.goal(QStringLiteral("round trips a poll while nothing changes"), QStringLiteral("0"),
                fmt(k, 2), k == 0.0, !std::isnan(k));
    report.row({QStringLiteral("round trips a poll while nothing changes (requests at the "
                               "socket; a second)"),
                QStringLiteral("%1 (%2/s)")
                    .arg(pp(ProgramKey::kKelvaro), fmt(perSecond(ProgramKey::kKelvaro), 1)),
                QStringLiteral("Qt that polls %1, Qt timer that sends nothing %2, C client %3, "
                               "pactl loop %4")
                    .arg(pp(ProgramKey::kPollingQt), pp(ProgramKey::kTimerQt),
                         pp(ProgramKey::kCClient), pp(ProgramKey::kPactlLoop)),
                QString(), QStringLiteral("0")});
}

} // namespace

void measureRoundTrips(Fixture& fx, Report& report)
{
    say(QStringLiteral("== round trips a poll (counted at the socket by a relay)"));
    const Config& cfg = fx.config();
    const QString sock = cfg.work + QStringLiteral("/proxy.sock");
    Child relay;
    if (!relay.start(fx.tool("kelvaro_bench_paproxy"), {sock, fx.serverSocket()}, fx.env(),
                     fx.log(QStringLiteral("paproxy")))) {
        report.note(relay.error());
        return;
    }
    for (int i = 0; i < 100 && !QFileInfo::exists(sock); ++i)
        sleepMs(20);
    QProcessEnvironment env = fx.env();
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + sock);
    const std::map<QString, Requests> counts = countPollers(fx, relay, env);
    relay.end();
    record(report, counts);
}

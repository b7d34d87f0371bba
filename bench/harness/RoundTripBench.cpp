// SPDX-License-Identifier: GPL-3.0-or-later
// Round trips a poll: each poller runs under strace, which records what it writes to the sound
// server's socket, over a window of polling in the background. Every command packet of the
// native protocol is a request the client waits for one reply to: its round trips.

#include "Fixture.h"
#include "Measurements.h"
#include "Report.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <cmath>

namespace {

struct Requests
{
    int count = 0;
    int polls = 0;
    double seconds = 0;
    std::map<unsigned, int> commands;
};

// What strace records: the calls that open, write to and close a socket, every thread and child,
// on the wall clock, each string as hex bytes (the first 32: a frame's descriptor and command).
const QStringList kTrace{
    QStringLiteral("-f"),  QStringLiteral("-ttt"),
    QStringLiteral("-xx"), QStringLiteral("-s32"),
    QStringLiteral("-A"),  QStringLiteral("--seccomp-bpf"),
    QStringLiteral("-e"),  QStringLiteral("trace=connect,close,write,writev,sendmsg,sendto"),
    QStringLiteral("-o")};

// The bytes of the first string strace printed in text ("\x00\x01…").
QByteArray firstString(const QString& text)
{
    const qsizetype a = text.indexOf(QLatin1Char('"'));
    const qsizetype b = a < 0 ? -1 : text.indexOf(QLatin1Char('"'), a + 1);
    return b < 0 ? QByteArray()
                 : QByteArray::fromHex(
                       text.mid(a + 1, b - a - 1).remove(QStringLiteral("\\x")).toLatin1());
}

// The command packets written to the server's socket between from and to (ms on the wall
// clock): connect() tells which descriptors are the socket, and a write to one that begins with
// a frame's 20-byte descriptor (length, channel, offset, flags) on the command channel
// 0xFFFFFFFF is a packet, whose payload begins with the tag 'L' and the command. A poll is a
// burst of requests with less than 40 ms between them.
Requests countRequests(const QString& trace, const QByteArray& socket, double from, double to)
{
    static const QRegularExpression re(
        QStringLiteral("^\\d+\\s+(\\d+\\.\\d+)\\s+(\\w+)\\((\\d+)(.*)$"));
    Requests r;
    r.seconds = (to - from) / 1e3;
    QSet<QString> fds;
    double last = -1e9;
    QFile f(trace);
    if (!f.open(QIODevice::ReadOnly))
        return r;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QRegularExpressionMatch m = re.match(QString::fromLatin1(raw));
        if (!m.hasMatch())
            continue;
        const QString call = m.captured(2), fd = m.captured(3);
        const QByteArray bytes = firstString(m.captured(4));
        const double t = m.captured(1).toDouble() * 1e3;
        if (call == QLatin1String("connect")) {
            if (bytes == socket)
                fds.insert(fd);
        } else if (call == QLatin1String("close")) {
            fds.remove(fd);
        } else if (fds.contains(fd) && bytes.size() >= 20 &&
                   bytes.mid(4, 4) == "\xff\xff\xff\xff" && t >= from && t <= to) {
            ++r.count;
            if (bytes.size() >= 25)
                ++r.commands[qFromBigEndian<quint32>(bytes.constData() + 21)];
            if (t - last > 40)
                ++r.polls;
            last = t;
        }
    }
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

// Each poller in turn under strace, counted over one window after its start-up and first polls.
std::map<QString, Requests> countPollers(Fixture& fx)
{
    const int windowMs = fx.config().countWindowMs;
    const QByteArray socket = fx.serverSocket().toLocal8Bit();
    std::map<QString, Requests> counts;
    // run(strace options, window) starts the poller and calls window(during) while it polls:
    // what is written while during() runs is counted.
    using Window = std::function<void(const std::function<void()>&)>;
    auto count = [&](const QString& name,
                     const std::function<void(const QStringList&, const Window&)>& run) {
        const QString trace = fx.log(QStringLiteral("strace-requests-") + name);
        QFile::remove(trace);
        double from = 0, to = 0;
        run(kTrace + QStringList{trace}, [&](const std::function<void()>& during) {
            from = epochMs();
            during();
            to = epochMs();
        });
        const Requests r = countRequests(trace, socket, from, to);
        counts[name] = r;
        say(QStringLiteral("  %1: %2 requests in %3 polls").arg(name).arg(r.count).arg(r.polls));
    };
    const Program client{ProgramKey::kCClient, QStringLiteral("C libpulse client"),
                         fx.tool("kelvaro_ref_paclient")};
    for (const Program& p : {fx.kelvaro(), fx.pollingQt(), fx.timerQt(), client})
        count(p.key, [&](const QStringList& strace, const Window& window) {
            const Program t = Fixture::traced(p, strace);
            const std::unique_ptr<Running> run = p.key == client.key
                                                     ? fx.startChild(t, fx.env())
                                                     : fx.launchInBackground(t, fx.env(), true);
            if (!run)
                return;
            sleepMs(1000); // start-up and the first polls are not counted
            window([&] { sleepMs(windowMs); });
        });
    // A turn of the pactl loop is its poll: under strace the two pactl runs of a turn can come
    // more than 40 ms apart.
    int turns = 0;
    count(ProgramKey::kPactlLoop, [&](const QStringList& strace, const Window& window) {
        window([&] {
            fx.pactlLoop(windowMs, fx.env(), QStringList{QStringLiteral("strace")} + strace,
                         &turns);
        });
    });
    counts[ProgramKey::kPactlLoop].polls = turns;
    return counts;
}

void record(Report& report, const std::map<QString, Requests>& counts)
{
    QJsonObject fig;
    fig[QStringLiteral("how")] = QStringLiteral(
        "strace records what each client writes to the server's socket; a write that begins "
        "with a native-protocol frame on the command channel is a command packet; each is "
        "answered by one reply the client waits for. Polls are bursts of requests less than 40 ms "
        "apart; of the pactl loop, its turns.");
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
    say(QStringLiteral("== round trips a poll (requests at the socket, recorded by strace)"));
    record(report, countPollers(fx));
}

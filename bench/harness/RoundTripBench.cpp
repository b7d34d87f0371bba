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

using namespace Qt::StringLiterals;

namespace {

struct Requests
{
    int count = 0;
    int polls = 0;
    double seconds = 0;
    std::map<unsigned, int> commands;

    // With no request there is no poll to divide by: none a poll, as there are none a second.
    double perPoll() const { return polls ? double(count) / polls : 0.0; }
    double perSecond() const { return seconds > 0 ? count / seconds : 0.0; }
};

// What strace records: the calls that open, write to and close a socket, every thread and child,
// on the wall clock, each string as hex bytes (the first 32: a frame's descriptor and command).
const QStringList kTrace = u"--trace=connect,close,write,writev,sendmsg,sendto "
                           "-f -ttt -xx -s32 -A --seccomp-bpf -o"_s.split(QLatin1Char(' '));

// The command packets written to the server's socket between from and to (ms on the wall
// clock), or nothing when strace left no record: connect() tells which descriptors are the
// socket, and a write to one that begins with a frame's 20-byte descriptor (length, channel,
// offset, flags) on the command channel 0xFFFFFFFF is a packet, whose payload begins with the
// tag 'L' and the command. A poll is a burst of requests with less than 40 ms between them.
std::optional<Requests> countRequests(const QString& trace, const QByteArray& socket, double from,
                                      double to)
{
    // pid, time, call, descriptor, and the first string of the call ("\x00\x01…"), if any.
    static const QRegularExpression re(
        u"^\\d+\\s+(\\d+\\.\\d+)\\s+(\\w+)\\((\\d+)[^\"]*(?:\"([^\"]*))?"_s);
    QFile f(trace);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    Requests r;
    r.seconds = (to - from) / 1e3;
    QSet<QString> fds;
    double last = -1e9;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QRegularExpressionMatch m = re.match(QString::fromLatin1(raw));
        if (!m.hasMatch())
            continue;
        const QString call = m.captured(2), fd = m.captured(3);
        const QByteArray bytes = QByteArray::fromHex(m.captured(4).remove(u"\\x"_s).toLatin1());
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

// Each poller in turn under strace, counted over one window after its start-up and first polls.
std::map<QString, Requests> countPollers(Fixture& fx, Report& report)
{
    const int windowMs = fx.config().countWindowMs;
    std::map<QString, Requests> counts;
    auto traceOf = [&](const QString& name) { return fx.log(u"strace-requests-"_s + name); };
    auto strace = [&](const QString& name) {
        QFile::remove(traceOf(name));
        return kTrace + QStringList{traceOf(name)};
    };
    // Read once strace has ended and written all of its record; polls, when given, replaces the
    // bursts counted.
    auto keep = [&](const QString& name, double from, double to, std::optional<int> polls = {}) {
        std::optional<Requests> r =
            countRequests(traceOf(name), fx.serverSocket().toLocal8Bit(), from, to);
        if (!r) {
            report.note(u"round trips: strace left no record of "_s + name);
            return;
        }
        r->polls = polls.value_or(r->polls);
        counts[name] = *r;
        say(u"  %1: %2 requests in %3 polls"_s.arg(name).arg(r->count).arg(r->polls));
    };
    for (const Program& p : fx.pollers()) {
        double from = 0, to = 0;
        {
            const std::unique_ptr<Running> run =
                fx.startPoller(Fixture::traced(p, strace(p.key)), fx.env(), true);
            if (!run)
                continue;
            sleepMs(1000); // start-up and the first polls are not counted
            from = epochMs();
            sleepMs(windowMs);
            to = epochMs();
        }
        keep(p.key, from, to);
    }
    // A turn of the pactl loop is its poll: under strace the two pactl runs of a turn can come
    // more than 40 ms apart.
    int turns = 0;
    const double from = epochMs();
    fx.pactlLoop(windowMs, fx.env(), QStringList{u"strace"_s} + strace(ProgramKey::kPactlLoop),
                 &turns);
    keep(ProgramKey::kPactlLoop, from, epochMs(), turns);
    return counts;
}

void record(Report& report, const std::map<QString, Requests>& counts)
{
    QJsonObject fig;
    fig[u"how"_s] =
        u"strace records what each client writes to the server's socket; a write that begins "
        "with a native-protocol frame on the command channel is a command packet; each is "
        "answered by one reply the client waits for. Polls are bursts of requests less than 40 ms "
        "apart; of the pactl loop, its turns."_s;
    for (const auto& [name, r] : counts) {
        QJsonObject o, cmds;
        for (const auto& [cmd, n] : r.commands)
            cmds[QString::number(cmd)] = n;
        o[u"requests"_s] = r.count;
        o[u"polls"_s] = r.polls;
        o[u"seconds"_s] = r.seconds;
        o[u"per_poll"_s] = r.perPoll();
        o[u"per_second"_s] = r.perSecond();
        o[u"commands"_s] = cmds;
        fig[name] = o;
    }
    report.figures(u"round_trips"_s, fig);

    // A program not counted is NaN, "–" in the table.
    auto of = [&](const QString& name, double (Requests::*figure)() const) {
        const auto it = counts.find(name);
        return it == counts.end() ? std::nan("") : (it->second.*figure)();
    };
    auto pp = [&](const QString& name) { return fmt(of(name, &Requests::perPoll), 1); };
    const double k = of(ProgramKey::kKelvaro, &Requests::perPoll);
    report.goal(u"round trips a poll while nothing changes"_s, u"0"_s, fmt(k, 2), k == 0.0,
                !std::isnan(k));
    report.row({u"round trips a poll while nothing changes (requests at the "
                "socket; a second)"_s,
                u"%1 (%2/s)"_s.arg(pp(ProgramKey::kKelvaro),
                                   fmt(of(ProgramKey::kKelvaro, &Requests::perSecond), 1)),
                u"Qt that polls %1, Qt timer that sends nothing %2, C client %3, "
                "pactl loop %4"_s.arg(pp(ProgramKey::kPollingQt), pp(ProgramKey::kTimerQt),
                                      pp(ProgramKey::kCClient), pp(ProgramKey::kPactlLoop)),
                QString(), u"0"_s});
}

} // namespace

void measureRoundTrips(Fixture& fx, Report& report)
{
    say(u"== round trips a poll (requests at the socket, recorded by strace)"_s);
    record(report, countPollers(fx, report));
}

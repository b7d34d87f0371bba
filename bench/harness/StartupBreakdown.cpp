// SPDX-License-Identifier: GPL-3.0-or-later
// Where Kelvaro's start-up goes beyond the Qt program that polls: the dynamic loader's own
// figures (LD_DEBUG=statistics), the shared objects mapped when the window maps, and a timeline
// of what the program opens and connects to between exec and the map (strace, which stops the
// program only at those calls and at poll(): seccomp-bpf lets every other call run at full speed);
// and how much of the time to the map was on a CPU.
// On the display without a window manager when there is one, so that the window manager's
// share is in neither.

#include "Fixture.h"
#include "Measurements.h"
#include "Report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {

using namespace ProgramKey;

// The time-stamp counter's ticks a millisecond, which LD_DEBUG's cycles are counted in; NaN
// where there is no such counter.
double cyclesPerMs()
{
#if defined(__x86_64__) || defined(__i386__)
    const double t0 = monotonicMs();
    const unsigned long long c0 = __rdtsc();
    sleepMs(200);
    const unsigned long long c1 = __rdtsc();
    const double t1 = monotonicMs();
    return double(c1 - c0) / (t1 - t0);
#else
    return std::nan("");
#endif
}

// One program's figures, each a sample a run.
struct Breakdown
{
    Samples mapMs, cpuMs, waitMs, libCount, loaderMs, relocationMs, loadMs, relocations;
    Samples tracedMapMs, pollBlockedMs, polls; // under strace: the main thread in poll()
    std::map<QString, Samples> marks;          // ms since exec, strace'd
    QSet<QString> libs;                        // the shared objects of the last run, by file name
};

// "    12345:	  total startup time in dynamic loader: 87420 cycles" and its kin, at start-up
// (the first of each in the file). The loader writes PREFIX.PID for every process that has the
// variable: the program's is read, and all are removed.
void readLoaderStatistics(const QString& prefix, qint64 pid, double perMs, Breakdown& b)
{
    const QFileInfo base(prefix);
    QFile f(prefix + QLatin1Char('.') + QString::number(pid));
    const bool opened = f.open(QIODevice::ReadOnly);
    const QString text = opened ? QString::fromUtf8(f.readAll()) : QString();
    f.close();
    for (const QString& name :
         QDir(base.path()).entryList({base.fileName() + QStringLiteral(".*")}, QDir::Files))
        QFile::remove(base.path() + QLatin1Char('/') + name);
    if (!opened)
        return;
    auto first = [&](const char* what) {
        const QRegularExpression re(QString::fromLatin1(what) + QStringLiteral(":\\s*(\\d+)"));
        const QRegularExpressionMatch m = re.match(text);
        return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
    };
    b.loaderMs.add(first("total startup time in dynamic loader") / perMs);
    b.relocationMs.add(first("time needed for relocation") / perMs);
    b.loadMs.add(first("time needed to load objects") / perMs);
    b.relocations.add(first("number of relocations"));
}

// A line of strace -f -ttt -T: "PID SECONDS.MICROS call(args…) = R <DURATION>", or the end of
// an interrupted one, "PID SECONDS.MICROS <... call resumed>…".
struct Call
{
    QString pid;
    double ms = 0; // since the epoch
    QString name;
    QString text;
    bool resumed = false;
    double durationMs = std::nan("");
};

std::vector<Call> readTrace(const QString& path)
{
    std::vector<Call> calls;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return calls;
    static const QRegularExpression re(
        QStringLiteral("^(\\d+)\\s+(\\d+\\.\\d+)\\s+(<\\.\\.\\. )?(\\w+)(?: "
                       "resumed>|\\()(.*?)(?:<(\\d+\\.\\d+)>)?\\s*$"));
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QRegularExpressionMatch m = re.match(QString::fromUtf8(line));
        if (m.hasMatch())
            calls.push_back({m.captured(1), m.captured(2).toDouble() * 1e3, m.captured(4),
                             m.captured(5), m.capturedLength(3) > 0,
                             m.capturedLength(6) ? m.captured(6).toDouble() * 1e3 : std::nan("")});
    }
    return calls;
}

QString pathOf(const Call& c)
{
    const qsizetype a = c.text.indexOf(QLatin1Char('"'));
    const qsizetype b = a < 0 ? -1 : c.text.indexOf(QLatin1Char('"'), a + 1);
    return b < 0 ? QString() : c.text.mid(a + 1, b - a - 1);
}

bool isLibrary(const QString& path)
{
    return path.contains(QStringLiteral(".so"));
}

// What an opened file tells, the first pattern it matches; the linked libraries come before.
const std::pair<const char*, const char*> kOpened[] = {
    {"platforms/libqxcb", "Qt's X platform plugin opened"},
    {"fonts\\.conf$", "fontconfig's configuration read"},
    {"\\.(ttf|otf|ttc)$", "first font file opened"},
    {"kelvaro\\.ini$", "settings file opened"},
    {"^(?!.*\\.so).*alsa", "ALSA's configuration opened"},
    {"libasound", "ALSA's library opened"},
    {"imageformats/", "Qt's image format plugins opened"},
    {"canberra", "libcanberra (or a module of it) opened"},
    {"/sounds/", "sound theme opened"},
    {"libpulse", "libpulse opened"},
    {"\\.so", "first library loaded after start (dlopen)"},
};

// The first time (ms since exec) of each landmark between exec and the map.
std::map<QString, double> landmarks(const std::vector<Call>& calls, double mapEpochMs,
                                    const QString& serverSocket)
{
    std::map<QString, double> at;
    auto execIt = std::find_if(calls.begin(), calls.end(),
                               [](const Call& c) { return c.name == QLatin1String("execve"); });
    if (execIt == calls.end())
        return at;
    const double t0 = execIt->ms;
    auto mark = [&](const QString& what, double ms) { at.try_emplace(what, ms - t0); };
    static std::vector<std::pair<QRegularExpression, QString>> opened;
    if (opened.empty())
        for (const auto& [pattern, what] : kOpened)
            opened.emplace_back(QRegularExpression(QString::fromUtf8(pattern)),
                                QString::fromUtf8(what));
    double lastLinked = t0;
    bool linkedDone = false;
    for (auto it = execIt + 1; it != calls.end() && it->ms <= mapEpochMs; ++it) {
        const QString path = pathOf(*it);
        if (it->resumed)
            continue;
        if (it->name == QLatin1String("openat") || it->name == QLatin1String("open")) {
            if (!linkedDone) {
                if (isLibrary(path)) {
                    lastLinked = it->ms;
                    continue;
                }
                linkedDone = true;
                mark(QStringLiteral("linked libraries opened (the last of them)"), lastLinked);
            }
            if (it->text.contains(QStringLiteral(" = -1 ")))
                continue;
            for (const auto& [re, what] : opened)
                if (re.match(path).hasMatch()) {
                    mark(what, it->ms);
                    break;
                }
        } else if (it->name == QLatin1String("connect")) {
            if (it->text.contains(QStringLiteral(".X11-unix")))
                mark(QStringLiteral("X server connected"), it->ms);
            else if (it->text.contains(serverSocket))
                mark(QStringLiteral("sound server connected"), it->ms);
        } else if (it->name.startsWith(QLatin1String("clone"))) {
            mark(QStringLiteral("first thread started"), it->ms);
        }
    }
    mark(QStringLiteral("window mapped"), mapEpochMs);
    return at;
}

// The time the program's main thread (the one that exec'd) spent blocked in poll() or ppoll()
// before the map, from strace -T (the duration closes the call's line, or its resumed line),
// and how many such calls it made.
std::pair<double, int> pollBlocked(const std::vector<Call>& calls, double mapEpochMs)
{
    double ms = 0;
    int count = 0;
    for (const Call& c : calls) {
        if (c.ms > mapEpochMs)
            break;
        if (c.pid == calls.front().pid && c.name.endsWith(QLatin1String("poll")) &&
            !std::isnan(c.durationMs)) {
            ms += c.durationMs;
            ++count;
        }
    }
    return {ms, count};
}

void runOnce(Fixture& fx, const Program& p, Screen screen, double perMs, int run, bool haveStrace,
             Breakdown& b)
{
    const QProcessEnvironment& env = fx.env(screen);
    // Untraced, with the dynamic loader's statistics and the objects mapped at the map.
    QProcessEnvironment ldEnv = env;
    const QString ldPrefix =
        fx.config().work + QStringLiteral("/logs/ld-%1-%2").arg(p.key).arg(run);
    ldEnv.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("statistics"));
    ldEnv.insert(QStringLiteral("LD_DEBUG_OUTPUT"), ldPrefix);
    if (const std::optional<Start> o =
            fx.startOnce(p, {.screen = screen, .libs = true, .env = ldEnv})) {
        b.mapMs.add(o->mapMs);
        b.cpuMs.add(o->cpuMs);
        b.waitMs.add(o->mapMs - o->cpuMs);
        b.libCount.add(double(o->libs.size()));
        b.libs.clear();
        for (const QString& l : o->libs)
            b.libs.insert(QFileInfo(l).fileName());
        readLoaderStatistics(ldPrefix, o->pid, perMs, b);
    }
    sleepMs(150);
    if (!haveStrace)
        return;
    // Traced: strace starts the program, so the window is not the started process's.
    const QString trace =
        fx.config().work + QStringLiteral("/logs/strace-%1-%2").arg(p.key).arg(run);
    QFile::remove(trace);
    const Program traced = Fixture::traced(
        p, QStringLiteral("-f -ttt -T --seccomp-bpf -e "
                          "trace=execve,openat,open,connect,clone,clone3,poll,ppoll -o")
                   .split(QLatin1Char(' ')) +
               QStringList{trace});
    const std::optional<Start> t = fx.startOnce(traced, {.screen = screen, .anyPid = true});
    if (!t)
        return;
    b.tracedMapMs.add(t->mapMs);
    const double mapEpoch = t->mapEpochMs;
    const std::vector<Call> calls = readTrace(trace);
    const std::map<QString, double> at = landmarks(calls, mapEpoch, fx.serverSocket());
    const auto [blocked, polls] = pollBlocked(calls, mapEpoch);
    b.pollBlockedMs.add(blocked);
    b.polls.add(polls);
    for (const auto& [what, ms] : at)
        b.marks[what].add(ms);
    sleepMs(150);
}

// The figures of every run, in the order of the table: the row's text, the JSON's key, the
// decimals, and whether strace measured it.
struct Figure
{
    const char* row;
    const char* key;
    Samples Breakdown::*samples;
    int decimals;
    bool traced;
};
const Figure kFigures[] = {
    {"exec → window mapped, untraced (ms)", "map_ms", &Breakdown::mapMs, 1, false},
    {" of it: CPU time of all its threads (ms)", "cpu_to_map_ms", &Breakdown::cpuMs, 1, false},
    {" of it: not on a CPU (waiting for one, for a reply or the disk; ms)", "waiting_to_map_ms",
     &Breakdown::waitMs, 1, false},
    {"dynamic loader at start: total (ms, LD_DEBUG=statistics)", "loader_total_ms",
     &Breakdown::loaderMs, 2, false},
    {" of it: loading the linked objects (ms)", "loader_load_objects_ms", &Breakdown::loadMs, 2,
     false},
    {" of it: relocation (ms)", "loader_relocation_ms", &Breakdown::relocationMs, 2, false},
    {" relocations at start (count)", "relocations", &Breakdown::relocations, 0, false},
    {"shared objects mapped when the window maps (count)", "shared_objects_at_map",
     &Breakdown::libCount, 0, false},
    {"exec → window mapped under strace (ms)", "traced_map_ms", &Breakdown::tracedMapMs, 1, true},
    {" of it: the main thread blocked in poll() (ms)", "traced_main_thread_in_poll_ms",
     &Breakdown::pollBlockedMs, 1, true},
    {" poll() calls of the main thread before the map (count)", "traced_main_thread_polls",
     &Breakdown::polls, 0, true},
};

QJsonObject breakdownJson(const Breakdown& b)
{
    QJsonObject o;
    for (const Figure& f : kFigures)
        o[QLatin1String(f.key)] = (b.*f.samples).json(f.decimals ? 3 : 0);
    QJsonObject marks;
    for (const auto& [what, s] : b.marks)
        marks[what] = s.json();
    o[QStringLiteral("landmarks_ms_since_exec_traced")] = marks;
    QStringList libs(b.libs.begin(), b.libs.end());
    libs.sort();
    o[QStringLiteral("shared_objects")] = QJsonArray::fromStringList(libs);
    return o;
}

} // namespace

void measureStartupBreakdown(Fixture& fx, Report& report)
{
    const int runs = fx.config().breakdownRuns;
    say(QStringLiteral("== start-up breakdown (%1 runs each)").arg(runs));
    const bool haveStrace = !QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty();
    if (!haveStrace)
        report.note(QStringLiteral("start-up breakdown: strace is not installed, so no timeline"));
    const double perMs = cyclesPerMs();
    const Screen screen = fx.haveBareDisplay() ? Screen::Bare : Screen::WithWm;
    const QList<Program> progs{fx.kelvaro(), fx.pollingQt(), fx.bareQt()};
    std::map<QString, Breakdown> b;
    fx.warmUp(progs, screen); // caches warm
    interleave(runs, progs.size(), [&](qsizetype i, int r) {
        runOnce(fx, progs[i], screen, perMs, r, haveStrace && progs[i].key != kBareQt,
                b[progs[i].key]);
    });

    QJsonObject fig;
    fig[QStringLiteral("display")] =
        fx.haveBareDisplay() ? QStringLiteral("Xvfb alone") : QStringLiteral("with openbox");
    fig[QStringLiteral("tsc_cycles_per_ms")] = perMs;
    for (const Program& p : progs)
        fig[p.key] = breakdownJson(b[p.key]);

    Breakdown &k = b[kKelvaro], &q = b[kPollingQt];
    // "Kelvaro | poller | difference" of the medians.
    QList<QStringList> rows;
    for (const Figure& f : kFigures) {
        const double km = (k.*f.samples).median(), qm = (q.*f.samples).median();
        if (haveStrace || !f.traced)
            rows << QStringList{QString::fromUtf8(f.row), fmt(km, f.decimals), fmt(qm, f.decimals),
                                fmt(km - qm, f.decimals)};
    }
    if (haveStrace) {
        // Each program's landmarks in the order they come: the median time since exec, and the
        // time since the landmark before it.
        auto ordered = [](const Breakdown& x) {
            std::vector<std::pair<double, QString>> v;
            for (const auto& [what, s] : x.marks)
                v.push_back({s.median(), what});
            std::sort(v.begin(), v.end());
            std::map<QString, QString> cells;
            for (size_t i = 0; i < v.size(); ++i)
                cells[v[i].second] =
                    QStringLiteral("%1 (+%2)")
                        .arg(fmt(v[i].first), fmt(v[i].first - (i ? v[i - 1].first : 0)));
            return std::pair{v, cells};
        };
        // Kelvaro's, each with the poller's when it has one, then those of the poller's alone.
        auto [order, kCells] = ordered(k);
        const auto [qOrder, qCells] = ordered(q);
        for (const auto& m : qOrder)
            if (!k.marks.count(m.second))
                order.push_back(m);
        std::sort(order.begin(), order.end());
        for (const auto& [ms, what] : order) {
            const Samples &ks = k.marks[what], &qs = q.marks[what];
            rows << QStringList{QStringLiteral(" strace: at ") + what +
                                    QStringLiteral(" (ms since exec, + since the one before)"),
                                ks.empty() ? QStringLiteral("–") : kCells[what],
                                qs.empty() ? QStringLiteral("–") : qCells.at(what),
                                ks.empty() || qs.empty() ? QString()
                                                         : fmt(ks.median() - qs.median())};
        }
    }
    QStringList extra, fewer;
    for (const QString& l : k.libs)
        if (!q.libs.contains(l))
            extra << l;
    for (const QString& l : q.libs)
        if (!k.libs.contains(l))
            fewer << l;
    extra.sort();
    fewer.sort();
    rows << QStringList{QStringLiteral("shared objects Kelvaro has at the map that the poller has "
                                       "not (%1)")
                            .arg(extra.size()),
                        extra.join(QStringLiteral(", ")), QString(), QString()};
    if (!fewer.isEmpty())
        rows << QStringList{
            QStringLiteral("shared objects the poller has that Kelvaro has not (%1)")
                .arg(fewer.size()),
            fewer.join(QStringLiteral(", ")), QString(), QString()};
    QJsonObject diff;
    diff[QStringLiteral("kelvaro_not_poller")] = QJsonArray::fromStringList(extra);
    diff[QStringLiteral("poller_not_kelvaro")] = QJsonArray::fromStringList(fewer);
    fig[QStringLiteral("shared_objects_difference")] = diff;
    fig[QStringLiteral("bare_qt_shared_objects_at_map")] = b[kBareQt].libCount.median();
    report.figures(QStringLiteral("startup_breakdown"), fig);
    report.section(QStringLiteral("Start-up breakdown (%1, median of %2 runs; strace stops the "
                                  "program at each open, connect, clone and poll, so its times run "
                                  "longer; bare Qt has %3 shared objects at the map):")
                       .arg(fx.haveBareDisplay() ? QStringLiteral("Xvfb alone")
                                                 : QStringLiteral("under openbox"))
                       .arg(runs)
                       .arg(fmt(b[kBareQt].libCount.median(), 0)),
                   {QStringLiteral("phase"), QStringLiteral("Kelvaro"),
                    QStringLiteral("Qt that polls"), QStringLiteral("Kelvaro less the poller")},
                   rows);
}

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

#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

using namespace Qt::StringLiterals;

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
// (the first of each in the file), from the file the loader wrote for pid: it writes PREFIX.PID
// for every process that has the variable.
void readLoaderStatistics(const QString& prefix, qint64 pid, double perMs, Breakdown& b)
{
    QFile f(prefix + QLatin1Char('.') + QString::number(pid));
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromUtf8(f.readAll());
    auto first = [&](const char* what) {
        const QRegularExpression re(QString::fromLatin1(what) + u":\\s*(\\d+)"_s);
        const QRegularExpressionMatch m = re.match(text);
        return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
    };
    b.loaderMs.add(first("total startup time in dynamic loader") / perMs);
    b.relocationMs.add(first("time needed for relocation") / perMs);
    b.loadMs.add(first("time needed to load objects") / perMs);
    b.relocations.add(first("number of relocations"));
}

// What a call tells, the first entry it matches: the call's name begins with the first, and the
// second is found in the file it opens or in the address it connects to (server: the sound
// server's socket). The linked libraries come before.
const std::tuple<const char*, const char*, const char*> kLandmarks[] = {
    {"open", "platforms/libqxcb", "Qt's X platform plugin opened"},
    {"open", "fonts\\.conf$", "fontconfig's configuration read"},
    {"open", "\\.(ttf|otf|ttc)$", "first font file opened"},
    {"open", "kelvaro\\.ini$", "settings file opened"},
    {"open", "^(?!.*\\.so).*alsa", "ALSA's configuration opened"},
    {"open", "libasound", "ALSA's library opened"},
    {"open", "imageformats/", "Qt's image format plugins opened"},
    {"open", "canberra", "libcanberra (or a module of it) opened"},
    {"open", "/sounds/", "sound theme opened"},
    {"open", "libpulse", "libpulse opened"},
    {"open", "\\.so", "first library loaded after start (dlopen)"},
    {"connect", "\\.X11-unix", "X server connected"},
    {"connect", "server", "sound server connected"},
    {"clone", "", "first thread started"},
};

// One start as strace -f -ttt -T saw it up to the window's map: the first time (ms since exec)
// of each landmark, and the time the main thread (the one that exec'd) spent blocked in poll()
// or ppoll(), from the duration that closes the call's line (or its resumed line), with the
// number of such calls.
struct Timeline
{
    std::map<QString, double> marks;
    double pollMs = 0;
    int polls = 0;
};

Timeline readTrace(const QString& path, double mapEpochMs, const QString& serverSocket)
{
    // "PID SECONDS.MICROS call(args…) = R <DURATION>", or the end of an interrupted call,
    // "PID SECONDS.MICROS <... call resumed>…".
    static const QRegularExpression re(u"^(\\d+)\\s+(\\d+\\.\\d+)\\s+(<\\.\\.\\. )?(\\w+)(?: "
                                       "resumed>|\\()(.*?)(?:<(\\d+\\.\\d+)>)?\\s*$"_s);
    std::vector<std::tuple<QLatin1String, QRegularExpression, QString>> landmarks;
    for (const auto& [call, pattern, what] : kLandmarks)
        landmarks.emplace_back(QLatin1String(call),
                               QRegularExpression(qstrcmp(pattern, "server")
                                                      ? QString::fromUtf8(pattern)
                                                      : QRegularExpression::escape(serverSocket)),
                               QString::fromUtf8(what));
    Timeline t;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return t;
    QString mainPid;
    double t0 = std::nan(""), lastLinked = 0;
    bool linkedDone = false;
    auto mark = [&](const QString& what, double ms) { t.marks.try_emplace(what, ms - t0); };
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QRegularExpressionMatch m = re.match(QString::fromUtf8(line));
        if (!m.hasMatch())
            continue;
        const double ms = m.captured(2).toDouble() * 1e3;
        const QString name = m.captured(4), text = m.captured(5);
        if (ms > mapEpochMs)
            break;
        if (mainPid.isEmpty())
            mainPid = m.captured(1);
        if (m.captured(1) == mainPid && name.endsWith(QLatin1String("poll")) &&
            m.capturedLength(6)) {
            t.pollMs += m.captured(6).toDouble() * 1e3;
            ++t.polls;
        }
        if (std::isnan(t0)) {
            if (name == QLatin1String("execve"))
                t0 = lastLinked = ms;
            continue;
        }
        if (m.capturedLength(3)) // a resumed call: its start was the landmark
            continue;
        const bool opens = name == QLatin1String("openat") || name == QLatin1String("open");
        const QString file = text.section(QLatin1Char('"'), 1, 1);
        if (opens && !linkedDone) {
            if (file.contains(QLatin1String(".so"))) {
                lastLinked = ms;
                continue;
            }
            linkedDone = true;
            mark(u"linked libraries opened (the last of them)"_s, lastLinked);
        }
        if (opens && text.contains(QLatin1String(" = -1 ")))
            continue;
        for (const auto& [call, pattern, what] : landmarks)
            if (name.startsWith(call) && pattern.match(opens ? file : text).hasMatch()) {
                mark(what, ms);
                break;
            }
    }
    if (!std::isnan(t0))
        mark(u"window mapped"_s, mapEpochMs);
    return t;
}

void runOnce(Fixture& fx, const Program& p, Screen screen, double perMs, int run, bool traced,
             Breakdown& b)
{
    const QString logs = fx.config().work + u"/logs/"_s;
    // Untraced, with the dynamic loader's statistics and the objects mapped at the map.
    const QString ldDir = logs + u"ld-%1-%2"_s.arg(p.key).arg(run);
    QDir().mkpath(ldDir);
    QProcessEnvironment ldEnv = fx.env(screen);
    ldEnv.insert(u"LD_DEBUG"_s, u"statistics"_s);
    ldEnv.insert(u"LD_DEBUG_OUTPUT"_s, ldDir + u"/ld"_s);
    if (std::unique_ptr<Running> r = fx.launch(p, ldEnv, screen)) {
        b.mapMs.add(r->mapMs);
        b.cpuMs.add(r->cpuMs);
        b.waitMs.add(r->mapMs - r->cpuMs);
        const QStringList libs = sharedObjectsOf(r->windowPid);
        b.libCount.add(double(libs.size()));
        b.libs.clear();
        for (const QString& l : libs)
            b.libs.insert(QFileInfo(l).fileName());
        const qint64 pid = r->windowPid;
        r.reset();
        readLoaderStatistics(ldDir + u"/ld"_s, pid, perMs, b);
    }
    QDir(ldDir).removeRecursively();
    sleepMs(150);
    if (!traced)
        return;
    // Traced: strace starts the program, so the window is not the started process's.
    const QString trace = logs + u"strace-%1-%2"_s.arg(p.key).arg(run);
    QFile::remove(trace);
    const Program tracedProgram = Fixture::traced(
        p, u"-f -ttt -T --seccomp-bpf -e "
           "trace=execve,openat,open,connect,clone,clone3,poll,ppoll -o"_s.split(QLatin1Char(' ')) +
               QStringList{trace});
    std::unique_ptr<Running> r = fx.launch(tracedProgram, fx.env(screen), screen, true);
    if (!r)
        return;
    b.tracedMapMs.add(r->mapMs);
    const double mapEpochMs = r->mapEpochMs;
    r.reset(); // the trace complete
    const Timeline t = readTrace(trace, mapEpochMs, fx.serverSocket());
    b.pollBlockedMs.add(t.pollMs);
    b.polls.add(t.polls);
    for (const auto& [what, ms] : t.marks)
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
    o[u"landmarks_ms_since_exec_traced"_s] = marks;
    QStringList libs = b.libs.values();
    libs.sort();
    o[u"shared_objects"_s] = QJsonArray::fromStringList(libs);
    return o;
}

// Each landmark of a program in the order they come, by their medians, and its cell: the median
// time since exec, and the time since the landmark before it.
std::pair<std::set<std::pair<double, QString>>, std::map<QString, QString>>
timeline(const Breakdown& b)
{
    std::set<std::pair<double, QString>> order;
    for (const auto& [what, s] : b.marks)
        order.emplace(s.median(), what);
    std::map<QString, QString> cells;
    double before = 0;
    for (const auto& [ms, what] : order) {
        cells[what] = u"%1 (+%2)"_s.arg(fmt(ms), fmt(ms - before));
        before = ms;
    }
    return {order, cells};
}

} // namespace

void measureStartupBreakdown(Fixture& fx, Report& report)
{
    const int runs = fx.config().breakdownRuns;
    say(u"== start-up breakdown (%1 runs each)"_s.arg(runs));
    const bool haveStrace = !QStandardPaths::findExecutable(u"strace"_s).isEmpty();
    if (!haveStrace)
        report.note(u"start-up breakdown: strace is not installed, so no timeline"_s);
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
    fig[u"display"_s] = fx.haveBareDisplay() ? u"Xvfb alone"_s : u"with openbox"_s;
    fig[u"tsc_cycles_per_ms"_s] = perMs;
    for (const Program& p : progs)
        fig[p.key] = breakdownJson(b[p.key]);

    const Breakdown &k = b[kKelvaro], &q = b[kPollingQt];
    // "Kelvaro | poller | difference" of the medians.
    QList<QStringList> rows;
    for (const Figure& f : kFigures) {
        const double km = (k.*f.samples).median(), qm = (q.*f.samples).median();
        if (haveStrace || !f.traced)
            rows << QStringList{QString::fromUtf8(f.row), fmt(km, f.decimals), fmt(qm, f.decimals),
                                fmt(km - qm, f.decimals)};
    }
    if (haveStrace) {
        // Kelvaro's landmarks at their times, and the poller's own at its, in one order.
        auto [order, kCells] = timeline(k);
        const auto [qOrder, qCells] = timeline(q);
        for (const auto& m : qOrder)
            if (!kCells.count(m.second))
                order.insert(m);
        for (const auto& [ms, what] : order) {
            const bool inK = kCells.count(what), inQ = qCells.count(what);
            rows << QStringList{
                u" strace: at "_s + what + u" (ms since exec, + since the one before)"_s,
                inK ? kCells[what] : u"–"_s, inQ ? qCells.at(what) : u"–"_s,
                inK && inQ ? fmt(k.marks.at(what).median() - q.marks.at(what).median())
                           : QString()};
        }
    }
    QStringList extra = (k.libs - q.libs).values(), fewer = (q.libs - k.libs).values();
    extra.sort();
    fewer.sort();
    rows << QStringList{u"shared objects Kelvaro has at the map that the poller has "
                        "not (%1)"_s.arg(extra.size()),
                        extra.join(u", "_s), QString(), QString()};
    if (!fewer.isEmpty())
        rows << QStringList{
            u"shared objects the poller has that Kelvaro has not (%1)"_s.arg(fewer.size()),
            fewer.join(u", "_s), QString(), QString()};
    report.figures(u"startup_breakdown"_s, fig);
    report.section(u"Start-up breakdown (%1, median of %2 runs; strace stops the "
                   "program at each open, connect, clone and poll, so its times run "
                   "longer; bare Qt has %3 shared objects at the map):"_s
                       .arg(fx.haveBareDisplay() ? u"Xvfb alone"_s : u"under openbox"_s)
                       .arg(runs)
                       .arg(fmt(b[kBareQt].libCount.median(), 0)),
                   {u"phase"_s, u"Kelvaro"_s, u"Qt that polls"_s, u"Kelvaro less the poller"_s},
                   rows);
}

// SPDX-License-Identifier: GPL-3.0-or-later

#include "Fixture.h"

#include "Report.h"

#include "support/SinkLevels.h"
#include "support/TestProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <chrono>
#include <limits>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Nothing is started here: prepare() must succeed before any launch, since the window watches stay
// null until it runs. FHome's XXXXXX is a QTemporaryDir template, so each run of the bench gets a
// fresh home folder.
Fixture::Fixture(const Config& cfg, Report& report)
    : FCfg(cfg), FReport(report), FServer(TestSoundServer::Kind::PulseAudio),
      FHome(QDir::tempPath() + u"/kelvaro-bench-XXXXXX"_s)
{
}

// The order matters. The server comes first because its client environment is the base of both
// displays' environments, and the watches need their displays already running.
bool Fixture::prepare()
{
    QDir().mkpath(FCfg.work + u"/logs"_s);
    // If the display fails, the server is never started, and both error strings are joined into
    // one message.
    if (!FDisplay.start(true) || !FServer.start()) {
        say(FDisplay.errorString() + FServer.errorString());
        return false;
    }
    // What every measured program runs in: the private server, a home of its own.
    QProcessEnvironment base = FServer.clientEnvironment();
    for (const char* var :
         {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"}) {
        // Each variable gets a folder named after it in lower case. For example, XDG_CONFIG_HOME
        // becomes <home>/xdg_config_home and HOME becomes <home>/home.
        const QString dir = FHome.filePath(QString::fromLatin1(var).toLower());
        QDir().mkpath(dir);
        base.insert(QString::fromLatin1(var), dir);
    }
    FEnv = FDisplay.environment(base);
    FWatch = std::make_unique<WindowWatch>(FDisplay.display());
    // The display without a window manager: start-up without the window manager's share.
    if (FBareDisplay.start(false)) {
        FBareEnv = FBareDisplay.environment(base);
        FBareWatch = std::make_unique<WindowWatch>(FBareDisplay.display());
    } else {
        FReport.note(u"the display without a window manager did not start: "_s +
                     FBareDisplay.errorString());
    }
    // Kelvaro runs from a copy, so that its settings file is the bench's own and never the one
    // beside build/kelvaro.
    FAppDir = FCfg.work + u"/app"_s;
    // The previous run's copy is removed first, so settings saved by an earlier bench never reach
    // this one.
    QDir(FAppDir).removeRecursively();
    QDir().mkpath(FAppDir);
    if (!copyKelvaroInto(FCfg.kelvaro, FAppDir)) {
        say(u"cannot copy "_s + FCfg.kelvaro);
        return false;
    }
    // The second window is looked up only when the watch's connection is open. An empty name means
    // either step failed.
    FOtherWindow = FWatch->isOpen() ? FWatch->otherWindow() : QString();
    if (FOtherWindow.isEmpty()) {
        say(u"the second window did not show"_s);
        return false;
    }
    // A missing pavucontrol does not fail the preparation. windowPrograms() then leaves it out.
    if (FCfg.pavucontrol.isEmpty())
        FReport.note(FCfg.pavucontrolNote.isEmpty()
                         ? u"pavucontrol is not installed: its rows are left out"_s
                         : FCfg.pavucontrolNote);
    return true;
}

// For example, tool("kelvaro_ref_qt") gives <folder of the bench binary>/kelvaro_ref_qt.
QString Fixture::tool(const char* name) const
{
    // The references and tools are built beside the harness.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

Program Fixture::traced(const Program& p, const QStringList& straceOptions)
{
    // key, label and title are kept from p. For example, path /a/kelvaro with args {-x} and
    // options {-f} becomes strace -f -- /a/kelvaro -x.
    Program t = p;
    t.path = u"strace"_s;
    t.args = straceOptions + QStringList{u"--"_s, p.path} + p.args;
    return t;
}

QList<Program> Fixture::windowPrograms() const
{
    QList<Program> list{bareQt(), kelvaro(), pollingQt()};
    if (!FCfg.pavucontrol.isEmpty())
        list.append(pavucontrol());
    return list;
}

std::optional<Start> Fixture::startOnce(const Program& p, const StartHow& how)
{
    const std::unique_ptr<Running> r = launch(p, env(how.screen), how.screen);
    if (!r)
        return std::nullopt;
    // The memory figures stay NaN when settleMs is negative, which is the default of -1.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Start start{r->mapMs, r->cpuMs, nan, nan};
    if (how.settleMs >= 0) {
        sleepMs(how.settleMs);
        // A program that dies during the settle time gives no figures at all, rather than memory
        // read from a dead pid.
        if (!r->alive()) {
            FReport.note(p.label + u" ended after its window showed"_s);
            return std::nullopt;
        }
        std::tie(start.rssKb, start.pssKb) = memoryOf(r->pid);
    }
    return start;
}

void Fixture::warmUp(const QList<Program>& programs, Screen screen)
{
    // The results are dropped. A program that fails is still noted by launch().
    for (const Program& p : programs)
        startOnce(p, {.screen = screen});
}

std::unique_ptr<Running> Fixture::launch(const Program& p, const QProcessEnvironment& env,
                                         Screen screen, bool anyPid)
{
    WindowWatch& watch = screen == Screen::Bare ? *FBareWatch : *FWatch;
    // Map events are watched only for the span of this one start. t0 is taken before the child
    // starts, so the map time includes exec and library loading.
    watch.watchMaps(true);
    const double t0 = monotonicMs();
    std::unique_ptr<Running> r = startChild(p, env);
    QString why;
    // anyPid lets a window from another pid count, as with a program under strace.
    if (r && !watch.waitForWindow(*r, p.title, anyPid, t0, why)) {
        FReport.note(p.label + u" did not show its window: "_s + why);
        r.reset();
    }
    watch.watchMaps(false);
    return r;
}

std::unique_ptr<Running> Fixture::launchInBackground(const Program& p,
                                                     const QProcessEnvironment& env, bool anyPid)
{
    std::unique_ptr<Running> r = launch(p, env, Screen::WithWm, anyPid);
    if (r) {
        activate(r->window);
        // The 300 ms gives the activation time to take effect before focus moves away, so the
        // program sees a real switch away.
        sleepMs(300);
        activateOther();
    }
    return r;
}

std::unique_ptr<Running> Fixture::startChild(const Program& p, const QProcessEnvironment& env)
{
    auto r = std::make_unique<Running>();
    QString why;
    r->process.reset(startTestProcess(p.path, p.args, env, log(p.key), why));
    if (!r->process) {
        FReport.note(p.label + u" did not start: "_s + why);
        return nullptr;
    }
    // Both pids start as the started process's own. Logs go to <work>/logs/<key>.log.
    r->pid = r->windowPid = r->process->processId();
    return r;
}

bool Fixture::xdotool(const QStringList& args)
{
    if (FDisplay.run(u"xdotool"_s, args).isNull()) {
        FReport.note(u"xdotool failed: "_s + args.join(QLatin1Char(' ')));
        return false;
    }
    return true;
}

bool Fixture::activate(const QString& window)
{
    return xdotool({u"windowactivate"_s, u"--sync"_s, window});
}

bool Fixture::pollingStarted(qint64 pid) const
{
    const CpuUse a = cpuOf(pid);
    // This blocks the caller for one second. The threshold of 8 allows some slack under the
    // roughly ten wake-ups a second that polling shows.
    sleepMs(1000);
    const CpuUse b = cpuOf(pid);
    return b.slices - a.slices >= 8;
}

CpuWindow Fixture::cpuWhile(qint64 program, const std::function<void()>& during) const
{
    const qint64 server = FServer.serverPid();
    // With program 0, a default CpuUse is used on both sides, so programNs comes out as 0.
    const CpuUse p0 = program ? cpuOf(program) : CpuUse(), s0 = cpuOf(server);
    const double t0 = monotonicMs();
    during();
    const CpuUse p1 = program ? cpuOf(program) : CpuUse(), s1 = cpuOf(server);
    // Seconds come from monotonic milliseconds. For example, a 1500 ms window gives 1.5.
    return {(monotonicMs() - t0) / 1e3, double(p1.ns - p0.ns), double(s1.ns - s0.ns)};
}

double Fixture::pactlLoop(int windowMs, const QProcessEnvironment& env, const QStringList& via,
                          int* turns)
{
    // The pactl runs are this process's only children that end meanwhile: their CPU time is
    // what RUSAGE_CHILDREN gains.
    auto childrenNs = [] {
        rusage ru{};
        ::getrusage(RUSAGE_CHILDREN, &ru);
        // For example, 1 s and 250000 µs give 1.25e9 ns.
        auto ns = [](timeval tv) { return tv.tv_sec * 1e9 + tv.tv_usec * 1e3; };
        return ns(ru.ru_utime) + ns(ru.ru_stime);
    };
    const double children0 = childrenNs();
    const CpuUse self0 = cpuOf(::getpid());
    const double until = monotonicMs() + windowMs;
    // next advances by a fixed 100 ms, so lateness does not build up. A turn longer than 100 ms
    // makes sleep_until return at once. For example, windowMs 1500 gives about 15 turns and 30
    // pactl runs.
    auto next = std::chrono::steady_clock::now();
    int n = 0;
    while (monotonicMs() < until) {
        for (const char* what : {"get-sink-volume", "get-sink-mute"}) {
            // Started as a script starts it: a child modifier (the tests' tie to their parent)
            // makes Qt fork, and the copy of this process would count as pactl's time.
            QProcess pactl;
            pactl.setProcessEnvironment(env);
            pactl.setStandardOutputFile(QProcess::nullDevice());
            // Without via, takeFirst() yields "pactl". With via {"strace", "-f"}, strace is
            // started with -f pactl get-sink-volume @DEFAULT_SINK@.
            QStringList args =
                via + QStringList{u"pactl"_s, QLatin1String(what), u"@DEFAULT_SINK@"_s};
            pactl.start(args.takeFirst(), args);
            // A pactl still running after 5 s is ended, so one hang cannot stall the loop.
            if (!pactl.waitForFinished(5000))
                endTestProcess(&pactl);
        }
        ++n;
        next += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(next);
    }
    if (turns)
        *turns = n;
    // This is the CPU time of the waited-for pactl runs plus this process's own time spent driving
    // them.
    return childrenNs() - children0 + double(cpuOf(::getpid()).ns - self0.ns);
}

void Fixture::pactl(const QStringList& args)
{
    if (FServer.pactl(args).isNull())
        FReport.note(u"pactl failed: "_s + args.join(QLatin1Char(' ')));
}

long Fixture::sinkVolume() const
{
    return ::sinkVolume(FServer);
}

void interleave(int rounds, qsizetype jobs, const std::function<void(qsizetype, int)>& run)
{
    for (int r = 0; r < rounds; ++r) {
        // For example, with 5 jobs, round 0 runs 0,1,2,3,4, round 1 runs 1,2,3,4,0, and round 2
        // runs 2,3,4,0,1.
        for (qsizetype j = 0; j < jobs; ++j)
            run((r + j) % jobs, r);
        say(u"  round %1/%2"_s.arg(r + 1).arg(rounds));
    }
}

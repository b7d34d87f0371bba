// SPDX-License-Identifier: GPL-3.0-or-later

#include "Fixture.h"

#include "Report.h"

#include <QDir>
#include <QFile>

#include <limits>

namespace {

double valueOr(const ToolOutput& o, const QString& key, double missing)
{
    return o.contains(key) ? o.value(key).toDouble() : missing;
}

} // namespace

Fixture::Fixture(const Config& cfg, Report& report)
    : FCfg(cfg), FReport(report), FEnv(QProcessEnvironment::systemEnvironment())
{
    FEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    FEnv.remove(QStringLiteral("WAYLAND_DISPLAY"));
    FBareEnv = FEnv;
    if (!cfg.bareDisplay.isEmpty())
        FBareEnv.insert(QStringLiteral("DISPLAY"), cfg.bareDisplay);
}

bool Fixture::prepare()
{
    QDir().mkpath(FCfg.work + QStringLiteral("/logs"));
    // Kelvaro runs from a copy, so that its settings file is the bench's own and never the one
    // beside build/kelvaro.
    FAppDir = FCfg.work + QStringLiteral("/app");
    QDir(FAppDir).removeRecursively();
    QDir().mkpath(FAppDir);
    if (!QFile::copy(FCfg.kelvaro, FAppDir + QStringLiteral("/kelvaro"))) {
        say(QStringLiteral("cannot copy ") + FCfg.kelvaro);
        return false;
    }
    if (!FOther.start(tool("kelvaro_bench_xwin"), {}, FEnv, log(QStringLiteral("xwin")))) {
        say(FOther.error());
        return false;
    }
    const QString line = FOther.readLine(10000);
    if (!line.startsWith(QStringLiteral("window="))) {
        say(QStringLiteral("the second window did not show"));
        return false;
    }
    FOtherWindow = line.mid(7);
    if (FCfg.pavucontrol.isEmpty())
        FReport.note(FCfg.pavucontrolNote.isEmpty()
                         ? QStringLiteral("pavucontrol is not installed: its rows are left out")
                         : FCfg.pavucontrolNote);
    return true;
}

QString Fixture::tool(const char* name) const
{
    return FCfg.tools + QLatin1Char('/') + QLatin1String(name);
}

QString Fixture::log(const QString& name) const
{
    return FCfg.work + QStringLiteral("/logs/") + name + QStringLiteral(".log");
}

Program Fixture::kelvaro() const
{
    return {ProgramKey::kKelvaro,
            QStringLiteral("Kelvaro"),
            FAppDir + QStringLiteral("/kelvaro"),
            {},
            {}};
}

Program Fixture::bareQt() const
{
    return {ProgramKey::kBareQt, QStringLiteral("bare Qt"), tool("kelvaro_ref_qt"), {}, {}};
}

Program Fixture::pollingQt() const
{
    return {ProgramKey::kPollingQt,
            QStringLiteral("Qt that polls"),
            tool("kelvaro_ref_qtpoll"),
            {},
            {}};
}

Program Fixture::timerQt() const
{
    return {ProgramKey::kTimerQt,
            QStringLiteral("Qt timer that sends nothing"),
            tool("kelvaro_ref_qtidle"),
            {},
            {}};
}

Program Fixture::pavucontrol() const
{
    return {ProgramKey::kPavucontrol,
            QStringLiteral("pavucontrol"),
            FCfg.pavucontrol,
            {},
            FCfg.pavucontrolTitle};
}

QList<Program> Fixture::windowPrograms() const
{
    QList<Program> list{bareQt(), kelvaro(), pollingQt()};
    if (!FCfg.pavucontrol.isEmpty())
        list.append(pavucontrol());
    return list;
}

ToolOutput Fixture::watchOnce(const Program& p, const QStringList& watcherArgs,
                              const QProcessEnvironment& env)
{
    QStringList args{QStringLiteral("--log"), log(p.key), QStringLiteral("--timeout"),
                     QStringLiteral("20000")};
    if (!p.title.isEmpty())
        args << QStringLiteral("--title") << p.title;
    args << watcherArgs << QStringLiteral("--") << p.path << p.args;
    QString error;
    const ToolOutput o = runTool(tool("kelvaro_bench_xwatch"), args, env, 40000, &error);
    if (!o.contains(QStringLiteral("map_ms")))
        FReport.note(p.label + QStringLiteral(" did not start: ") + error);
    return o;
}

std::optional<Start> Fixture::startOnce(const Program& p, int settleMs,
                                        const QProcessEnvironment* env)
{
    QStringList args;
    if (settleMs >= 0)
        args << QStringLiteral("--settle") << QString::number(settleMs);
    const ToolOutput o = watchOnce(p, args, env ? *env : FEnv);
    if (!o.contains(QStringLiteral("map_ms")))
        return std::nullopt;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return Start{
        valueOr(o, QStringLiteral("map_ms"), nan), valueOr(o, QStringLiteral("cpu_ms"), nan),
        valueOr(o, QStringLiteral("rss_kb"), nan), valueOr(o, QStringLiteral("pss_kb"), nan)};
}

void Fixture::warmUp(const QList<Program>& programs)
{
    for (const Program& p : programs)
        startOnce(p);
}

std::unique_ptr<Running> Fixture::launch(const Program& p, const QProcessEnvironment& env)
{
    auto r = std::make_unique<Running>();
    r->watcher = std::make_unique<Child>();
    QStringList args{QStringLiteral("--keep"), QStringLiteral("--log"), log(p.key)};
    if (!p.title.isEmpty())
        args << QStringLiteral("--title") << p.title;
    args << QStringLiteral("--") << p.path << p.args;
    if (!r->watcher->start(tool("kelvaro_bench_xwatch"), args, env)) {
        FReport.note(r->watcher->error());
        return nullptr;
    }
    for (;;) {
        const QString line = r->watcher->readLine(25000);
        if (line.isNull()) {
            FReport.note(p.label + QStringLiteral(" did not show its window"));
            return nullptr;
        }
        if (line.startsWith(QStringLiteral("pid=")))
            r->pid = line.mid(4).toLongLong();
        else if (line.startsWith(QStringLiteral("window=")))
            r->window = line.mid(7);
        else if (line.startsWith(QStringLiteral("map_ms=")))
            r->mapMs = line.mid(7).toDouble();
        else if (line == QLatin1String("ready"))
            break;
    }
    return r;
}

std::unique_ptr<Running> Fixture::launchInBackground(const Program& p,
                                                     const QProcessEnvironment& env)
{
    std::unique_ptr<Running> r = launch(p, env);
    if (r) {
        activate(r->window);
        sleepMs(300);
        activateOther();
    }
    return r;
}

bool Fixture::activate(const QString& window)
{
    QString error;
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}, FEnv, 5000,
            &error);
    if (!error.isEmpty()) {
        FReport.note(QStringLiteral("could not activate a window: ") + error);
        return false;
    }
    return true;
}

bool Fixture::pollingStarted(qint64 pid) const
{
    const CpuUse a = cpuOf(pid);
    sleepMs(1000);
    const CpuUse b = cpuOf(pid);
    return b.slices - a.slices >= 8;
}

CpuWindow Fixture::cpuWhile(qint64 program, const std::function<void()>& during) const
{
    const CpuUse p0 = program ? cpuOf(program) : CpuUse(), s0 = cpuOf(FCfg.serverPid);
    const double t0 = monotonicMs();
    during();
    const CpuUse p1 = program ? cpuOf(program) : CpuUse(), s1 = cpuOf(FCfg.serverPid);
    return {(monotonicMs() - t0) / 1e3, double(p1.ns - p0.ns), double(s1.ns - s0.ns)};
}

void Fixture::pactl(const QStringList& args)
{
    QString error;
    runTool(QStringLiteral("pactl"), args, FEnv, 5000, &error);
    if (!error.isEmpty())
        FReport.note(error);
}

QList<qsizetype> rotation(qsizetype count, int round)
{
    QList<qsizetype> order;
    for (qsizetype j = 0; j < count; ++j)
        order.append((round + j) % count);
    return order;
}

void addValues(Samples& to, const ToolOutput& out, const QString& key)
{
    for (const QString& v : valuesOf(out, key))
        to.add(v.toDouble());
}

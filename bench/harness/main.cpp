// The benchmark harness. scripts/bench starts the virtual display, the window manager and the
// private sound server, then runs this with their details; it measures Kelvaro and the
// references side by side, prints the table and writes the figures as JSON.
//
// Every figure is a ratio against a reference measured in the same run, with the runs of the
// programs interleaved (or, for CPU time, in alternating rounds), since the machine is shared.

#include "Runner.h"
#include "Stats.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTextStream>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

double monotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

void say(const QString& text)
{
    out() << text << Qt::endl;
}

QString fmt(double v, int decimals = 1)
{
    if (std::isnan(v))
        return QStringLiteral("–");
    return QString::number(v, 'f', decimals);
}

// "median (min–max)"
QString spread(const Samples& s, int decimals = 1)
{
    if (s.empty())
        return QStringLiteral("–");
    return QStringLiteral("%1 (%2–%3)")
        .arg(fmt(s.median(), decimals), fmt(s.min(), decimals), fmt(s.max(), decimals));
}

struct Program
{
    QString key;   // in the JSON
    QString label; // in the table
    QString path;
    QStringList args;
};

struct Config
{
    QString tools;
    QString kelvaro;
    QString work;
    qint64 serverPid = 0;
    QString serverSocket;
    QString pavucontrol;
    QString pavucontrolNote;
    QString json;
    QString table;
    QString command;
    QString revision;
    int runs = 12;
    // Short windows in many alternating rounds: a burst of load from a neighbour then hits
    // one window of one program, and the median of the paired ratios leaves it out.
    int idleRounds = 20;
    int idleWindowMs = 1500;
    int countWindowMs = 3000;
    int writeRuns = 15;
    int saveRuns = 10;
    QList<int> sizes{10, 1000, 10000, 100000};
};

// A program started under the window watcher that goes on running: its pid and window.
struct Running
{
    std::unique_ptr<Child> watcher;
    qint64 pid = 0;
    QString window;
    double mapMs = 0;
};

class Bench
{
public:
    explicit Bench(Config cfg)
        : FCfg(std::move(cfg)), FEnv(QProcessEnvironment::systemEnvironment())
    {
        FEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        FEnv.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }

    bool prepare();
    void startup();
    void idle();
    void roundTrips();
    void volumeWrite();
    void settings();
    void finish();

private:
    QString tool(const char* name) const
    {
        return FCfg.tools + QLatin1Char('/') + QLatin1String(name);
    }
    QString log(const QString& name) const
    {
        return FCfg.work + QStringLiteral("/logs/") + name + QStringLiteral(".log");
    }
    QList<Program> windowPrograms(bool withPavucontrol) const;
    bool startOnce(const Program& p, int settleMs, double* mapMs, double* rssKb, double* pssKb,
                   double* cpuMs = nullptr);
    std::unique_ptr<Running> launch(const Program& p, const QProcessEnvironment& env);
    bool activate(const QString& window);
    bool pollingStarted(qint64 pid);
    void note(const QString& text);
    void goal(const QString& figure, const QString& target, const QString& value, bool met,
              bool known = true);
    QString pactl(const QStringList& args);

    Config FCfg;
    QProcessEnvironment FEnv;
    Child FOther; // the second window, to switch to
    QString FOtherWindow;
    QString FAppDir;
    QJsonObject FFigures;
    QJsonArray FGoals;
    QJsonArray FNotes;
    QStringList FTable;
};

void Bench::note(const QString& text)
{
    FNotes.append(text);
    say(QStringLiteral("note: ") + text);
}

void Bench::goal(const QString& figure, const QString& target, const QString& value, bool met,
                 bool known)
{
    QJsonObject g;
    g[QStringLiteral("figure")] = figure;
    g[QStringLiteral("goal")] = target;
    g[QStringLiteral("value")] = value;
    g[QStringLiteral("met")] = known ? QJsonValue(met) : QJsonValue();
    FGoals.append(g);
}

QString Bench::pactl(const QStringList& args)
{
    QString error;
    runTool(QStringLiteral("pactl"), args, FEnv, 5000, &error);
    return error;
}

QList<Program> Bench::windowPrograms(bool withPavucontrol) const
{
    QList<Program> list{
        {QStringLiteral("qt_bare"), QStringLiteral("bare Qt"), tool("kelvaro_ref_qt"), {}},
        {QStringLiteral("kelvaro"),
         QStringLiteral("Kelvaro"),
         FAppDir + QStringLiteral("/kelvaro"),
         {}},
        {QStringLiteral("qt_poll"),
         QStringLiteral("Qt that polls"),
         tool("kelvaro_ref_qtpoll"),
         {}},
    };
    if (withPavucontrol && !FCfg.pavucontrol.isEmpty())
        list.append(
            {QStringLiteral("pavucontrol"), QStringLiteral("pavucontrol"), FCfg.pavucontrol, {}});
    return list;
}

bool Bench::prepare()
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
        note(FCfg.pavucontrolNote.isEmpty()
                 ? QStringLiteral("pavucontrol is not installed: its rows are left out")
                 : FCfg.pavucontrolNote);
    return true;
}

bool Bench::startOnce(const Program& p, int settleMs, double* mapMs, double* rssKb, double* pssKb,
                      double* cpuMs)
{
    QStringList args{QStringLiteral("--log"), log(p.key), QStringLiteral("--timeout"),
                     QStringLiteral("20000")};
    if (settleMs >= 0)
        args << QStringLiteral("--settle") << QString::number(settleMs);
    args << QStringLiteral("--") << p.path << p.args;
    QString error;
    const ToolOutput o = runTool(tool("kelvaro_bench_xwatch"), args, FEnv, 40000, &error);
    if (!o.contains(QStringLiteral("map_ms"))) {
        note(p.label + QStringLiteral(" did not start: ") + error);
        return false;
    }
    *mapMs = o.value(QStringLiteral("map_ms")).toDouble();
    if (cpuMs)
        *cpuMs = o.value(QStringLiteral("cpu_ms"), QStringLiteral("nan")).toDouble();
    if (rssKb)
        *rssKb = o.value(QStringLiteral("rss_kb"), QStringLiteral("nan")).toDouble();
    if (pssKb)
        *pssKb = o.value(QStringLiteral("pss_kb"), QStringLiteral("nan")).toDouble();
    return true;
}

std::unique_ptr<Running> Bench::launch(const Program& p, const QProcessEnvironment& env)
{
    auto r = std::make_unique<Running>();
    r->watcher = std::make_unique<Child>();
    QStringList args{QStringLiteral("--keep"), QStringLiteral("--log"), log(p.key)};
    args << QStringLiteral("--") << p.path << p.args;
    if (!r->watcher->start(tool("kelvaro_bench_xwatch"), args, env)) {
        note(r->watcher->error());
        return nullptr;
    }
    for (;;) {
        const QString line = r->watcher->readLine(25000);
        if (line.isNull()) {
            note(p.label + QStringLiteral(" did not show its window"));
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

bool Bench::activate(const QString& window)
{
    QString error;
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}, FEnv, 5000,
            &error);
    if (!error.isEmpty()) {
        note(QStringLiteral("could not activate a window: ") + error);
        return false;
    }
    return true;
}

// Polling shows as some ten wake-ups a second; a program that does not poll sleeps.
bool Bench::pollingStarted(qint64 pid)
{
    const CpuUse a = cpuOf(pid);
    sleepMs(1000);
    const CpuUse b = cpuOf(pid);
    return b.slices - a.slices >= 8;
}

// ---- start-up and memory ---------------------------------------------------------------------

void Bench::startup()
{
    say(QStringLiteral("== start-up and memory (%1 runs each, interleaved)").arg(FCfg.runs));
    const QList<Program> progs = windowPrograms(true);
    std::map<QString, Samples> map, cpu, rss, pss;
    Samples pairedRatio, pairedExtraMiB;
    for (const Program& p : progs) { // warm-up: caches of fonts, libraries, the settings file
        double m = 0;
        startOnce(p, -1, &m, nullptr, nullptr);
    }
    for (int r = 0; r < FCfg.runs; ++r) {
        std::map<QString, double> thisMap, thisRss;
        for (qsizetype j = 0; j < progs.size(); ++j) {
            const Program& p = progs[(r + j) % progs.size()];
            double m = 0, rs = 0, ps = 0, c = 0;
            if (!startOnce(p, 1000, &m, &rs, &ps, &c))
                continue;
            map[p.key].add(m);
            cpu[p.key].add(c);
            rss[p.key].add(rs / 1024);
            pss[p.key].add(ps / 1024);
            thisMap[p.key] = m;
            thisRss[p.key] = rs / 1024;
            sleepMs(200);
        }
        if (thisMap.count(QStringLiteral("kelvaro")) && thisMap.count(QStringLiteral("qt_bare"))) {
            pairedRatio.add(thisMap[QStringLiteral("kelvaro")] /
                            thisMap[QStringLiteral("qt_bare")]);
            pairedExtraMiB.add(thisRss[QStringLiteral("kelvaro")] -
                               thisRss[QStringLiteral("qt_bare")]);
        }
        say(QStringLiteral("  round %1/%2").arg(r + 1).arg(FCfg.runs));
    }

    QJsonObject fig;
    for (const Program& p : progs) {
        QJsonObject o;
        o[QStringLiteral("map_ms")] = map[p.key].json();
        o[QStringLiteral("cpu_to_map_ms")] = cpu[p.key].json();
        o[QStringLiteral("rss_mib")] = rss[p.key].json(2);
        o[QStringLiteral("pss_mib")] = pss[p.key].json(2);
        fig[p.key] = o;
    }
    const QString k = QStringLiteral("kelvaro"), b = QStringLiteral("qt_bare"),
                  pv = QStringLiteral("pavucontrol");
    const double startRatio = ratio(map[k].median(), map[b].median());
    const double extraMiB = rss[k].median() - rss[b].median();
    fig[QStringLiteral("ratio_kelvaro_to_bare")] = startRatio;
    fig[QStringLiteral("cpu_ratio_kelvaro_to_bare")] = ratio(cpu[k].median(), cpu[b].median());
    fig[QStringLiteral("paired_ratio_kelvaro_to_bare")] = pairedRatio.json();
    fig[QStringLiteral("rss_extra_over_bare_mib")] = extraMiB;
    FFigures[QStringLiteral("startup_memory")] = fig;

    const bool havePavu = !map[pv].empty();
    goal(QStringLiteral("start-up"), QStringLiteral("≤ 1.3× bare Qt"),
         fmt(startRatio, 2) + QStringLiteral("×"), startRatio <= 1.3, !std::isnan(startRatio));
    goal(QStringLiteral("start-up"), QStringLiteral("below pavucontrol"),
         havePavu
             ? fmt(ratio(map[k].median(), map[pv].median()), 2) + QStringLiteral("× pavucontrol")
             : QStringLiteral("pavucontrol not measured"),
         havePavu && map[k].median() < map[pv].median(), havePavu);
    goal(QStringLiteral("memory"), QStringLiteral("RSS ≤ bare Qt + 6 MiB"),
         QStringLiteral("+%1 MiB").arg(fmt(extraMiB, 1)), extraMiB <= 6, !std::isnan(extraMiB));
    goal(QStringLiteral("memory"), QStringLiteral("RSS below pavucontrol"),
         havePavu ? fmt(rss[k].median(), 1) + QStringLiteral(" vs ") + fmt(rss[pv].median(), 1) +
                        QStringLiteral(" MiB")
                  : QStringLiteral("pavucontrol not measured"),
         havePavu && rss[k].median() < rss[pv].median(), havePavu);

    FTable << QStringLiteral("| start-up, exec → window mapped (ms) | %1 | bare Qt %2 | **%3×** "
                             "(paired %4) | ≤ 1.3× |")
                  .arg(spread(map[k]), spread(map[b]), fmt(startRatio, 2), spread(pairedRatio, 2));
    FTable << QStringLiteral("|  | | Qt that polls %1 | %2× | |")
                  .arg(spread(map[QStringLiteral("qt_poll")]),
                       fmt(ratio(map[k].median(), map[QStringLiteral("qt_poll")].median()), 2));
    FTable << (havePavu
                   ? QStringLiteral("|  | | pavucontrol %1 | **%2×** | below pavucontrol |")
                         .arg(spread(map[pv]), fmt(ratio(map[k].median(), map[pv].median()), 2))
                   : QStringLiteral("|  | | pavucontrol not run (the project runs no other volume controller) | – | below pavucontrol |"));
    FTable << QStringLiteral("| CPU time used by the map (ms) | %1 | bare Qt %2%3 | %4× | (less "
                             "noisy than wall time) |")
                  .arg(spread(cpu[k]), spread(cpu[b]),
                       havePavu ? QStringLiteral(", pavucontrol ") + spread(cpu[pv]) : QString(),
                       fmt(ratio(cpu[k].median(), cpu[b].median()), 2));
    FTable << QStringLiteral("| memory 1 s after map: RSS / PSS (MiB) | %1 / %2 | bare Qt %3 / %4 "
                             "| **+%5 MiB** RSS | ≤ +6 MiB |")
                  .arg(fmt(rss[k].median()), fmt(pss[k].median()), fmt(rss[b].median()),
                       fmt(pss[b].median()), fmt(extraMiB));
    FTable << QStringLiteral("|  | | Qt that polls %1 / %2 | %3× RSS | |")
                  .arg(fmt(rss[QStringLiteral("qt_poll")].median()),
                       fmt(pss[QStringLiteral("qt_poll")].median()),
                       fmt(ratio(rss[k].median(), rss[QStringLiteral("qt_poll")].median()), 2));
    if (havePavu)
        FTable << QStringLiteral("|  | | pavucontrol %1 / %2 | **%3×** RSS | below pavucontrol |")
                      .arg(fmt(rss[pv].median()), fmt(pss[pv].median()),
                           fmt(ratio(rss[k].median(), rss[pv].median()), 2));
}

// ---- idle polling ----------------------------------------------------------------------------

void Bench::idle()
{
    say(QStringLiteral("== idle polling (%1 rounds of %2 s, alternating)")
            .arg(FCfg.idleRounds)
            .arg(FCfg.idleWindowMs / 1000.0));
    const QList<Program> progs = windowPrograms(false);
    const Program& kelvaro = progs[1];
    const Program& qtpoll = progs[2];

    std::unique_ptr<Running> k = launch(kelvaro, FEnv);
    if (!k)
        return;
    activate(k->window);
    sleepMs(300);
    activate(FOtherWindow); // the first switch away: Kelvaro starts polling
    const bool polling = pollingStarted(k->pid);
    if (!polling)
        note(QStringLiteral(
            "Kelvaro shows no polling after the switch away (fewer than 8 wake-ups in 1 s)"));
    std::unique_ptr<Running> q = launch(qtpoll, FEnv);
    if (!q)
        return;
    activate(FOtherWindow);
    Child c;
    if (!c.start(tool("kelvaro_ref_paclient"), {}, FEnv, log(QStringLiteral("paclient")))) {
        note(c.error());
        return;
    }
    sleepMs(500);
    const std::map<QString, qint64> pids{{QStringLiteral("kelvaro"), k->pid},
                                         {QStringLiteral("qt_poll"), q->pid},
                                         {QStringLiteral("c_client"), c.pid()}};
    for (const auto& [name, pid] : pids)
        ::kill(pid_t(pid), SIGSTOP);

    // The server on its own, for scale.
    Samples serverAlone;
    for (int i = 0; i < 3; ++i) {
        const CpuUse s0 = cpuOf(FCfg.serverPid);
        const double t0 = monotonicMs();
        sleepMs(FCfg.idleWindowMs);
        serverAlone.add((cpuOf(FCfg.serverPid).ns - s0.ns) / 1e6 / ((monotonicMs() - t0) / 1e3));
    }

    const QStringList order{QStringLiteral("kelvaro"), QStringLiteral("qt_poll"),
                            QStringLiteral("c_client"), QStringLiteral("pactl_loop")};
    std::map<QString, Samples> total, client, server;
    Samples rQt, rPactl, rC;
    for (int r = 0; r < FCfg.idleRounds; ++r) {
        std::map<QString, double> round;
        for (qsizetype j = 0; j < order.size(); ++j) {
            const QString& name = order[(r + j) % order.size()];
            double clientNs = 0, serverNs = 0, seconds = 0;
            if (name == QLatin1String("pactl_loop")) {
                const CpuUse s0 = cpuOf(FCfg.serverPid);
                const double t0 = monotonicMs();
                QString error;
                const ToolOutput o =
                    runTool(tool("kelvaro_bench_pactlloop"),
                            {QString::number(FCfg.idleWindowMs / 1000.0), QStringLiteral("pactl")},
                            FEnv, 60000, &error);
                seconds = (monotonicMs() - t0) / 1e3;
                serverNs = double(cpuOf(FCfg.serverPid).ns - s0.ns);
                if (!error.isEmpty()) {
                    note(error);
                    continue;
                }
                clientNs = o.value(QStringLiteral("children_cpu_ns")).toDouble() +
                           o.value(QStringLiteral("self_cpu_ns")).toDouble();
            } else {
                const qint64 pid = pids.at(name);
                ::kill(pid_t(pid), SIGCONT);
                sleepMs(300); // the timer's catch-up after the stop is not counted
                const CpuUse c0 = cpuOf(pid), s0 = cpuOf(FCfg.serverPid);
                const double t0 = monotonicMs();
                sleepMs(FCfg.idleWindowMs);
                const CpuUse c1 = cpuOf(pid), s1 = cpuOf(FCfg.serverPid);
                seconds = (monotonicMs() - t0) / 1e3;
                ::kill(pid_t(pid), SIGSTOP);
                clientNs = double(c1.ns - c0.ns);
                serverNs = double(s1.ns - s0.ns);
            }
            const double perS = (clientNs + serverNs) / 1e6 / seconds;
            total[name].add(perS);
            client[name].add(clientNs / 1e6 / seconds);
            server[name].add(serverNs / 1e6 / seconds);
            round[name] = perS;
        }
        const QString kk = QStringLiteral("kelvaro");
        if (round.count(kk) && round.count(QStringLiteral("qt_poll")))
            rQt.add(round[kk] / round[QStringLiteral("qt_poll")]);
        if (round.count(kk) && round.count(QStringLiteral("pactl_loop")))
            rPactl.add(round[QStringLiteral("pactl_loop")] / round[kk]);
        if (round.count(kk) && round.count(QStringLiteral("c_client")))
            rC.add(round[kk] / round[QStringLiteral("c_client")]);
        say(QStringLiteral("  round %1/%2").arg(r + 1).arg(FCfg.idleRounds));
    }
    for (const auto& [name, pid] : pids)
        ::kill(pid_t(pid), SIGCONT);
    c.end();
    q->watcher->end();
    k->watcher->end();

    QJsonObject fig;
    fig[QStringLiteral("unit")] =
        QStringLiteral("ms of CPU per second, program and sound server together");
    fig[QStringLiteral("kelvaro_polling_seen")] = polling;
    fig[QStringLiteral("server_alone")] = serverAlone.json();
    for (const QString& name : order) {
        QJsonObject o;
        o[QStringLiteral("total")] = total[name].json();
        o[QStringLiteral("program")] = client[name].json();
        o[QStringLiteral("server")] = server[name].json();
        fig[name] = o;
    }
    fig[QStringLiteral("ratio_kelvaro_to_qt_poll")] = rQt.json();
    fig[QStringLiteral("ratio_pactl_loop_to_kelvaro")] = rPactl.json();
    fig[QStringLiteral("ratio_kelvaro_to_c_client")] = rC.json();
    FFigures[QStringLiteral("idle_polling")] = fig;

    goal(QStringLiteral("idle polling"), QStringLiteral("≤ 1.2× the Qt program that polls"),
         fmt(rQt.median(), 2) + QStringLiteral("×"), rQt.median() <= 1.2, !rQt.empty() && polling);
    const QString kk = QStringLiteral("kelvaro");
    FTable << QStringLiteral("| idle polling at 100 ms: CPU of program + server (ms/s) | %1 | Qt "
                             "that polls %2 | **%3×** (rounds %4–%5) | ≤ 1.2× |")
                  .arg(spread(total[kk], 2), spread(total[QStringLiteral("qt_poll")], 2),
                       fmt(rQt.median(), 2), fmt(rQt.min(), 2), fmt(rQt.max(), 2));
    FTable << QStringLiteral("|  | | pactl loop %1 | Kelvaro %2× below | say how far |")
                  .arg(spread(total[QStringLiteral("pactl_loop")], 2), fmt(rPactl.median(), 1));
    FTable << QStringLiteral("|  | | C libpulse client %1 | Kelvaro %2× above | say how far |")
                  .arg(spread(total[QStringLiteral("c_client")], 2), fmt(rC.median(), 2));
    FTable << QStringLiteral("|  | | server alone %1 | | |").arg(spread(serverAlone, 2));
}

// ---- round trips -----------------------------------------------------------------------------

namespace {

struct Requests
{
    int count = 0;
    int polls = 0;
    std::map<unsigned, int> commands;
};

// The proxy's lines "T_MS CONNECTION COMMAND" inside [from, to]; a poll is a burst of requests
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

} // namespace

void Bench::roundTrips()
{
    say(QStringLiteral("== round trips a poll (counted at the socket by a relay)"));
    const QString sock = FCfg.work + QStringLiteral("/proxy.sock");
    Child proxy;
    if (!proxy.start(tool("kelvaro_bench_paproxy"), {sock, FCfg.serverSocket}, FEnv,
                     log(QStringLiteral("paproxy")))) {
        note(proxy.error());
        return;
    }
    for (int i = 0; i < 100 && !QFileInfo::exists(sock); ++i)
        sleepMs(20);
    QProcessEnvironment env = FEnv;
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + sock);

    const QList<Program> progs = windowPrograms(false);
    const int windowMs = FCfg.countWindowMs;
    QJsonObject fig;
    fig[QStringLiteral("how")] = QStringLiteral(
        "a relay between the client and the server's socket splits the client's stream into "
        "native-protocol frames and counts command packets; each is answered by one reply the "
        "client waits for. Polls are bursts of requests less than 40 ms apart.");
    std::map<QString, double> perPoll;
    auto record = [&](const QString& name, const Requests& r) {
        QJsonObject o;
        o[QStringLiteral("requests")] = r.count;
        o[QStringLiteral("polls")] = r.polls;
        o[QStringLiteral("per_poll")] = r.polls ? double(r.count) / r.polls : 0.0;
        QJsonObject cmds;
        for (const auto& [cmd, n] : r.commands)
            cmds[QString::number(cmd)] = n;
        o[QStringLiteral("commands")] = cmds;
        fig[name] = o;
        perPoll[name] = r.polls ? double(r.count) / r.polls : std::nan("");
        say(QStringLiteral("  %1: %2 requests in %3 polls").arg(name).arg(r.count).arg(r.polls));
    };

    for (const Program& p : {progs[1], progs[2]}) {
        proxy.readAvailable();
        std::unique_ptr<Running> run = launch(p, env);
        if (!run)
            continue;
        activate(run->window);
        sleepMs(300);
        activate(FOtherWindow);
        sleepMs(1000);
        proxy.readAvailable(); // start-up and the first polls are not counted
        const double from = monotonicMs();
        sleepMs(windowMs);
        const double to = monotonicMs();
        QByteArray lines = proxy.readAvailable(200);
        run->watcher->end();
        record(p.key, countRequests(lines, from, to));
    }
    {
        Child c;
        proxy.readAvailable();
        if (c.start(tool("kelvaro_ref_paclient"), {}, env, log(QStringLiteral("paclient")))) {
            sleepMs(1000);
            proxy.readAvailable();
            const double from = monotonicMs();
            sleepMs(windowMs);
            const double to = monotonicMs();
            const QByteArray lines = proxy.readAvailable(200);
            c.end();
            record(QStringLiteral("c_client"), countRequests(lines, from, to));
        }
    }
    {
        proxy.readAvailable();
        const double from = monotonicMs();
        QString error;
        runTool(tool("kelvaro_bench_pactlloop"),
                {QString::number(FCfg.countWindowMs / 1000.0), QStringLiteral("pactl")}, env, 60000,
                &error);
        const double to = monotonicMs();
        const QByteArray lines = proxy.readAvailable(200);
        record(QStringLiteral("pactl_loop"), countRequests(lines, from, to));
    }
    proxy.end();
    FFigures[QStringLiteral("round_trips")] = fig;

    const double k = perPoll.count(QStringLiteral("kelvaro")) ? perPoll[QStringLiteral("kelvaro")]
                                                              : std::nan("");
    goal(QStringLiteral("round trips a poll"), QStringLiteral("≤ 2"), fmt(k, 2), k <= 2.0,
         !std::isnan(k));
    auto pp = [&](const char* n) {
        const QString s = QLatin1String(n);
        return perPoll.count(s) ? fmt(perPoll[s], 1) : QStringLiteral("–");
    };
    FTable << QStringLiteral("| round trips a poll (requests at the socket) | %1 | Qt that polls "
                             "%2, C client %3, pactl loop %4 | | ≤ 2 |")
                  .arg(pp("kelvaro"), pp("qt_poll"), pp("c_client"), pp("pactl_loop"));
}

// ---- one volume write ------------------------------------------------------------------------

void Bench::volumeWrite()
{
    say(QStringLiteral("== one volume write (%1 runs each, alternating)").arg(FCfg.writeRuns));
    // Low enough that every key press moves the slider.
    const QString err = pactl({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"),
                               QStringLiteral("5%")});
    if (!err.isEmpty())
        note(err);
    const QList<Program> progs = windowPrograms(false);
    std::unique_ptr<Running> k = launch(progs[1], FEnv);
    std::unique_ptr<Running> q = launch(progs[2], FEnv);
    if (!k || !q)
        return;
    // Blocks of a few key presses on each program in turn; the other one is stopped meanwhile.
    const int block = 3;
    Samples prog, qt, bare;
    int timeouts = 0;
    for (int done = 0; done < FCfg.writeRuns;) {
        const int n = std::min(block, FCfg.writeRuns - done);
        for (Running* r : {k.get(), q.get()}) {
            Running* other = r == k.get() ? q.get() : k.get();
            ::kill(pid_t(other->pid), SIGSTOP);
            ::kill(pid_t(r->pid), SIGCONT);
            activate(r->window);
            sleepMs(300);
            QString error;
            const ToolOutput o =
                runTool(tool("kelvaro_bench_volwrite"), {QString::number(n)}, FEnv, 120000, &error);
            if (!error.isEmpty())
                note(error);
            for (const QString& v : valuesOf(o, QStringLiteral("program_ms")))
                (r == k.get() ? prog : qt).add(v.toDouble());
            for (const QString& v : valuesOf(o, QStringLiteral("bare_ms")))
                bare.add(v.toDouble());
            timeouts += int(valuesOf(o, QStringLiteral("timeout")).size());
            ::kill(pid_t(other->pid), SIGCONT);
        }
        done += n;
    }
    q->watcher->end();
    k->watcher->end();
    if (timeouts)
        note(QStringLiteral("volume write: %1 runs saw no change within 2 s").arg(timeouts));

    // The key press goes through the X server and the toolkit before the slider changes; that
    // part is measured on the reference Qt program (whose slider writes with one bare request)
    // and taken off, so that Kelvaro's figure runs from the slider's change.
    const double inputPath = qt.median() - bare.median();
    const double fromSlider = prog.median() - inputPath;
    const double r = ratio(fromSlider, bare.median());
    const double rKey = ratio(prog.median(), bare.median());
    QJsonObject fig;
    fig[QStringLiteral("how")] = QStringLiteral(
        "time to the sink's change event seen by a second libpulse client subscribed to sink "
        "events (checked to be a volume change): from the Right arrow key pressed through XTest "
        "on the focused slider of Kelvaro, or of the reference Qt program whose slider writes "
        "with one bare request; and from pa_context_set_sink_volume_by_name in a bare C client. "
        "Kelvaro from the slider's change = Kelvaro's key time less the reference's input path "
        "(its key time less the bare write).");
    fig[QStringLiteral("kelvaro_key_ms")] = prog.json();
    fig[QStringLiteral("qt_ref_key_ms")] = qt.json();
    fig[QStringLiteral("bare_libpulse_ms")] = bare.json();
    fig[QStringLiteral("input_path_ms")] = inputPath;
    fig[QStringLiteral("kelvaro_from_slider_ms")] = fromSlider;
    fig[QStringLiteral("ratio_from_slider")] = r;
    fig[QStringLiteral("ratio_from_key")] = rKey;
    fig[QStringLiteral("ratio_kelvaro_to_qt_ref_key")] = ratio(prog.median(), qt.median());
    fig[QStringLiteral("timeouts")] = timeouts;
    FFigures[QStringLiteral("volume_write")] = fig;
    goal(
        QStringLiteral("one volume write"), QStringLiteral("≤ 2× a bare libpulse write"),
        fmt(r, 2) +
            QStringLiteral("× from the slider's change (%1× from the key press)").arg(fmt(rKey, 2)),
        r <= 2.0, !std::isnan(r));
    FTable << QStringLiteral("| one volume write: key press → change event at a 2nd client (ms) | "
                             "%1 | bare libpulse write %2 | %3× | |")
                  .arg(spread(prog, 2), spread(bare, 2), fmt(rKey, 2));
    FTable << QStringLiteral("|  | | Qt reference, key press → event %1 | Kelvaro %2× | |")
                  .arg(spread(qt, 2), fmt(ratio(prog.median(), qt.median()), 2));
    FTable << QStringLiteral("| one volume write: slider's change → event (ms; key time less the "
                             "input path %1) | %2 | bare libpulse write %3 | **%4×** | ≤ 2× |")
                  .arg(fmt(inputPath, 2), fmt(fromSlider, 2), fmt(bare.median(), 2), fmt(r, 2));
}

// ---- large settings files --------------------------------------------------------------------

void Bench::settings()
{
    say(QStringLiteral("== large settings files (%1 profiles)").arg([&] {
        QStringList s;
        for (int n : FCfg.sizes)
            s << QString::number(n);
        return s.join(QStringLiteral(", "));
    }()));
    struct Size
    {
        int n;
        QString dir;
        qint64 bytes = 0;
        Samples start, save, copy, svcRead, svcWrite;
    };
    std::vector<Size> sizes;
    for (int n : FCfg.sizes) {
        Size s;
        s.n = n;
        s.dir = FCfg.work + QStringLiteral("/ini-%1").arg(n);
        QDir(s.dir).removeRecursively();
        QDir().mkpath(s.dir);
        QFile::copy(FCfg.kelvaro, s.dir + QStringLiteral("/kelvaro"));
        QFile f(s.dir + QStringLiteral("/kelvaro.ini"));
        if (!f.open(QIODevice::WriteOnly))
            continue;
        QByteArray text = "[Window]\nTop=120\nLeft=120\n[Profile]\nDefault=3277\n";
        for (int i = 1; i < n; ++i)
            text += "p" + QByteArray::number(i).rightJustified(6, '0') + '=' +
                    QByteArray::number((i * 7919) % 65536) + '\n';
        f.write(text);
        f.close();
        s.bytes = text.size();
        sizes.push_back(std::move(s));
    }
    auto program = [](const Size& s) {
        return Program{QStringLiteral("kelvaro-ini-%1").arg(s.n),
                       QStringLiteral("Kelvaro, %1 profiles").arg(s.n),
                       s.dir + QStringLiteral("/kelvaro"),
                       {}};
    };
    for (const Size& s : sizes) { // warm-up; the first start also rewrites "Default"
        double m = 0;
        startOnce(program(s), -1, &m, nullptr, nullptr);
    }
    const int runs = std::max(10, FCfg.runs - 2);
    for (int r = 0; r < runs; ++r) {
        for (size_t j = 0; j < sizes.size(); ++j) {
            Size& s = sizes[(r + j) % sizes.size()];
            double m = 0;
            if (startOnce(program(s), -1, &m, nullptr, nullptr))
                s.start.add(m);
        }
    }
    // The settings service alone, in one process, on a copy of each file: where a Save's time
    // goes. The first run of each is the cold one, as in a program that has just started.
    for (Size& s : sizes) {
        const QString copy = s.dir + QStringLiteral("/service.ini");
        QFile::remove(copy);
        QFile::copy(s.dir + QStringLiteral("/kelvaro.ini"), copy);
        QString error;
        const ToolOutput o = runTool(tool("kelvaro_bench_inicost"), {copy, QStringLiteral("6")},
                                     FEnv, 120000, &error);
        if (!error.isEmpty())
            note(error);
        for (const QString& v : valuesOf(o, QStringLiteral("read_ms")))
            s.svcRead.add(v.toDouble());
        for (const QString& v : valuesOf(o, QStringLiteral("write_ms")))
            s.svcWrite.add(v.toDouble());
        QFile::remove(copy);
    }
    for (Size& s : sizes) {
        std::unique_ptr<Running> k = launch(program(s), FEnv);
        if (!k)
            continue;
        activate(k->window);
        sleepMs(400);
        QString error;
        const ToolOutput o =
            runTool(tool("kelvaro_bench_save"),
                    {s.dir + QStringLiteral("/kelvaro.ini"), QString::number(FCfg.saveRuns)}, FEnv,
                    300000, &error);
        k->watcher->end();
        if (!error.isEmpty())
            note(error);
        for (const QString& v : valuesOf(o, QStringLiteral("save_ms")))
            s.save.add(v.toDouble());
        for (const QString& v : valuesOf(o, QStringLiteral("copy_ms")))
            s.copy.add(v.toDouble());
        const QStringList timeouts = valuesOf(o, QStringLiteral("timeout"));
        if (!timeouts.isEmpty())
            note(QStringLiteral("%1 profiles: %2 Saves did not write the file within 5 s")
                     .arg(s.n)
                     .arg(timeouts.size()));
        say(QStringLiteral("  %1 profiles: start %2 ms, Save %3 ms, copy+fsync %4 ms")
                .arg(s.n)
                .arg(fmt(s.start.median()), fmt(s.save.median()), fmt(s.copy.median())));
    }

    QJsonObject fig;
    fig[QStringLiteral("how")] = QStringLiteral(
        "start-up: exec to the window mapped with a settings file of N profiles beside a copy of "
        "the program; Save: Return pressed (XTest) in the profile box holding a new name, to the "
        "file replaced (inotify); reference: the file read, written to a new file and fsynced");
    QJsonArray rows;
    bool saveOk = true, anySave = false;
    for (const Size& s : sizes) {
        QJsonObject o;
        o[QStringLiteral("profiles")] = s.n;
        o[QStringLiteral("bytes")] = double(s.bytes);
        o[QStringLiteral("startup_ms")] = s.start.json();
        o[QStringLiteral("save_ms")] = s.save.json();
        o[QStringLiteral("copy_fsync_ms")] = s.copy.json();
        const double r = ratio(s.save.median(), s.copy.median());
        o[QStringLiteral("save_to_copy")] = r;
        o[QStringLiteral("service_read_ms")] = s.svcRead.json();
        o[QStringLiteral("service_write_ms")] = s.svcWrite.json();
        rows.append(o);
        if (!s.save.empty()) {
            anySave = true;
            saveOk = saveOk && r <= 3.0;
        } else {
            saveOk = false;
        }
        FTable << QStringLiteral(
                      "| settings file of %1 profiles (%2 KiB): start-up / Save / copy+fsync (ms) "
                      "| %3 / %4 | copy+fsync %5 | Save **%6×** copy | Save ≤ 3× copy |")
                      .arg(s.n)
                      .arg(fmt(s.bytes / 1024.0, 0), spread(s.start), spread(s.save, 2),
                           spread(s.copy, 2), fmt(r, 2));
        auto first = [](const Samples& x) { return x.empty() ? std::nan("") : x.values.front(); };
        FTable << QStringLiteral(
                      "|  settings service alone: one read / one write (ms; the first in a "
                      "process %1 / %2) | %3 / %4 | | | |")
                      .arg(fmt(first(s.svcRead)), fmt(first(s.svcWrite)), spread(s.svcRead, 2),
                           spread(s.svcWrite, 2));
    }
    fig[QStringLiteral("sizes")] = rows;

    // Growth: the cost over the smallest file, from the 10,000 to the 100,000 profiles file,
    // against the growth of the file itself; exponent 1 is linear. Increments below 1 ms are
    // taken as 1 ms (noise).
    auto exponent = [&](const std::function<double(const Size&)>& cost) {
        if (sizes.size() < 3)
            return std::nan("");
        const Size& small = sizes.front();
        const Size& mid = sizes[sizes.size() - 2];
        const Size& big = sizes.back();
        const double a = std::max(1.0, cost(mid) - cost(small));
        const double b = std::max(1.0, cost(big) - cost(small));
        return std::log(b / a) /
               std::log(double(big.bytes - small.bytes) / double(mid.bytes - small.bytes));
    };
    const double eStart = exponent([](const Size& s) { return s.start.median(); });
    const double eSave = exponent([](const Size& s) { return s.save.median(); });
    fig[QStringLiteral("growth_exponent_startup")] = eStart;
    fig[QStringLiteral("growth_exponent_save")] = eSave;
    FFigures[QStringLiteral("large_settings")] = fig;
    FTable << QStringLiteral(
                  "| growth from %1 to %2 profiles, cost over the smallest file | start-up "
                  "exponent %3, Save exponent %4 | file size: exponent 1 | | ≤ 1 (linear) |")
                  .arg(sizes.size() >= 2 ? sizes[sizes.size() - 2].n : 0)
                  .arg(sizes.empty() ? 0 : sizes.back().n)
                  .arg(fmt(eStart, 2), fmt(eSave, 2));
    // 1.15 leaves room for the noise of a shared machine.
    goal(QStringLiteral("large settings: start-up growth"),
         QStringLiteral("no faster than the file size (exponent ≤ 1)"), fmt(eStart, 2),
         eStart <= 1.15, !std::isnan(eStart));
    goal(QStringLiteral("large settings: Save growth"),
         QStringLiteral("no faster than the file size (exponent ≤ 1)"), fmt(eSave, 2),
         eSave <= 1.15, !std::isnan(eSave));
    goal(
        QStringLiteral("large settings: one Save"), QStringLiteral("≤ 3× copy + fsync, every size"),
        [&] {
            QStringList v;
            for (const Size& s : sizes)
                v << QStringLiteral("%1: %2×").arg(s.n).arg(
                    fmt(ratio(s.save.median(), s.copy.median()), 2));
            return v.join(QStringLiteral(", "));
        }(),
        saveOk, anySave);
}

// ---- results ---------------------------------------------------------------------------------

void Bench::finish()
{
    utsname u{};
    ::uname(&u);
    QJsonObject root;
    root[QStringLiteral("date")] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    root[QStringLiteral("command")] = FCfg.command;
    root[QStringLiteral("revision")] = FCfg.revision;
    QJsonObject machine;
    machine[QStringLiteral("cores")] = int(::sysconf(_SC_NPROCESSORS_ONLN));
    machine[QStringLiteral("kernel")] = QString::fromLatin1(u.release);
    machine[QStringLiteral("os")] = QSysInfo::prettyProductName();
    QFile cpu(QStringLiteral("/proc/cpuinfo"));
    if (cpu.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : cpu.readAll().split('\n'))
            if (line.startsWith("model name")) {
                machine[QStringLiteral("cpu")] =
                    QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
                break;
            }
    }
    root[QStringLiteral("machine")] = machine;
    root[QStringLiteral("figures")] = FFigures;
    root[QStringLiteral("goals")] = FGoals;
    root[QStringLiteral("notes")] = FNotes;
    QFile f(FCfg.json);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QJsonDocument(root).toJson());

    QStringList md;
    md << QStringLiteral("`%1` on %2, %3 cores (%4), revision %5:")
              .arg(FCfg.command.isEmpty() ? QStringLiteral("kelvaro_bench") : FCfg.command,
                   QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd")))
              .arg(machine[QStringLiteral("cores")].toInt())
              .arg(machine[QStringLiteral("cpu")].toString(),
                   FCfg.revision.isEmpty() ? QStringLiteral("unknown") : FCfg.revision);
    md << QString();
    md << QStringLiteral(
        "| figure | Kelvaro: median (min–max) | reference: median (min–max) | ratio | goal |");
    md << QStringLiteral("|---|---|---|---|---|");
    md << FTable;
    md << QString();
    md << QStringLiteral("| goal | value | met |");
    md << QStringLiteral("|---|---|---|");
    for (const QJsonValue& v : FGoals) {
        const QJsonObject g = v.toObject();
        const QJsonValue met = g[QStringLiteral("met")];
        md << QStringLiteral("| %1: %2 | %3 | %4 |")
                  .arg(g[QStringLiteral("figure")].toString(), g[QStringLiteral("goal")].toString(),
                       g[QStringLiteral("value")].toString(),
                       met.isBool()
                           ? (met.toBool() ? QStringLiteral("yes") : QStringLiteral("**no**"))
                           : QStringLiteral("not measured"));
    }
    if (!FNotes.isEmpty()) {
        md << QString();
        for (const QJsonValue& v : FNotes)
            md << QStringLiteral("- ") + v.toString();
    }
    QFile t(FCfg.table);
    if (t.open(QIODevice::WriteOnly | QIODevice::Truncate))
        t.write(md.join(QLatin1Char('\n')).toUtf8() + '\n');
    say(QString());
    for (const QString& line : md)
        say(line);
    say(QString());
    say(QStringLiteral("written: ") + FCfg.json + QStringLiteral(" and ") + FCfg.table);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Kelvaro's benchmarks; run through scripts/bench."));
    parser.addHelpOption();
    const QCommandLineOption tools(QStringLiteral("tools"),
                                   QStringLiteral("Folder of the bench programs."),
                                   QStringLiteral("dir"));
    const QCommandLineOption kelvaro(QStringLiteral("kelvaro"),
                                     QStringLiteral("The program to measure."),
                                     QStringLiteral("path"));
    const QCommandLineOption work(QStringLiteral("work"), QStringLiteral("Scratch folder on disk."),
                                  QStringLiteral("dir"));
    const QCommandLineOption serverPid(QStringLiteral("server-pid"),
                                       QStringLiteral("The sound server's pid."),
                                       QStringLiteral("pid"));
    const QCommandLineOption serverSocket(QStringLiteral("server-socket"),
                                          QStringLiteral("The sound server's native socket."),
                                          QStringLiteral("path"));
    const QCommandLineOption pavu(QStringLiteral("pavucontrol"),
                                  QStringLiteral("pavucontrol's path, when installed."),
                                  QStringLiteral("path"));
    const QCommandLineOption pavuNote(QStringLiteral("pavucontrol-note"),
                                      QStringLiteral("Why pavucontrol is missing."),
                                      QStringLiteral("text"));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Where the figures go."),
                                  QStringLiteral("path"));
    const QCommandLineOption table(QStringLiteral("table"), QStringLiteral("Where the table goes."),
                                   QStringLiteral("path"));
    const QCommandLineOption command(QStringLiteral("command"),
                                     QStringLiteral("The command line, for the record."),
                                     QStringLiteral("text"));
    const QCommandLineOption revision(QStringLiteral("revision"),
                                      QStringLiteral("The source revision measured."),
                                      QStringLiteral("text"));
    const QCommandLineOption quick(
        QStringLiteral("quick"),
        QStringLiteral("Fewer runs (for trying the bench out; figures are rough)."));
    const QCommandLineOption only(
        QStringLiteral("only"),
        QStringLiteral("Only these parts: startup,idle,roundtrips,write,settings."),
        QStringLiteral("list"));
    parser.addOptions({tools, kelvaro, work, serverPid, serverSocket, pavu, pavuNote, json, table,
                       command, revision, quick, only});
    parser.process(app);

    Config cfg;
    cfg.tools = parser.value(tools);
    cfg.kelvaro = parser.value(kelvaro);
    cfg.work = parser.value(work);
    cfg.serverPid = parser.value(serverPid).toLongLong();
    cfg.serverSocket = parser.value(serverSocket);
    cfg.pavucontrol = parser.value(pavu);
    cfg.pavucontrolNote = parser.value(pavuNote);
    cfg.json = parser.value(json);
    cfg.table = parser.value(table);
    cfg.command = parser.value(command);
    cfg.revision = parser.value(revision);
    if (parser.isSet(quick)) {
        cfg.runs = 3;
        cfg.idleRounds = 3;
        cfg.countWindowMs = 2000;
        cfg.writeRuns = 4;
        cfg.saveRuns = 3;
    }
    if (cfg.tools.isEmpty() || cfg.kelvaro.isEmpty() || cfg.work.isEmpty() || cfg.serverPid <= 0 ||
        cfg.serverSocket.isEmpty() || cfg.json.isEmpty() || cfg.table.isEmpty()) {
        std::fputs("kelvaro_bench: --tools, --kelvaro, --work, --server-pid, --server-socket, "
                   "--json and --table are needed\n",
                   stderr);
        return 2;
    }
    const QStringList parts =
        parser.isSet(only) ? parser.value(only).split(QLatin1Char(','))
                           : QStringList{QStringLiteral("startup"), QStringLiteral("idle"),
                                         QStringLiteral("roundtrips"), QStringLiteral("write"),
                                         QStringLiteral("settings")};
    Bench bench(cfg);
    if (!bench.prepare())
        return 1;
    if (parts.contains(QStringLiteral("startup")))
        bench.startup();
    if (parts.contains(QStringLiteral("idle")))
        bench.idle();
    if (parts.contains(QStringLiteral("roundtrips")))
        bench.roundTrips();
    if (parts.contains(QStringLiteral("write")))
        bench.volumeWrite();
    if (parts.contains(QStringLiteral("settings")))
        bench.settings();
    bench.finish();
    // A benchmark measures; it never fails the command because a goal is missed.
    return 0;
}

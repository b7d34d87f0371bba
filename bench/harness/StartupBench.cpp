// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and memory: each window program started to its window's map, in interleaved rounds,
// against the bare Qt program with the same controls: under openbox, and on a display without a
// window manager (Xvfb alone), where the window manager's share of the time is not in either.

#include "Fixture.h"
#include "Measurements.h"
#include "Report.h"

#include <cmath>
#include <map>

namespace {

using namespace ProgramKey;

struct StartupSamples
{
    std::map<QString, Samples> map, cpu, rss, pss; // under the window manager
    std::map<QString, Samples> bareMap, bareCpu;   // without one
    // Kelvaro over bare Qt within each round, which a slow round moves less.
    Samples pairedRatio, barePairedRatio;
};

struct Job
{
    const Program* program;
    Screen screen;
};

StartupSamples runRounds(Fixture& fx, const QList<Program>& progs)
{
    StartupSamples s;
    const int runs = fx.config().runs;
    const int bareRuns = fx.haveBareDisplay() ? fx.config().bareRuns : 0;
    const int rounds = std::max(runs, bareRuns);
    for (int r = 0; r < rounds; ++r) {
        // Both displays in one rotation, so that a burst of load hits either as often.
        QList<Job> jobs;
        for (const Program& p : progs) {
            if (r < runs)
                jobs.append({&p, Screen::WithWm});
            if (r < bareRuns)
                jobs.append({&p, Screen::Bare});
        }
        std::map<QString, double> thisMap, thisBare;
        for (qsizetype i : rotation(jobs.size(), r)) {
            const Program& p = *jobs[i].program;
            if (jobs[i].screen == Screen::Bare) {
                if (const std::optional<Start> start = fx.startOnce(p, {.screen = Screen::Bare})) {
                    s.bareMap[p.key].add(start->mapMs);
                    s.bareCpu[p.key].add(start->cpuMs);
                    thisBare[p.key] = start->mapMs;
                }
                sleepMs(150);
                continue;
            }
            const std::optional<Start> start = fx.startOnce(p, {.settleMs = 1000});
            if (!start)
                continue;
            s.map[p.key].add(start->mapMs);
            s.cpu[p.key].add(start->cpuMs);
            s.rss[p.key].add(start->rssKb / 1024);
            s.pss[p.key].add(start->pssKb / 1024);
            thisMap[p.key] = start->mapMs;
            sleepMs(200);
        }
        if (thisMap.count(kKelvaro) && thisMap.count(kBareQt))
            s.pairedRatio.add(thisMap[kKelvaro] / thisMap[kBareQt]);
        if (thisBare.count(kKelvaro) && thisBare.count(kBareQt))
            s.barePairedRatio.add(thisBare[kKelvaro] / thisBare[kBareQt]);
        say(QStringLiteral("  round %1/%2").arg(r + 1).arg(rounds));
    }
    return s;
}

double medianRatio(const Samples& a, const Samples& b)
{
    return ratio(a.median(), b.median());
}

// "a×" for a over b, by their medians.
QString times(const Samples& a, const Samples& b)
{
    return fmt(medianRatio(a, b), 2) + QStringLiteral("×");
}

// The figures the goals and the table share, from the medians.
struct Medians
{
    double startRatio;    // Kelvaro over bare Qt, exec → map, under the window manager
    double bareRatio;     // the same without one
    double pavuRatio;     // Kelvaro over pavucontrol, under the window manager
    double barePavuRatio; // the same without one
    double pavuRssRatio;  // Kelvaro's RSS over pavucontrol's
    double extraMiB;      // Kelvaro's RSS over bare Qt's
    bool havePavucontrol;
    bool haveBare;
};

Medians mediansOf(StartupSamples& s)
{
    return {medianRatio(s.map[kKelvaro], s.map[kBareQt]),
            medianRatio(s.bareMap[kKelvaro], s.bareMap[kBareQt]),
            medianRatio(s.map[kKelvaro], s.map[kPavucontrol]),
            medianRatio(s.bareMap[kKelvaro], s.bareMap[kPavucontrol]),
            medianRatio(s.rss[kKelvaro], s.rss[kPavucontrol]),
            s.rss[kKelvaro].median() - s.rss[kBareQt].median(),
            !s.map[kPavucontrol].empty(),
            !s.bareMap[kKelvaro].empty()};
}

void recordFigures(Report& report, const QList<Program>& progs, StartupSamples& s, const Medians& m)
{
    QJsonObject fig;
    for (const Program& p : progs) {
        QJsonObject o;
        o[QStringLiteral("map_ms")] = s.map[p.key].json();
        o[QStringLiteral("map_ms_without_wm")] = s.bareMap[p.key].json();
        o[QStringLiteral("cpu_to_map_ms")] = s.cpu[p.key].json();
        o[QStringLiteral("cpu_to_map_ms_without_wm")] = s.bareCpu[p.key].json();
        o[QStringLiteral("rss_mib")] = s.rss[p.key].json(2);
        o[QStringLiteral("pss_mib")] = s.pss[p.key].json(2);
        if (!p.title.isEmpty())
            o[QStringLiteral("window_recognised_by_title")] = p.title;
        fig[p.key] = o;
    }
    fig[QStringLiteral("ratio_kelvaro_to_bare")] = m.startRatio;
    fig[QStringLiteral("ratio_kelvaro_to_bare_without_wm")] = m.bareRatio;
    fig[QStringLiteral("ratio_kelvaro_to_pavucontrol")] = m.pavuRatio;
    fig[QStringLiteral("ratio_kelvaro_to_pavucontrol_without_wm")] = m.barePavuRatio;
    fig[QStringLiteral("rss_ratio_kelvaro_to_pavucontrol")] = m.pavuRssRatio;
    fig[QStringLiteral("cpu_ratio_kelvaro_to_bare")] =
        ratio(s.cpu[kKelvaro].median(), s.cpu[kBareQt].median());
    fig[QStringLiteral("paired_ratio_kelvaro_to_bare")] = s.pairedRatio.json();
    fig[QStringLiteral("paired_ratio_kelvaro_to_bare_without_wm")] = s.barePairedRatio.json();
    fig[QStringLiteral("rss_extra_over_bare_mib")] = m.extraMiB;
    report.figures(QStringLiteral("startup_memory"), fig);
}

void recordGoals(Report& report, const Medians& m)
{
    const bool pavu = m.havePavucontrol;
    const QString missing = QStringLiteral("pavucontrol not measured");
    const QString noBare = QStringLiteral("no display without a window manager");
    auto x = [](double v) { return fmt(v, 2) + QStringLiteral("×"); };
    report.goal(QStringLiteral("start-up under openbox"), QStringLiteral("≤ 1.3× bare Qt"),
                x(m.startRatio), m.startRatio <= 1.3, !std::isnan(m.startRatio));
    report.goal(QStringLiteral("start-up without a window manager"),
                QStringLiteral("≤ 1.15× bare Qt"), m.haveBare ? x(m.bareRatio) : noBare,
                m.bareRatio <= 1.15, !std::isnan(m.bareRatio));
    report.goal(QStringLiteral("start-up without a window manager"),
                QStringLiteral("≤ 0.5× pavucontrol"),
                pavu && m.haveBare ? x(m.barePavuRatio) : (pavu ? noBare : missing),
                m.barePavuRatio <= 0.5, !std::isnan(m.barePavuRatio));
    report.goal(QStringLiteral("start-up under openbox"), QStringLiteral("≤ 0.5× pavucontrol"),
                pavu ? x(m.pavuRatio) : missing, m.pavuRatio <= 0.5, !std::isnan(m.pavuRatio));
    report.goal(QStringLiteral("memory"), QStringLiteral("RSS ≤ bare Qt + 6 MiB"),
                QStringLiteral("+%1 MiB").arg(fmt(m.extraMiB, 1)), m.extraMiB <= 6,
                !std::isnan(m.extraMiB));
    report.goal(QStringLiteral("memory"), QStringLiteral("RSS ≤ 0.7× pavucontrol's"),
                pavu ? x(m.pavuRssRatio) : missing, m.pavuRssRatio <= 0.7,
                !std::isnan(m.pavuRssRatio));
}

void recordRows(Report& report, const Config& cfg, StartupSamples& s, const Medians& m)
{
    const Samples &map = s.map[kKelvaro], &rss = s.rss[kKelvaro];
    const Samples& bare = s.bareMap[kKelvaro];
    // "RSS / PSS" of one program, by their medians.
    auto memory = [&](const QString& key) {
        return fmt(s.rss[key].median()) + QStringLiteral(" / ") + fmt(s.pss[key].median());
    };
    // Why pavucontrol has no figure: what scripts/bench said, or that it was not started.
    const QString pavuMissing =
        QStringLiteral("pavucontrol not measured: ") +
        (cfg.pavucontrolNote.isEmpty() ? QStringLiteral("not installed") : cfg.pavucontrolNote);
    const QString pavuGoal = QStringLiteral("≤ 0.5×");

    // Kelvaro against bare Qt (the goal's row), then the Qt that polls and pavucontrol.
    auto startRows = [&](const QString& figure, std::map<QString, Samples>& t, double r,
                         const Samples& paired, const QString& goal) {
        const Samples& k = t[kKelvaro];
        report.row({figure, spread(k), QStringLiteral("bare Qt ") + spread(t[kBareQt]),
                    QStringLiteral("**%1×** (paired %2)").arg(fmt(r, 2), spread(paired, 2)), goal});
        report.row({QString(), QString(), QStringLiteral("Qt that polls ") + spread(t[kPollingQt]),
                    times(k, t[kPollingQt]), QString()});
        if (m.havePavucontrol)
            report.row({QString(), QString(),
                        QStringLiteral("pavucontrol ") + spread(t[kPavucontrol]),
                        QStringLiteral("**%1**").arg(times(k, t[kPavucontrol])), pavuGoal});
        else
            report.row({QString(), QString(), pavuMissing, QStringLiteral("–"), pavuGoal});
    };
    startRows(QStringLiteral("start-up under openbox, exec → window mapped (ms)"), s.map,
              m.startRatio, s.pairedRatio, QStringLiteral("≤ 1.3×"));
    if (!m.haveBare) {
        report.row({QStringLiteral("start-up without a window manager (Xvfb alone)"),
                    QStringLiteral("not measured: the display without one did not start"),
                    QString(), QStringLiteral("–"), QStringLiteral("≤ 1.15×")});
    } else {
        startRows(QStringLiteral("start-up without a window manager (Xvfb alone), exec → "
                                 "MapNotify (ms)"),
                  s.bareMap, m.bareRatio, s.barePairedRatio, QStringLiteral("≤ 1.15×"));
        // What openbox adds to each, by the medians.
        report.row({QStringLiteral(" the window manager's share (ms, openbox less Xvfb alone)"),
                    fmt(map.median() - bare.median()),
                    QStringLiteral("bare Qt %1, Qt that polls %2%3")
                        .arg(fmt(s.map[kBareQt].median() - s.bareMap[kBareQt].median()),
                             fmt(s.map[kPollingQt].median() - s.bareMap[kPollingQt].median()),
                             m.havePavucontrol ? QStringLiteral(", pavucontrol ") +
                                                     fmt(s.map[kPavucontrol].median() -
                                                         s.bareMap[kPavucontrol].median())
                                               : QString()),
                    QString(), QString()});
    }

    // The CPU time of all a program's threads by the map: less moved by the neighbours' load
    // than the wall time, which under load is mostly the wait for a CPU.
    auto cpuRows = [&](const QString& figure, std::map<QString, Samples>& c) {
        const Samples& k = c[kKelvaro];
        report.row({figure, spread(k), QStringLiteral("bare Qt ") + spread(c[kBareQt]),
                    times(k, c[kBareQt]), QStringLiteral("(less noisy than wall time)")});
        report.row({QString(), QString(), QStringLiteral("Qt that polls ") + spread(c[kPollingQt]),
                    times(k, c[kPollingQt]), QString()});
        if (m.havePavucontrol)
            report.row({QString(), QString(),
                        QStringLiteral("pavucontrol ") + spread(c[kPavucontrol]),
                        times(k, c[kPavucontrol]), QString()});
    };
    cpuRows(QStringLiteral("CPU time used by the map, under openbox (ms)"), s.cpu);
    if (m.haveBare)
        cpuRows(QStringLiteral("CPU time used by the map, without a window manager (ms)"),
                s.bareCpu);
    report.row({QStringLiteral("memory 1 s after map: RSS / PSS (MiB)"), memory(kKelvaro),
                QStringLiteral("bare Qt ") + memory(kBareQt),
                QStringLiteral("**+%1 MiB** RSS").arg(fmt(m.extraMiB)),
                QStringLiteral("≤ +6 MiB")});
    report.row({QString(), QString(), QStringLiteral("Qt that polls ") + memory(kPollingQt),
                times(rss, s.rss[kPollingQt]) + QStringLiteral(" RSS"), QString()});
    if (m.havePavucontrol)
        report.row({QString(), QString(), QStringLiteral("pavucontrol ") + memory(kPavucontrol),
                    QStringLiteral("**%1** RSS").arg(times(rss, s.rss[kPavucontrol])),
                    QStringLiteral("≤ 0.7× RSS")});
    else
        report.row(
            {QString(), QString(), pavuMissing, QStringLiteral("–"), QStringLiteral("≤ 0.7× RSS")});
}

} // namespace

void measureStartup(Fixture& fx, Report& report)
{
    say(QStringLiteral("== start-up and memory (%1 runs each under openbox, %2 without a window "
                       "manager, interleaved)")
            .arg(fx.config().runs)
            .arg(fx.haveBareDisplay() ? fx.config().bareRuns : 0));
    const QList<Program> progs = fx.windowPrograms();
    fx.warmUp(progs); // fonts, libraries, the settings file
    if (fx.haveBareDisplay())
        fx.warmUp(progs, Screen::Bare);
    StartupSamples s = runRounds(fx, progs);
    const Medians m = mediansOf(s);
    recordFigures(report, progs, s, m);
    recordGoals(report, m);
    recordRows(report, fx.config(), s, m);
}

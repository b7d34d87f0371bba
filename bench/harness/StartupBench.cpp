// Start-up and memory: each window program started to its window's map, in interleaved rounds,
// against the bare Qt program with the same controls.

#include "Fixture.h"
#include "Measurements.h"
#include "Report.h"

#include <cmath>
#include <map>

namespace {

using namespace ProgramKey;

struct StartupSamples
{
    std::map<QString, Samples> map, cpu, rss, pss;
    // Kelvaro over bare Qt within each round, which a slow round moves less.
    Samples pairedRatio;
};

StartupSamples runRounds(Fixture& fx, const QList<Program>& progs)
{
    StartupSamples s;
    const int runs = fx.config().runs;
    for (int r = 0; r < runs; ++r) {
        std::map<QString, double> thisMap;
        for (qsizetype i : rotation(progs.size(), r)) {
            const Program& p = progs[i];
            const std::optional<Start> start = fx.startOnce(p, 1000);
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
        say(QStringLiteral("  round %1/%2").arg(r + 1).arg(runs));
    }
    return s;
}

// "a×" for a over b, by their medians.
QString times(const Samples& a, const Samples& b)
{
    return fmt(ratio(a.median(), b.median()), 2) + QStringLiteral("×");
}

// The figures the goals and the table share, from the medians.
struct Medians
{
    double startRatio; // Kelvaro over bare Qt, exec → map
    double extraMiB;   // Kelvaro's RSS over bare Qt's
    bool havePavucontrol;
};

Medians mediansOf(StartupSamples& s)
{
    return {ratio(s.map[kKelvaro].median(), s.map[kBareQt].median()),
            s.rss[kKelvaro].median() - s.rss[kBareQt].median(), !s.map[kPavucontrol].empty()};
}

void recordFigures(Report& report, const QList<Program>& progs, StartupSamples& s, const Medians& m)
{
    QJsonObject fig;
    for (const Program& p : progs) {
        QJsonObject o;
        o[QStringLiteral("map_ms")] = s.map[p.key].json();
        o[QStringLiteral("cpu_to_map_ms")] = s.cpu[p.key].json();
        o[QStringLiteral("rss_mib")] = s.rss[p.key].json(2);
        o[QStringLiteral("pss_mib")] = s.pss[p.key].json(2);
        fig[p.key] = o;
    }
    fig[QStringLiteral("ratio_kelvaro_to_bare")] = m.startRatio;
    fig[QStringLiteral("cpu_ratio_kelvaro_to_bare")] =
        ratio(s.cpu[kKelvaro].median(), s.cpu[kBareQt].median());
    fig[QStringLiteral("paired_ratio_kelvaro_to_bare")] = s.pairedRatio.json();
    fig[QStringLiteral("rss_extra_over_bare_mib")] = m.extraMiB;
    report.figures(QStringLiteral("startup_memory"), fig);
}

void recordGoals(Report& report, StartupSamples& s, const Medians& m)
{
    const Samples &map = s.map[kKelvaro], &pavuMap = s.map[kPavucontrol];
    const Samples &rss = s.rss[kKelvaro], &pavuRss = s.rss[kPavucontrol];
    const bool pavu = m.havePavucontrol;
    const QString notMeasured = QStringLiteral("pavucontrol not measured");
    report.goal(QStringLiteral("start-up"), QStringLiteral("≤ 1.3× bare Qt"),
                fmt(m.startRatio, 2) + QStringLiteral("×"), m.startRatio <= 1.3,
                !std::isnan(m.startRatio));
    report.goal(QStringLiteral("start-up"), QStringLiteral("below pavucontrol"),
                pavu ? times(map, pavuMap) + QStringLiteral(" pavucontrol") : notMeasured,
                pavu && map.median() < pavuMap.median(), pavu);
    report.goal(QStringLiteral("memory"), QStringLiteral("RSS ≤ bare Qt + 6 MiB"),
                QStringLiteral("+%1 MiB").arg(fmt(m.extraMiB, 1)), m.extraMiB <= 6,
                !std::isnan(m.extraMiB));
    report.goal(QStringLiteral("memory"), QStringLiteral("RSS below pavucontrol"),
                pavu ? fmt(rss.median(), 1) + QStringLiteral(" vs ") + fmt(pavuRss.median(), 1) +
                           QStringLiteral(" MiB")
                     : notMeasured,
                pavu && rss.median() < pavuRss.median(), pavu);
}

void recordRows(Report& report, StartupSamples& s, const Medians& m)
{
    const Samples &map = s.map[kKelvaro], &cpu = s.cpu[kKelvaro], &rss = s.rss[kKelvaro];
    // "RSS / PSS" of one program, by their medians.
    auto memory = [&](const QString& key) {
        return fmt(s.rss[key].median()) + QStringLiteral(" / ") + fmt(s.pss[key].median());
    };
    const QString belowPavu = QStringLiteral("below pavucontrol");
    report.row(
        {QStringLiteral("start-up, exec → window mapped (ms)"), spread(map),
         QStringLiteral("bare Qt ") + spread(s.map[kBareQt]),
         QStringLiteral("**%1×** (paired %2)").arg(fmt(m.startRatio, 2), spread(s.pairedRatio, 2)),
         QStringLiteral("≤ 1.3×")});
    report.row({QString(), QString(), QStringLiteral("Qt that polls ") + spread(s.map[kPollingQt]),
                times(map, s.map[kPollingQt]), QString()});
    if (m.havePavucontrol)
        report.row({QString(), QString(),
                    QStringLiteral("pavucontrol ") + spread(s.map[kPavucontrol]),
                    QStringLiteral("**%1**").arg(times(map, s.map[kPavucontrol])), belowPavu});
    else
        report.row(
            {QString(), QString(),
             QStringLiteral("pavucontrol not run (the project runs no other volume controller)"),
             QStringLiteral("–"), belowPavu});
    report.row(
        {QStringLiteral("CPU time used by the map (ms)"), spread(cpu),
         QStringLiteral("bare Qt ") + spread(s.cpu[kBareQt]) +
             (m.havePavucontrol ? QStringLiteral(", pavucontrol ") + spread(s.cpu[kPavucontrol])
                                : QString()),
         times(cpu, s.cpu[kBareQt]), QStringLiteral("(less noisy than wall time)")});
    report.row({QStringLiteral("memory 1 s after map: RSS / PSS (MiB)"), memory(kKelvaro),
                QStringLiteral("bare Qt ") + memory(kBareQt),
                QStringLiteral("**+%1 MiB** RSS").arg(fmt(m.extraMiB)),
                QStringLiteral("≤ +6 MiB")});
    report.row({QString(), QString(), QStringLiteral("Qt that polls ") + memory(kPollingQt),
                times(rss, s.rss[kPollingQt]) + QStringLiteral(" RSS"), QString()});
    if (m.havePavucontrol)
        report.row({QString(), QString(), QStringLiteral("pavucontrol ") + memory(kPavucontrol),
                    QStringLiteral("**%1** RSS").arg(times(rss, s.rss[kPavucontrol])), belowPavu});
}

} // namespace

void measureStartup(Fixture& fx, Report& report)
{
    say(QStringLiteral("== start-up and memory (%1 runs each, interleaved)").arg(fx.config().runs));
    const QList<Program> progs = fx.windowPrograms();
    fx.warmUp(progs); // fonts, libraries, the settings file
    StartupSamples s = runRounds(fx, progs);
    const Medians m = mediansOf(s);
    recordFigures(report, progs, s, m);
    recordGoals(report, s, m);
    recordRows(report, s, m);
}

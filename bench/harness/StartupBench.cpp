// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and memory: each window program started to its window's map, in interleaved rounds,
// against the bare Qt program with the same controls: under openbox, and on a display without a
// window manager (Xvfb alone), where the window manager's share of the time is not in either.

#include "Fixture.h"
#include "Measurements.h"
#include "Report.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

using namespace ProgramKey;

struct StartupSamples
{
    RoundSamples map, cpu, rss, pss; // under the window manager
    RoundSamples bareMap, bareCpu;   // without one
};

StartupSamples runRounds(Fixture& fx, const QList<Program>& progs)
{
    StartupSamples s;
    const int runs = fx.config().runs;
    const int bareRuns = fx.haveBareDisplay() ? fx.config().bareRuns : 0;
    // Both displays in one rotation, so that a burst of load hits either as often.
    interleave(std::max(runs, bareRuns), progs.size() * 2, [&](qsizetype job, int r) {
        const Program& p = progs[job / 2];
        const bool bare = job % 2;
        if (r >= (bare ? bareRuns : runs))
            return;
        const std::optional<Start> start =
            bare ? fx.startOnce(p, {.screen = Screen::Bare}) : fx.startOnce(p, {.settleMs = 1000});
        if (start) {
            (bare ? s.bareMap : s.map).add(p.key, r, start->mapMs);
            (bare ? s.bareCpu : s.cpu).add(p.key, r, start->cpuMs);
            if (!bare) {
                s.rss.add(p.key, r, start->rssKb / 1024);
                s.pss.add(p.key, r, start->pssKb / 1024);
            }
        }
        sleepMs(bare ? 150 : 200);
    });
    return s;
}

// Kelvaro over another program, by their medians.
double over(RoundSamples& t, const QString& key)
{
    return ratio(t[kKelvaro].median(), t[key].median());
}

// Every sample, and the ratios paired by round; the ratios of the medians and the memory above
// bare Qt's follow from the medians, and the goals' values are in the goals.
void recordFigures(Report& report, const QList<Program>& progs, StartupSamples& s)
{
    QJsonObject fig;
    for (const Program& p : progs) {
        QJsonObject o;
        o[u"map_ms"_s] = s.map[p.key].json();
        o[u"map_ms_without_wm"_s] = s.bareMap[p.key].json();
        o[u"cpu_to_map_ms"_s] = s.cpu[p.key].json();
        o[u"cpu_to_map_ms_without_wm"_s] = s.bareCpu[p.key].json();
        o[u"rss_mib"_s] = s.rss[p.key].json(2);
        o[u"pss_mib"_s] = s.pss[p.key].json(2);
        if (!p.title.isEmpty())
            o[u"window_recognised_by_title"_s] = p.title;
        fig[p.key] = o;
    }
    fig[u"paired_ratio_kelvaro_to_bare"_s] = s.map.paired(kKelvaro, kBareQt).json();
    fig[u"paired_ratio_kelvaro_to_bare_without_wm"_s] = s.bareMap.paired(kKelvaro, kBareQt).json();
    report.figures(u"startup_memory"_s, fig);
}

void recordGoals(Report& report, StartupSamples& s, bool pavu, bool haveBare)
{
    const QString missing = u"pavucontrol not measured"_s;
    const QString noBare = u"no display without a window manager"_s;
    // Kelvaro at most limit times ref in t; the value is why when have is false.
    auto goal = [&](const char* figure, const char* target, RoundSamples& t, const QString& ref,
                    double limit, bool have, const QString& why) {
        const double v = over(t, ref);
        report.goal(QString::fromUtf8(figure), QString::fromUtf8(target), have ? times(v) : why,
                    v <= limit, !std::isnan(v));
    };
    goal("start-up under openbox", "≤ 1.3× bare Qt", s.map, kBareQt, 1.3, true, {});
    goal("start-up without a window manager", "≤ 1.15× bare Qt", s.bareMap, kBareQt, 1.15, haveBare,
         noBare);
    goal("start-up without a window manager", "≤ 0.5× pavucontrol", s.bareMap, kPavucontrol, 0.5,
         pavu && haveBare, pavu ? noBare : missing);
    goal("start-up under openbox", "≤ 0.5× pavucontrol", s.map, kPavucontrol, 0.5, pavu, missing);
    const double extraMiB = s.rss[kKelvaro].median() - s.rss[kBareQt].median();
    report.goal(u"memory"_s, u"RSS ≤ bare Qt + 6 MiB"_s, u"+%1 MiB"_s.arg(fmt(extraMiB, 1)),
                extraMiB <= 6, !std::isnan(extraMiB));
    goal("memory", "RSS ≤ 0.7× pavucontrol's", s.rss, kPavucontrol, 0.7, pavu, missing);
}

void recordRows(Report& report, const Config& cfg, StartupSamples& s, bool pavu, bool haveBare)
{
    // A figure's rows: Kelvaro's cell(), then bare Qt's with its ratio and goal given, the Qt
    // that polls' and pavucontrol's with Kelvaro over them (unit after the ratio). Without
    // pavucontrol, a figure with a goal on it says why it has no figure.
    auto figureRows = [&](const QString& figure, RoundSamples& t,
                          const std::function<QString(const QString&)>& cell,
                          const QString& bareRatio, const QString& bareGoal,
                          const QString& pavuGoal = {}, const QString& unit = {}) {
        QList<RefCells> refs{
            {u"bare Qt "_s + cell(kBareQt), bareRatio, bareGoal},
            {u"Qt that polls "_s + cell(kPollingQt), times(over(t, kPollingQt)) + unit}};
        if (pavu)
            refs.append({u"pavucontrol "_s + cell(kPavucontrol),
                         times(over(t, kPavucontrol), !pavuGoal.isEmpty()) + unit, pavuGoal});
        else if (!pavuGoal.isEmpty())
            // Why pavucontrol has no figure: what scripts/bench said, or that it was not started.
            refs.append(
                {u"pavucontrol not measured: "_s +
                     (cfg.pavucontrolNote.isEmpty() ? u"not installed"_s : cfg.pavucontrolNote),
                 u"–"_s, pavuGoal});
        report.rows(figure, cell(kKelvaro), refs);
    };
    // Start-up: Kelvaro against bare Qt (the goal's row), then the Qt that polls and pavucontrol.
    auto startRows = [&](const QString& figure, RoundSamples& t, const QString& goal) {
        figureRows(
            figure, t, [&](const QString& key) { return spread(t[key]); },
            u"**%1×** (paired %2)"_s.arg(fmt(over(t, kBareQt), 2),
                                         spread(t.paired(kKelvaro, kBareQt), 2)),
            goal, u"≤ 0.5×"_s);
    };
    startRows(u"start-up under openbox, exec → window mapped (ms)"_s, s.map, u"≤ 1.3×"_s);
    if (!haveBare) {
        report.row({u"start-up without a window manager (Xvfb alone)"_s,
                    u"not measured: the display without one did not start"_s, QString(), u"–"_s,
                    u"≤ 1.15×"_s});
    } else {
        startRows(u"start-up without a window manager (Xvfb alone), exec → "
                  "MapNotify (ms)"_s,
                  s.bareMap, u"≤ 1.15×"_s);
        // What openbox adds to a program, by the medians.
        auto wmShare = [&](const QString& key) {
            return fmt(s.map[key].median() - s.bareMap[key].median());
        };
        report.row({u" the window manager's share (ms, openbox less Xvfb alone)"_s,
                    wmShare(kKelvaro),
                    u"bare Qt %1, Qt that polls %2%3"_s.arg(
                        wmShare(kBareQt), wmShare(kPollingQt),
                        pavu ? u", pavucontrol "_s + wmShare(kPavucontrol) : QString()),
                    QString(), QString()});
    }

    // The CPU time of all a program's threads by the map: less moved by the neighbours' load
    // than the wall time, which under load is mostly the wait for a CPU.
    auto cpuRows = [&](const QString& figure, RoundSamples& c) {
        figureRows(
            figure, c, [&](const QString& key) { return spread(c[key]); }, times(over(c, kBareQt)),
            u"(less noisy than wall time)"_s);
    };
    cpuRows(u"CPU time used by the map, under openbox (ms)"_s, s.cpu);
    if (haveBare)
        cpuRows(u"CPU time used by the map, without a window manager (ms)"_s, s.bareCpu);

    // "RSS / PSS" of one program, by their medians.
    figureRows(
        u"memory 1 s after map: RSS / PSS (MiB)"_s, s.rss,
        [&](const QString& key) {
            return fmt(s.rss[key].median()) + u" / "_s + fmt(s.pss[key].median());
        },
        u"**+%1 MiB** RSS"_s.arg(fmt(s.rss[kKelvaro].median() - s.rss[kBareQt].median())),
        u"≤ +6 MiB"_s, u"≤ 0.7× RSS"_s, u" RSS"_s);
}

} // namespace

void measureStartup(Fixture& fx, Report& report)
{
    say(u"== start-up and memory (%1 runs each under openbox, %2 without a window "
        "manager, interleaved)"_s.arg(fx.config().runs)
            .arg(fx.haveBareDisplay() ? fx.config().bareRuns : 0));
    const QList<Program> progs = fx.windowPrograms();
    fx.warmUp(progs); // fonts, libraries, the settings file
    if (fx.haveBareDisplay())
        fx.warmUp(progs, Screen::Bare);
    StartupSamples s = runRounds(fx, progs);
    const bool pavu = !s.map[kPavucontrol].empty(), haveBare = !s.bareMap[kKelvaro].empty();
    recordFigures(report, progs, s);
    recordGoals(report, s, pavu, haveBare);
    recordRows(report, fx.config(), s, pavu, haveBare);
}

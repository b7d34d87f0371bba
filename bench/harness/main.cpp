// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmark harness, run by scripts/bench. It starts the virtual displays (one with a window
// manager, one without) and the private sound server as the tests do, measures Kelvaro and the
// references side by side, prints the table and writes the figures as JSON.
//
// Every figure is a ratio against a reference measured in the same run, with the runs of the
// programs interleaved (or, for CPU time, in alternating rounds), since the machine is shared.

#include "Fixture.h"
#include "Measurements.h"
#include "Options.h"
#include "Report.h"

#include <QCoreApplication>

#include <utility>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // By the names --only takes, in the order of the table.
    const std::pair<QString, void (*)(Fixture&, Report&)> measurements[] = {
        {u"startup"_s, measureStartup},   {u"startup-breakdown"_s, measureStartupBreakdown},
        {u"idle"_s, measurePolling},      {u"roundtrips"_s, measureRoundTrips},
        {u"write"_s, measureVolumeWrite}, {u"settings"_s, measureSettings},
        {u"cli"_s, measureCommandLine},
    };
    QStringList names;
    for (const auto& m : measurements)
        names << m.first;
    const Config cfg = configFromCommandLine(app.arguments(), names);
    Report report;
    Fixture fx(cfg, report);
    if (!fx.prepare())
        return 1;
    for (const auto& [name, run] : measurements)
        if (cfg.only.contains(name))
            run(fx, report);
    report.write(cfg);
    // A benchmark measures; it never fails the command because a goal is missed.
    return 0;
}

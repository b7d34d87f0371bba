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

#include <cstdio>

namespace {

struct Measurement
{
    const char* name; // for --only
    void (*run)(Fixture&, Report&);
};

// In the order of the table.
const Measurement kMeasurements[] = {
    {"startup", measureStartup},   {"startup-breakdown", measureStartupBreakdown},
    {"idle", measurePolling},      {"roundtrips", measureRoundTrips},
    {"write", measureVolumeWrite}, {"settings", measureSettings},
    {"cli", measureCommandLine},
};

// false (said) when --only names a measurement there is not.
bool knownMeasurements(const QStringList& names)
{
    QStringList known;
    for (const Measurement& m : kMeasurements)
        known << QLatin1String(m.name);
    for (const QString& name : names)
        if (name != QLatin1String("all") && !known.contains(name)) {
            std::fprintf(stderr, "kelvaro_bench: --only: no measurement \"%s\" (%s)\n",
                         qPrintable(name), qPrintable(known.join(QStringLiteral(", "))));
            return false;
        }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Config cfg = configFromCommandLine(app.arguments());
    if (!knownMeasurements(cfg.only))
        return 2;
    Report report;
    Fixture fx(cfg, report);
    if (!fx.prepare())
        return 1;
    const bool all = cfg.only.contains(QStringLiteral("all"));
    for (const Measurement& m : kMeasurements)
        if (all || cfg.only.contains(QLatin1String(m.name)))
            m.run(fx, report);
    report.write(cfg);
    // A benchmark measures; it never fails the command because a goal is missed.
    return 0;
}

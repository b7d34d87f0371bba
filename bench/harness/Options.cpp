// SPDX-License-Identifier: GPL-3.0-or-later

#include "Options.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace {

// Sets a field from an option's text; false when the text is not a value the field takes.
using Setter = bool (*)(Config&, const QString&);

struct Option
{
    const char* name;
    const char* argument;     // nullptr for a switch
    const char* defaultValue; // nullptr: the option must be given
    const char* help;
    Setter set;
};

template <auto Field> bool setText(Config& cfg, const QString& value)
{
    cfg.*Field = value;
    return true;
}

template <auto Field> bool setList(Config& cfg, const QString& value)
{
    cfg.*Field = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    return true;
}

// Counts and pids: a whole number above 0.
template <auto Field> bool setPositive(Config& cfg, const QString& value)
{
    using Number = std::remove_reference_t<decltype(cfg.*Field)>;
    bool ok = false;
    const qlonglong n = value.toLongLong(&ok);
    if (!ok || n <= 0 || n > std::numeric_limits<Number>::max())
        return false;
    cfg.*Field = Number(n);
    return true;
}

bool setQuick(Config& cfg, const QString&)
{
    cfg.runs = 3;
    cfg.bareRuns = 3;
    cfg.breakdownRuns = 3;
    cfg.idleRounds = 3;
    cfg.countWindowMs = 2000;
    cfg.writeRuns = 4;
    cfg.saveRuns = 3;
    return true;
}

// The one list of options: parsing, the defaults and the usage text all come from it.
const Option kOptions[] = {
    {"kelvaro", "path", nullptr, "The program to measure.", setText<&Config::kelvaro>},
    {"work", "dir", nullptr, "Scratch folder on disk.", setText<&Config::work>},
    {"pavucontrol", "path", "", "pavucontrol's path, when installed.",
     setText<&Config::pavucontrol>},
    {"pavucontrol-note", "text", "", "Why pavucontrol is missing.",
     setText<&Config::pavucontrolNote>},
    {"pavucontrol-title", "text", "Volume Control",
     "The title of pavucontrol's window, by which the window watcher knows it.",
     setText<&Config::pavucontrolTitle>},
    {"json", "path", nullptr, "Where the figures go.", setText<&Config::json>},
    {"table", "path", nullptr, "Where the table goes.", setText<&Config::table>},
    {"command", "text", "", "The command line, for the record.", setText<&Config::command>},
    {"revision", "text", "", "The source revision measured.", setText<&Config::revision>},
    {"runs", "n", "12",
     "Start-ups of each program, interleaved (with the settings files: at least 10), and runs "
     "of each command.",
     setPositive<&Config::runs>},
    {"bare-runs", "n", "13",
     "Start-ups of each program on the display without a window manager, interleaved.",
     setPositive<&Config::bareRuns>},
    {"breakdown-runs", "n", "7",
     "Runs of each program for the start-up breakdown (untraced, then under strace).",
     setPositive<&Config::breakdownRuns>},
    {"quick", nullptr, "", "Fewer runs (for trying the bench out; figures are rough).", setQuick},
    {"only", "list", "all",
     "Only these measurements, comma-separated: startup, startup-breakdown, idle, roundtrips, "
     "write, settings, cli.",
     setList<&Config::only>},
};

QString usageLine(const Option& o)
{
    const QString help = QString::fromUtf8(o.help);
    if (!o.defaultValue)
        return help + QStringLiteral(" Needed.");
    return o.argument && *o.defaultValue
               ? help + QStringLiteral(" Default: %1.").arg(QString::fromUtf8(o.defaultValue))
               : help;
}

[[noreturn]] void refuse(const QString& why)
{
    std::fprintf(stderr, "kelvaro_bench: %s\n", qPrintable(why));
    std::exit(2);
}

} // namespace

Config configFromCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Kelvaro's benchmarks; run through scripts/bench."));
    parser.addHelpOption();
    for (const Option& o : kOptions)
        parser.addOption(QCommandLineOption(QString::fromUtf8(o.name), usageLine(o),
                                            QString::fromUtf8(o.argument ? o.argument : "")));
    parser.process(arguments);

    // Defaults first, then the switches (--quick is a set of defaults), then what was given,
    // so that "--quick --runs 5" makes five runs.
    Config cfg;
    for (const Option& o : kOptions) {
        if (o.argument && o.defaultValue)
            o.set(cfg, QString::fromUtf8(o.defaultValue));
        else if (o.argument && !parser.isSet(QString::fromUtf8(o.name)))
            refuse(QStringLiteral("--%1 is needed").arg(QString::fromUtf8(o.name)));
    }
    for (const Option& o : kOptions)
        if (!o.argument && parser.isSet(QString::fromUtf8(o.name)))
            o.set(cfg, QString());
    for (const Option& o : kOptions) {
        const QString name = QString::fromUtf8(o.name);
        if (o.argument && parser.isSet(name) && !o.set(cfg, parser.value(name)))
            refuse(QStringLiteral("--%1 does not take \"%2\"").arg(name, parser.value(name)));
    }
    return cfg;
}

// SPDX-License-Identifier: GPL-3.0-or-later

#include "Options.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void refuse(const QString& why)
{
    // The message goes to stderr, and the exit status is 2. Because it never returns, the callers
    // below need no failure path.
    std::fprintf(stderr, "kelvaro_bench: %s\n", qPrintable(why));
    std::exit(2);
}

} // namespace

Config configFromCommandLine(const QStringList& arguments, const QStringList& measurements)
{
    // The joined names appear both in the help for --only and in its error message.
    const QString names = measurements.join(u", "_s);
    const QStringList needed{u"kelvaro"_s, u"work"_s, u"json"_s, u"table"_s};
    QList<QCommandLineOption> options{
        {u"kelvaro"_s, u"The program to measure."_s, u"path"_s},
        {u"work"_s, u"Scratch folder on disk."_s, u"dir"_s},
        {u"pavucontrol"_s, u"pavucontrol's path, when installed."_s, u"path"_s},
        {u"pavucontrol-note"_s, u"Why pavucontrol is missing."_s, u"text"_s},
        {u"pavucontrol-title"_s,
         u"The title of pavucontrol's window, by which the window watcher knows it."_s, u"text"_s,
         u"Volume Control"_s},
        {u"json"_s, u"Where the figures go."_s, u"path"_s},
        {u"table"_s, u"Where the table goes."_s, u"path"_s},
        {u"command"_s, u"The command line, for the record."_s, u"text"_s},
        {u"revision"_s, u"The source revision measured."_s, u"text"_s},
        {u"runs"_s,
         u"Start-ups of each program, interleaved (with the settings files: at least 10), and "
         "runs of each command."_s,
         u"n"_s, u"12"_s},
        {u"bare-runs"_s,
         u"Start-ups of each program on the display without a window manager, interleaved."_s,
         u"n"_s, u"13"_s},
        {u"breakdown-runs"_s,
         u"Runs of each program for the start-up breakdown (untraced, then under strace)."_s,
         u"n"_s, u"7"_s},
        {u"quick"_s, u"Fewer runs (for trying the bench out; figures are rough)."_s},
        {u"only"_s, u"Only these measurements, comma-separated: %1."_s.arg(names), u"list"_s,
         u"all"_s},
    };
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Kelvaro's benchmarks; run through scripts/bench."_s);
    parser.addHelpOption();
    for (QCommandLineOption& o : options) {
        // Each option here has one name, so names().first() is its long name. For example, --runs
        // is described with " Default: 12." added, while --json gets " Needed.".
        if (needed.contains(o.names().first()))
            o.setDescription(o.description() + u" Needed."_s);
        else if (!o.defaultValues().isEmpty())
            o.setDescription(o.description() + u" Default: %1."_s.arg(o.defaultValues().first()));
        parser.addOption(o);
    }
    // This handles --help, which prints the usage and exits, and rejects unknown options before
    // any check below.
    parser.process(arguments);

    // The required options are checked only after parsing, so --help works without them.
    for (const QString& name : needed)
        if (!parser.isSet(name))
            refuse(u"--%1 is needed"_s.arg(name));
    const auto text = [&](const char* name) { return parser.value(QString::fromLatin1(name)); };
    Config cfg;
    cfg.kelvaro = text("kelvaro");
    cfg.work = text("work");
    cfg.pavucontrol = text("pavucontrol");
    cfg.pavucontrolNote = text("pavucontrol-note");
    cfg.pavucontrolTitle = text("pavucontrol-title");
    cfg.json = text("json");
    cfg.table = text("table");
    cfg.command = text("command");
    cfg.revision = text("revision");
    // --quick is a set of defaults, and what is given wins: "--quick --runs 5" makes five runs.
    const bool quick = parser.isSet(u"quick"_s);
    const auto count = [&](const char* name) {
        // --quick yields 3 only for counts not given. Without --quick, an option not given reads
        // its default text, such as "12".
        if (quick && !parser.isSet(QString::fromLatin1(name)))
            return 3;
        bool ok = false;
        const int n = text(name).toInt(&ok);
        // "0", "-1" and "abc" are all refused.
        if (!ok || n <= 0)
            refuse(u"--%1 does not take \"%2\""_s.arg(QString::fromLatin1(name), text(name)));
        return n;
    };
    cfg.runs = count("runs");
    cfg.bareRuns = count("bare-runs");
    cfg.breakdownRuns = count("breakdown-runs");
    // These fields have no options of their own, so --quick always sets them.
    if (quick) {
        cfg.idleRounds = 3;
        cfg.countWindowMs = 2000;
        cfg.writeRuns = 4;
        cfg.saveRuns = 3;
    }
    // SkipEmptyParts makes "startup,,polling" two names. "all" anywhere, as in "all,polling",
    // replaces the whole list with every measurement before the names are checked.
    cfg.only = text("only").split(u',', Qt::SkipEmptyParts);
    if (cfg.only.contains(u"all"_s))
        cfg.only = measurements;
    for (const QString& name : cfg.only)
        if (!measurements.contains(name))
            refuse(u"--only: no measurement \"%1\" (%2)"_s.arg(name, names));
    return cfg;
}

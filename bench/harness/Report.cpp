// SPDX-License-Identifier: GPL-3.0-or-later

#include "Report.h"

#include "Options.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSysInfo>

#include <cmath>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// "| a | b |", an empty cell as "| |"; an empty first cell as "|  |", so that a continuation
// row reads as one under the figure it continues.
QString markdownRow(const QStringList& cells)
{
    QString line = u"|"_s;
    // Index 0 always gets its leading space. For example, {"a", "", "b"} gives "| a | | b |".
    for (qsizetype i = 0; i < cells.size(); ++i)
        line += (i && cells[i].isEmpty() ? QString() : u' ' + cells[i]) + u" |"_s;
    return line;
}

// A table's header row and the rule under it.
QStringList markdownHeader(const QStringList& header)
{
    // For example, three header cells give the rule "|---|---|---|".
    return {markdownRow(header), u"|"_s + u"---|"_s.repeated(header.size())};
}

QString cpuModel()
{
    QFile f(u"/proc/cpuinfo"_s);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // MultilineOption makes ^ and $ match at each line, and only the first match is taken. The
    // result is empty when the file cannot be read or has no such line.
    const QRegularExpression re(u"^model name\\s*:(.*)$"_s, QRegularExpression::MultilineOption);
    return re.match(QString::fromUtf8(f.readAll())).captured(1).trimmed();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A short write counts as a failure too. It is only said and does not stop the bench.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        say(u"cannot write "_s + path);
}

} // namespace

void say(const QString& text)
{
    std::fputs((text + u'\n').toUtf8().constData(), stdout);
    // Flushing each line makes progress appear while long measurements run, even when stdout is a
    // pipe.
    std::fflush(stdout);
}

QString fmt(double v, int decimals)
{
    // NaN, a figure not taken, shows as an en dash. For example, fmt(1.234, 2) gives "1.23".
    return std::isnan(v) ? u"–"_s : QString::number(v, 'f', decimals);
}

QString spread(const Samples& s, int decimals)
{
    if (s.empty())
        return u"–"_s;
    return u"%1 (%2–%3)"_s.arg(fmt(s.median(), decimals), fmt(s.min(), decimals),
                               fmt(s.max(), decimals));
}

// For example, times(1.1, true) gives "**1.10×**".
QString times(double ratio, bool bold)
{
    const QString x = fmt(ratio, 2) + u"×"_s;
    return bold ? u"**"_s + x + u"**"_s : x;
}

void Report::note(const QString& text)
{
    FNotes << text;
    say(u"note: "_s + text);
}

void Report::goal(const QString& figure, const QString& target, const QString& value, bool met,
                  bool known)
{
    // An unknown goal is written as null in JSON and as "not measured" in the table, never as yes
    // or no.
    FGoals.append(QJsonObject{{u"figure"_s, figure},
                              {u"goal"_s, target},
                              {u"value"_s, value},
                              {u"met"_s, known ? QJsonValue(met) : QJsonValue()}});
    FGoalRows << markdownRow({figure + u": "_s + target, value,
                              !known ? u"not measured"_s : (met ? u"yes"_s : u"**no**"_s)});
}

void Report::row(const QStringList& cells)
{
    FTable << markdownRow(cells);
}

void Report::rows(const QString& figure, const QString& kelvaro, const QList<RefCells>& refs)
{
    // The figure and Kelvaro's value appear only on the first row. Later rows leave those two
    // cells blank, so they read as continuations. An empty refs writes nothing.
    for (qsizetype i = 0; i < refs.size(); ++i)
        row({i ? QString() : figure, i ? QString() : kelvaro, refs[i].reference, refs[i].ratio,
             refs[i].goal});
}

void Report::figures(const QString& key, const QJsonObject& value)
{
    // A second call with the same key replaces the earlier figures.
    FFigures[key] = value;
}

void Report::section(const QString& title, const QStringList& header,
                     const QList<QStringList>& rows)
{
    // Each section starts with a blank line, its title and another blank line before its table.
    FSections << QString() << title << QString() << markdownHeader(header);
    for (const QStringList& r : rows)
        FSections << markdownRow(r);
}

void Report::write(const Config& cfg) const
{
    const int cores = int(::sysconf(_SC_NPROCESSORS_ONLN));
    const QString cpu = cpuModel();
    // The same time stamp is used for the JSON and the table, so the two files agree.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QJsonObject machine{{u"cores"_s, cores},
                              {u"kernel"_s, QSysInfo::kernelVersion()},
                              {u"os"_s, QSysInfo::prettyProductName()},
                              {u"cpu"_s, cpu}};
    const QJsonObject json{{u"date"_s, now.toString(Qt::ISODate)},
                           {u"command"_s, cfg.command},
                           {u"revision"_s, cfg.revision},
                           {u"machine"_s, machine},
                           {u"figures"_s, FFigures},
                           {u"goals"_s, FGoals},
                           {u"notes"_s, QJsonArray::fromStringList(FNotes)}};
    writeFile(cfg.json, QJsonDocument(json).toJson());

    // An empty command shows as kelvaro_bench and an empty revision as unknown.
    QStringList md{u"`%1` on %2, %3 cores (%4), revision %5:"_s.arg(
                       cfg.command.isEmpty() ? u"kelvaro_bench"_s : cfg.command,
                       now.toString(u"yyyy-MM-dd"_s), QString::number(cores), cpu,
                       cfg.revision.isEmpty() ? u"unknown"_s : cfg.revision),
                   QString()};
    md << markdownHeader({u"figure"_s, u"Kelvaro: median (min–max)"_s,
                          u"reference: median (min–max)"_s, u"ratio"_s, u"goal"_s})
       << FTable << QString() << markdownHeader({u"goal"_s, u"value"_s, u"met"_s}) << FGoalRows
       << FSections;
    // Notes end the table as a bulleted list, and only when there are any.
    if (!FNotes.isEmpty())
        md << QString() << u"- "_s + FNotes.join(u"\n- "_s);
    const QString text = md.join(u'\n');
    writeFile(cfg.table, (text + u'\n').toUtf8());
    // The table is also printed, after writing, so the run's output ends with it.
    say(u'\n' + text + u'\n');
    say(u"written: "_s + cfg.json + u" and "_s + cfg.table);
}

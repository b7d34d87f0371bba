// SPDX-License-Identifier: GPL-3.0-or-later

#include "Report.h"

#include "Options.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QSysInfo>
#include <QTextStream>

#include <cmath>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

// "| a | b |", an empty cell as "| |"; an empty first cell as "|  |", so that a continuation
// row reads as one under the figure it continues.
QString markdownRow(const QStringList& cells)
{
    QString line = QStringLiteral("|");
    for (qsizetype i = 0; i < cells.size(); ++i)
        line += cells[i].isEmpty() ? (i == 0 ? QStringLiteral("  |") : QStringLiteral(" |"))
                                   : QLatin1Char(' ') + cells[i] + QStringLiteral(" |");
    return line;
}

QJsonObject machineJson()
{
    utsname u{};
    ::uname(&u);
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
    return machine;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    else
        say(QStringLiteral("cannot write ") + path);
}

} // namespace

void say(const QString& text)
{
    out() << text << Qt::endl;
}

QString fmt(double v, int decimals)
{
    if (std::isnan(v))
        return QStringLiteral("–");
    return QString::number(v, 'f', decimals);
}

QString spread(const Samples& s, int decimals)
{
    if (s.empty())
        return QStringLiteral("–");
    return QStringLiteral("%1 (%2–%3)")
        .arg(fmt(s.median(), decimals), fmt(s.min(), decimals), fmt(s.max(), decimals));
}

QString times(double ratio, bool bold)
{
    const QString x = fmt(ratio, 2) + QStringLiteral("×");
    return bold ? QStringLiteral("**") + x + QStringLiteral("**") : x;
}

void Report::note(const QString& text)
{
    FNotes.append(text);
    say(QStringLiteral("note: ") + text);
}

void Report::goal(const QString& figure, const QString& target, const QString& value, bool met,
                  bool known)
{
    QJsonObject g;
    g[QStringLiteral("figure")] = figure;
    g[QStringLiteral("goal")] = target;
    g[QStringLiteral("value")] = value;
    g[QStringLiteral("met")] = known ? QJsonValue(met) : QJsonValue();
    FGoals.append(g);
}

void Report::row(const QStringList& cells)
{
    FTable << markdownRow(cells);
}

void Report::rows(const QString& figure, const QString& kelvaro, const QList<RefCells>& refs)
{
    for (qsizetype i = 0; i < refs.size(); ++i)
        row({i ? QString() : figure, i ? QString() : kelvaro, refs[i].reference, refs[i].ratio,
             refs[i].goal});
}

void Report::figures(const QString& key, const QJsonObject& value)
{
    FFigures[key] = value;
}

void Report::section(const QString& title, const QStringList& header,
                     const QList<QStringList>& rows)
{
    FSections << QString() << title << QString() << markdownRow(header);
    QString rule = QStringLiteral("|");
    for (qsizetype i = 0; i < header.size(); ++i)
        rule += QStringLiteral("---|");
    FSections << rule;
    for (const QStringList& r : rows)
        FSections << markdownRow(r);
}

QJsonObject Report::json(const Config& cfg, const QJsonObject& machine) const
{
    QJsonObject root;
    root[QStringLiteral("date")] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    root[QStringLiteral("command")] = cfg.command;
    root[QStringLiteral("revision")] = cfg.revision;
    root[QStringLiteral("machine")] = machine;
    root[QStringLiteral("figures")] = FFigures;
    root[QStringLiteral("goals")] = FGoals;
    root[QStringLiteral("notes")] = FNotes;
    return root;
}

QStringList Report::markdown(const Config& cfg, const QJsonObject& machine) const
{
    QStringList md;
    md << QStringLiteral("`%1` on %2, %3 cores (%4), revision %5:")
              .arg(cfg.command.isEmpty() ? QStringLiteral("kelvaro_bench") : cfg.command,
                   QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd")))
              .arg(machine[QStringLiteral("cores")].toInt())
              .arg(machine[QStringLiteral("cpu")].toString(),
                   cfg.revision.isEmpty() ? QStringLiteral("unknown") : cfg.revision);
    md << QString();
    md << markdownRow({QStringLiteral("figure"), QStringLiteral("Kelvaro: median (min–max)"),
                       QStringLiteral("reference: median (min–max)"), QStringLiteral("ratio"),
                       QStringLiteral("goal")});
    md << QStringLiteral("|---|---|---|---|---|");
    md << FTable;
    md << QString();
    md << markdownRow({QStringLiteral("goal"), QStringLiteral("value"), QStringLiteral("met")});
    md << QStringLiteral("|---|---|---|");
    for (const QJsonValue& v : FGoals) {
        const QJsonObject g = v.toObject();
        const QJsonValue met = g[QStringLiteral("met")];
        md << markdownRow({g[QStringLiteral("figure")].toString() + QStringLiteral(": ") +
                               g[QStringLiteral("goal")].toString(),
                           g[QStringLiteral("value")].toString(),
                           met.isBool()
                               ? (met.toBool() ? QStringLiteral("yes") : QStringLiteral("**no**"))
                               : QStringLiteral("not measured")});
    }
    md << FSections;
    if (!FNotes.isEmpty()) {
        md << QString();
        for (const QJsonValue& v : FNotes)
            md << QStringLiteral("- ") + v.toString();
    }
    return md;
}

void Report::write(const Config& cfg) const
{
    const QJsonObject machine = machineJson();
    writeFile(cfg.json, QJsonDocument(json(cfg, machine)).toJson());
    const QStringList md = markdown(cfg, machine);
    writeFile(cfg.table, md.join(QLatin1Char('\n')).toUtf8() + '\n');
    say(QString());
    for (const QString& line : md)
        say(line);
    say(QString());
    say(QStringLiteral("written: ") + cfg.json + QStringLiteral(" and ") + cfg.table);
}

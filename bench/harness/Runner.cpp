// SPDX-License-Identifier: GPL-3.0-or-later

#include "Runner.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <cmath>
#include <ctime>

using namespace Qt::StringLiterals;

// Only lines that begin with the key and '=' count, so for key "read_ms" the line "read_ms=3.5"
// adds 3.5 while "read_ms_x=1" adds nothing; a value that does not parse adds 0.
void addValues(Samples& to, const QString& output, const QString& key)
{
    for (const QString& line : output.split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char('=')))
            to.add(line.mid(key.size() + 1).toDouble());
}

CpuUse cpuOf(qint64 pid)
{
    CpuUse use;
    const QString dir = u"/proc/%1/task"_s.arg(pid);
    // Sums over every thread directory; a thread whose schedstat cannot be opened, such as one
    // that ended after the listing, is skipped.
    for (const QString& task : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(dir + QLatin1Char('/') + task + u"/schedstat"_s);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = f.readAll().simplified().split(' ');
        // Of the schedstat fields, the first is the time on a CPU in ns and the third the number
        // of slices.
        if (fields.size() >= 3) {
            use.ns += fields[0].toLongLong();
            use.slices += fields[2].toLongLong();
        }
    }
    return use;
}

std::pair<double, double> memoryOf(qint64 pid)
{
    QFile f(u"/proc/%1/smaps_rollup"_s.arg(pid));
    // An unreadable file leaves the text empty, so both fields come out NaN.
    const QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    auto field = [&](const char* name) {
        const QRegularExpression re(u"^%1:\\s+(\\d+) kB"_s.arg(QLatin1String(name)),
                                    QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = re.match(text);
        return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
    };
    return {field("Rss"), field("Pss")};
}

QStringList sharedObjectsOf(qint64 pid)
{
    QFile f(u"/proc/%1/maps"_s.arg(pid));
    QStringList objects;
    if (!f.open(QIODevice::ReadOnly))
        return objects;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        const QString path = slash < 0 ? QString() : QString::fromUtf8(line.mid(slash));
        // The path starts at the line's first '/'; only a repeat of the path just before is
        // dropped, which folds one library's consecutive mappings.
        if (path.contains(QLatin1String(".so")) && (objects.isEmpty() || objects.last() != path))
            objects << path;
    }
    return objects;
}

void sleepMs(int ms)
{
    QThread::msleep(ulong(ms));
}

static double msOf(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    // For example, 2 s and 500000 ns give 2000.5 ms.
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double monotonicMs()
{
    return msOf(CLOCK_MONOTONIC);
}

double epochMs()
{
    return msOf(CLOCK_REALTIME);
}

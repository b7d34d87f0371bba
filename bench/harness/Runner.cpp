// SPDX-License-Identifier: GPL-3.0-or-later

#include "Runner.h"

#include "support/TestProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <ctime>

ToolOutput parseOutput(const QByteArray& text)
{
    ToolOutput out;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            out.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return out;
}

QStringList valuesOf(const ToolOutput& out, const QString& key)
{
    QStringList v = out.values(key);
    std::reverse(v.begin(), v.end()); // QMultiMap gives the latest first
    return v;
}

Child::Child() = default;

Child::~Child()
{
    end();
}

bool Child::start(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                  const QString& logFile)
{
    end();
    FP.reset(startTestProcess(program, args, env, logFile, FError, TestOutput::Read));
    return FP != nullptr;
}

qint64 Child::pid() const
{
    return FP ? FP->processId() : 0;
}

QByteArray Child::readAvailable(int waitMs)
{
    if (!FP)
        return {};
    if (waitMs > 0)
        FP->waitForReadyRead(waitMs);
    return FP->readAllStandardOutput();
}

void Child::end()
{
    if (FP)
        endTestProcess(FP.get());
    FP.reset();
}

ToolOutput runTool(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                   int timeoutMs, QString* error)
{
    return parseOutput(runTestProgram(program, args, env, timeoutMs, error).toUtf8());
}

CpuUse cpuOf(qint64 pid)
{
    CpuUse use;
    const QString dir = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(dir + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = f.readAll().simplified().split(' ');
        if (fields.size() >= 3) {
            use.ns += fields[0].toLongLong();
            use.slices += fields[2].toLongLong();
        }
    }
    return use;
}

std::pair<double, double> memoryOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    const QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    auto field = [&](const char* name) {
        const QRegularExpression re(QStringLiteral("^%1:\\s+(\\d+) kB").arg(QLatin1String(name)),
                                    QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = re.match(text);
        return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
    };
    return {field("Rss"), field("Pss")};
}

QStringList sharedObjectsOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/maps").arg(pid));
    QStringList objects;
    if (!f.open(QIODevice::ReadOnly))
        return objects;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        const QString path = slash < 0 ? QString() : QString::fromUtf8(line.mid(slash));
        if (path.contains(QLatin1String(".so")) && (objects.isEmpty() || objects.last() != path))
            objects << path;
    }
    return objects;
}

void sleepMs(int ms)
{
    QThread::msleep(ulong(ms));
}

double monotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

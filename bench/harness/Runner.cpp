// SPDX-License-Identifier: GPL-3.0-or-later

#include "Runner.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <sys/prctl.h>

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

Child::~Child()
{
    end(1000);
}

bool Child::start(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                  const QString& logFile)
{
    end();
    FP = std::make_unique<QProcess>();
    FP->setProcessEnvironment(env);
    FP->setProgram(program);
    FP->setArguments(args);
    if (!logFile.isEmpty())
        FP->setStandardErrorFile(logFile, QIODevice::Append);
    FP->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    FP->start();
    if (!FP->waitForStarted(10000)) {
        FError = program + QStringLiteral(": ") + FP->errorString();
        FP.reset();
        return false;
    }
    return true;
}

qint64 Child::pid() const
{
    return FP ? FP->processId() : 0;
}

bool Child::running() const
{
    return FP && FP->state() == QProcess::Running;
}

QString Child::readLine(int timeoutMs)
{
    if (!FP)
        return {};
    QDeadlineTimer deadline(timeoutMs);
    while (!FP->canReadLine()) {
        if (deadline.hasExpired() || FP->state() != QProcess::Running) {
            if (FP->canReadLine())
                break;
            return {};
        }
        FP->waitForReadyRead(
            int(std::max<qint64>(1, std::min<qint64>(100, deadline.remainingTime()))));
    }
    return QString::fromUtf8(FP->readLine()).trimmed();
}

QByteArray Child::readAvailable(int waitMs)
{
    if (!FP)
        return {};
    if (waitMs > 0)
        FP->waitForReadyRead(waitMs);
    return FP->readAllStandardOutput();
}

void Child::end(int graceMs)
{
    if (!FP)
        return;
    const qint64 id = FP->processId();
    if (FP->state() == QProcess::Running) {
        FP->closeWriteChannel();
        if (!FP->waitForFinished(graceMs) && id > 0) {
            ::kill(pid_t(id), SIGCONT);
            ::kill(pid_t(id), SIGTERM);
            if (!FP->waitForFinished(3000)) {
                ::kill(pid_t(id), SIGKILL);
                FP->waitForFinished(3000);
            }
        }
    }
    FP.reset();
}

ToolOutput runTool(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                   int timeoutMs, QString* error)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(program);
    p.setArguments(args);
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    p.start();
    auto fail = [&](const QString& why) {
        if (error)
            *error = QFileInfo(program).fileName() + QStringLiteral(": ") + why;
        return ToolOutput();
    };
    if (!p.waitForStarted(10000))
        return fail(p.errorString());
    if (!p.waitForFinished(timeoutMs)) {
        const qint64 id = p.processId();
        if (id > 0) {
            ::kill(pid_t(id), SIGTERM);
            if (!p.waitForFinished(3000)) {
                ::kill(pid_t(id), SIGKILL);
                p.waitForFinished(3000);
            }
        }
        return fail(QStringLiteral("no end within %1 ms").arg(timeoutMs));
    }
    const QByteArray err = p.readAllStandardError();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return fail(QString::fromUtf8(err).trimmed() +
                    QStringLiteral(" (exit %1)").arg(p.exitCode()));
    return parseOutput(p.readAllStandardOutput());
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

#include "Runner.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <csignal>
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
    p_ = std::make_unique<QProcess>();
    p_->setProcessEnvironment(env);
    p_->setProgram(program);
    p_->setArguments(args);
    if (!logFile.isEmpty())
        p_->setStandardErrorFile(logFile, QIODevice::Append);
    p_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    p_->start();
    if (!p_->waitForStarted(10000)) {
        error_ = program + QStringLiteral(": ") + p_->errorString();
        p_.reset();
        return false;
    }
    return true;
}

qint64 Child::pid() const
{
    return p_ ? p_->processId() : 0;
}

bool Child::running() const
{
    return p_ && p_->state() == QProcess::Running;
}

QString Child::readLine(int timeoutMs)
{
    if (!p_)
        return {};
    QDeadlineTimer deadline(timeoutMs);
    while (!p_->canReadLine()) {
        if (deadline.hasExpired() || p_->state() != QProcess::Running) {
            if (p_->canReadLine())
                break;
            return {};
        }
        p_->waitForReadyRead(
            int(std::max<qint64>(1, std::min<qint64>(100, deadline.remainingTime()))));
    }
    return QString::fromUtf8(p_->readLine()).trimmed();
}

QByteArray Child::readAvailable(int waitMs)
{
    if (!p_)
        return {};
    if (waitMs > 0)
        p_->waitForReadyRead(waitMs);
    return p_->readAllStandardOutput();
}

void Child::end(int graceMs)
{
    if (!p_)
        return;
    const qint64 id = p_->processId();
    if (p_->state() == QProcess::Running) {
        p_->closeWriteChannel();
        if (!p_->waitForFinished(graceMs) && id > 0) {
            ::kill(pid_t(id), SIGCONT);
            ::kill(pid_t(id), SIGTERM);
            if (!p_->waitForFinished(3000)) {
                ::kill(pid_t(id), SIGKILL);
                p_->waitForFinished(3000);
            }
        }
    }
    p_.reset();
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

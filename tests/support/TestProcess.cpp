// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/TestProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>

namespace {

// Starts, runs and ends the tests' helper programs through QProcess, each prepared the same way by
// prepare(): an explicit environment, an argument list, and a parent-death SIGKILL set in the
// child. startTestProcess returns a long-running process owned by the caller, runTestProgram runs
// one to its end on the stack, and both use endTestProcess for a process that must go.
// kStartTimeoutMs bounds every wait for a program to start.
constexpr int kStartTimeoutMs = 10000;

// Prepared, not started: an argument list, no shell, and ended by the kernel with its parent.
void prepare(QProcess& p, const QString& program, const QStringList& args,
             const QProcessEnvironment& env)
{
    p.setProcessEnvironment(env);
    p.setProgram(program);
    p.setArguments(args);
    // The modifier runs in the child after fork and before exec, so PR_SET_PDEATHSIG applies to
    // the helper program itself.
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

} // namespace

QProcess* startTestProcess(const QString& program, const QStringList& args,
                           const QProcessEnvironment& env, const QString& logFile, QString& why,
                           TestOutput output)
{
    auto* p = new QProcess;
    prepare(*p, program, args, env);
    if (output == TestOutput::ToLog)
        p->setStandardOutputFile(logFile, QIODevice::Append);
    // Appending keeps the log of an earlier start in the same folder.
    p->setStandardErrorFile(logFile, QIODevice::Append);
    p->start();
    // A process that did not start is deleted here, and the caller gets only null and why.
    if (!p->waitForStarted(kStartTimeoutMs)) {
        why = program + QStringLiteral(" did not start: ") + p->errorString();
        delete p;
        return nullptr;
    }
    return p;
}

void endTestProcess(QProcess* process)
{
    constexpr int kEndTimeoutMs = 3000;
    const qint64 pid = process->processId();
    // A pid of 0 or less means it never started; a process that is no longer running is left
    // alone.
    if (pid <= 0 || process->state() != QProcess::Running)
        return;
    ::kill(static_cast<pid_t>(pid), SIGCONT);
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    // The SIGCONT sent first lets a process frozen with SIGSTOP act on the SIGTERM; one that
    // ignores SIGTERM for 3 s gets SIGKILL, and the second wait collects it.
    if (!process->waitForFinished(kEndTimeoutMs)) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        process->waitForFinished(kEndTimeoutMs);
    }
}

QString runTestProgram(const QString& program, const QStringList& args,
                       const QProcessEnvironment& env, int timeoutMs, QString* why)
{
    QProcess p;
    prepare(p, program, args, env);
    p.start();
    auto fail = [&](const QString& reason) {
        if (why)
            *why = program + QStringLiteral(": ") + reason;
        return QString();
    };
    // The start wait is capped at 10 s, even when timeoutMs is longer.
    if (!p.waitForStarted(std::min(timeoutMs, kStartTimeoutMs)))
        return fail(p.errorString());
    if (!p.waitForFinished(timeoutMs)) {
        endTestProcess(&p);
        return fail(QStringLiteral("no end within %1 ms").arg(timeoutMs));
    }
    // A crash or a nonzero exit code counts as failure, with the program's standard error given as
    // the reason.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return fail(QString::fromUtf8(p.readAllStandardError()).trimmed() +
                    QStringLiteral(" (exit %1)").arg(p.exitCode()));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Empty output is turned into an empty string, so a null result always means failure.
    return out.isNull() ? QStringLiteral("") : out;
}

bool copyKelvaroInto(const QString& program, const QString& folder)
{
    // The module is looked for beside the program, by its absolute folder.
    const QString module = QFileInfo(program).absolutePath() + QStringLiteral("/kelvaro-window.so");
    return QFile::copy(program, folder + QStringLiteral("/kelvaro")) &&
           QFile::copy(module, folder + QStringLiteral("/kelvaro-window.so"));
}

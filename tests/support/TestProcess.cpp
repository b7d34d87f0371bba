// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/TestProcess.h"

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>

QProcess* startTestProcess(const QString& program, const QStringList& args,
                           const QProcessEnvironment& env, const QString& logFile, QString& why,
                           TestOutput output)
{
    constexpr int kStartTimeoutMs = 10000;
    auto* p = new QProcess;
    p->setProcessEnvironment(env);
    p->setProgram(program);
    p->setArguments(args);
    if (output == TestOutput::ToLog)
        p->setStandardOutputFile(logFile, QIODevice::Append);
    p->setStandardErrorFile(logFile, QIODevice::Append);
    p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    p->start();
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
    if (pid <= 0 || process->state() != QProcess::Running)
        return;
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    if (!process->waitForFinished(kEndTimeoutMs)) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        process->waitForFinished(kEndTimeoutMs);
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QProcess;

// Starts a helper program for a test (a server, a display, a window manager) from an argument
// list, its standard error appended to logFile, and its standard output too unless the caller
// reads it; tied to the test: should the test die, the kernel ends it too. Returns the running
// process (the caller owns it and ends it by its id), or null with why set.
enum class TestOutput
{
    ToLog,
    Read
};
QProcess* startTestProcess(const QString& program, const QStringList& args,
                           const QProcessEnvironment& env, const QString& logFile, QString& why,
                           TestOutput output = TestOutput::ToLog);

// Ends a process a test started, by its id: SIGTERM (after SIGCONT, should it be stopped), then
// SIGKILL should it not end within a few seconds. A process that has already ended is left as
// it is.
void endTestProcess(QProcess* process);

// Runs a program to its end, tied to the caller like the others; its standard output (an empty
// string, not a null one, when it printed nothing), or a null string with why set when it did
// not start, did not end within timeoutMs (it is then ended) or failed.
QString runTestProgram(const QString& program, const QStringList& args,
                       const QProcessEnvironment& env, int timeoutMs, QString* why = nullptr);

// Copies the program (build/kelvaro) into folder as "kelvaro", and with it the window's module
// it loads from beside itself (kelvaro-window.so), as a program in a folder of its own needs
// them; false when either cannot be copied.
bool copyKelvaroInto(const QString& program, const QString& folder);

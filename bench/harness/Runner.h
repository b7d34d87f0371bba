// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QMultiMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// "key=value" lines of a tool's output; a key may come many times, in order.
using ToolOutput = QMultiMap<QString, QString>;
ToolOutput parseOutput(const QByteArray& text);
// The values of one key in the order they were printed.
QStringList valuesOf(const ToolOutput& out, const QString& key);

// A process the bench started. It is ended by its pid (SIGTERM, then SIGKILL) when end() is
// called or the object goes; the kernel ends it too should the bench itself die.
class Child
{
public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool start(const QString& program, const QStringList& args, const QProcessEnvironment& env,
               const QString& logFile = {});
    qint64 pid() const;
    bool running() const;
    // The next line of standard output, without its line end; a null string after timeoutMs.
    QString readLine(int timeoutMs);
    // Whatever it has written to standard output by now (after waiting up to waitMs for more).
    QByteArray readAvailable(int waitMs = 0);
    // Closes its standard input (the tools take that as the end), waits, then signals.
    void end(int graceMs = 4000);
    QString error() const { return FError; }

private:
    std::unique_ptr<QProcess> FP;
    QString FError;
};

// Runs a tool to its end (bounded); its output, or an empty map with *error set.
ToolOutput runTool(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                   int timeoutMs, QString* error = nullptr);

// CPU time of every thread of a process so far (/proc/PID/task/*/schedstat), in ns; and the
// number of times its threads were put on a CPU.
struct CpuUse
{
    qint64 ns = 0;
    qint64 slices = 0;
};
CpuUse cpuOf(qint64 pid);

void sleepMs(int ms);
// CLOCK_MONOTONIC in ms, the clock the tools print their times on.
double monotonicMs();

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QMultiMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

// "key=value" lines of a tool's output; a key may come many times, in order.
using ToolOutput = QMultiMap<QString, QString>;
ToolOutput parseOutput(const QByteArray& text);
// The values of one key in the order they were printed.
QStringList valuesOf(const ToolOutput& out, const QString& key);

// A tool the bench started that goes on running, its standard output read, its standard error
// in a log; ended by its pid when end() is called or the object goes.
class Child
{
public:
    Child();
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool start(const QString& program, const QStringList& args, const QProcessEnvironment& env,
               const QString& logFile);
    qint64 pid() const;
    // Whatever it has written to standard output by now (after waiting up to waitMs for more).
    QByteArray readAvailable(int waitMs = 0);
    void end();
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
// Resident and proportional set size in KiB (/proc/PID/smaps_rollup); NaN when unread.
std::pair<double, double> memoryOf(qint64 pid);
// Every shared object in the process's address space, once each, in the order of the map.
QStringList sharedObjectsOf(qint64 pid);

void sleepMs(int ms);
// CLOCK_MONOTONIC in ms, the clock the tools print their times on.
double monotonicMs();

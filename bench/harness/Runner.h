// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Stats.h"

#include <QString>
#include <QStringList>

// Adds the values of "key=value" lines of a tool's output, in the order printed.
void addValues(Samples& to, const QString& output, const QString& key);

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
// CLOCK_MONOTONIC in ms, the clock the tools print their times on; CLOCK_REALTIME in ms, the
// clock of strace's and dbus-monitor's time stamps.
double monotonicMs();
double epochMs();

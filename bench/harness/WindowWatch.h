// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QProcess;
struct _XDisplay;

// A program with a window, as the bench starts it.
struct Program
{
    QString key;   // in the JSON
    QString label; // in the table
    QString path;
    QStringList args = {};
    QString title = {}; // the window is known by this title; "" for the program's own (_NET_WM_PID)
};

// Ends a started process by its pid (endTestProcess), then frees it.
struct EndProcess
{
    void operator()(QProcess* process) const;
};

// A program started to the map of its window, still running; ended by its pid when it goes.
struct Running
{
    std::unique_ptr<QProcess, EndProcess> process;
    qint64 pid = 0;       // the started process
    qint64 windowPid = 0; // the window's (the traced program's, under strace)
    QString window;
    double mapMs = 0;      // exec → MapNotify, CLOCK_MONOTONIC
    double mapEpochMs = 0; // the map on the wall clock, which strace's times are on
    double cpuMs = 0;      // CPU time of all its threads by the map

    ~Running() { end(); }
    bool alive() const;
    void end();
};

// The bench's own connection to one X display: the map of a started program's window timed (the
// server tells it as a MapNotify on the root window, which no polling delays), a window of its
// own to switch to, and key presses timed to the microsecond (XTest).
class WindowWatch
{
public:
    explicit WindowWatch(const QString& display);
    bool isOpen() const { return FDisplay != nullptr; }

    // Top-level windows' maps are watched from watchMaps(true) to watchMaps(false), and nothing
    // between: no events may pile up while a program runs on.
    void watchMaps(bool on);
    // Waits (bounded) for the first top-level window of r, started at t0 (monotonicMs()): the one
    // whose _NET_WM_PID is r's pid (with anyPid, anybody's: strace starts the program), or the
    // one of title. Fills in r's window and its pid, the map's times and the CPU time to it;
    // false, with why set, when no window came.
    bool waitForWindow(Running& r, const QString& title, bool anyPid, double t0, QString& why);
    // A small mapped window of the bench's own: activating it is switching away.
    QString otherWindow();
    // Presses (or releases) the key of a keysym name on the focused window.
    void key(const char* keysym, bool down);

private:
    struct Mapped;
    // The first top-level window mapped (root's maps watched) whose _NET_WM_PID is pid (with pid
    // 0, anybody's; one that names none is taken too), or of that title, while running() holds.
    Mapped waitForMap(const QByteArray& title, qint64 pid, const std::function<bool()>& running);
    unsigned long findWindow(unsigned long w, const QByteArray& title, int depth, long* pid) const;
    QByteArray property(unsigned long w, unsigned long atom) const;

    std::unique_ptr<_XDisplay, int (*)(_XDisplay*)> FDisplay;
    unsigned long FPidAtom = 0;
    unsigned long FNameAtom = 0;
};

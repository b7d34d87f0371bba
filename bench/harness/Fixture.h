// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Options.h"
#include "Runner.h"
#include "Stats.h"

#include <QProcessEnvironment>

#include <functional>
#include <memory>
#include <optional>

class Report;

// The measured programs as the JSON names them.
namespace ProgramKey {
inline const QString kKelvaro = QStringLiteral("kelvaro");
inline const QString kBareQt = QStringLiteral("qt_bare");
inline const QString kPollingQt = QStringLiteral("qt_poll");
inline const QString kTimerQt = QStringLiteral("qt_timer");
inline const QString kPavucontrol = QStringLiteral("pavucontrol");
inline const QString kCClient = QStringLiteral("c_client");
inline const QString kPactlLoop = QStringLiteral("pactl_loop");
} // namespace ProgramKey

// A program with a window, as the bench starts it.
struct Program
{
    QString key;   // in the JSON
    QString label; // in the table
    QString path;
    QStringList args;
    QString title; // the window watcher takes only a window of this title; "" for the first
};

// A program started under the window watcher that goes on running: its pid and window.
struct Running
{
    std::unique_ptr<Child> watcher;
    qint64 pid = 0;
    QString window;
    double mapMs = 0;
};

// One start of a program, as the window watcher measured it; a figure it did not print is NaN.
struct Start
{
    double mapMs = 0;
    double cpuMs = 0;
    double rssKb = 0;
    double pssKb = 0;
};

// The CPU time of a program and of the sound server over one stretch of time.
struct CpuWindow
{
    double seconds = 0;
    double programNs = 0;
    double serverNs = 0;
};

// What every measurement runs in: the virtual display and the private sound server that
// scripts/bench started, a copy of Kelvaro with a settings file of its own, a second window to
// switch to, and the ways to start and watch programs there.
class Fixture
{
public:
    Fixture(const Config& cfg, Report& report);

    // Copies Kelvaro and shows the second window; false (said) when either fails.
    bool prepare();

    const Config& config() const { return FCfg; }
    const QProcessEnvironment& env() const { return FEnv; }
    QString tool(const char* name) const;
    QString log(const QString& name) const;

    Program kelvaro() const;
    Program bareQt() const;
    Program pollingQt() const;
    // Connected and subscribed to sink events, with a 100 ms timer that sends nothing.
    Program timerQt() const;
    // pavucontrol, when it was given (else a program with an empty path).
    Program pavucontrol() const;
    // Those whose start-up is compared, in this order: bare Qt, Kelvaro, the Qt that polls, and
    // pavucontrol when it was given.
    QList<Program> windowPrograms() const;
    // The display without a window manager, when scripts/bench started one.
    bool haveBareDisplay() const { return !FCfg.bareDisplay.isEmpty(); }
    const QProcessEnvironment& bareEnv() const { return FBareEnv; }

    // One start to the window's map, ended settleMs after it (-1: at once, without the memory
    // figures), on the display of env (nullptr: the one with the window manager); the watcher's
    // extra arguments before the program's. Nothing (noted) when the window did not show.
    std::optional<Start> startOnce(const Program& p, int settleMs = -1,
                                   const QProcessEnvironment* env = nullptr);
    // The same, with the watcher's whole output (empty, noted, when the window did not show).
    ToolOutput watchOnce(const Program& p, const QStringList& watcherArgs,
                         const QProcessEnvironment& env);
    // One start of each, not counted: fonts, libraries and settings files are then in the
    // caches for every counted run.
    void warmUp(const QList<Program>& programs);
    // Starts p under the window watcher and leaves it running; nullptr (noted) when its window
    // did not show.
    std::unique_ptr<Running> launch(const Program& p, const QProcessEnvironment& env);
    // The same, then its window activated and left for the second one: Kelvaro starts polling
    // at its first switch away.
    std::unique_ptr<Running> launchInBackground(const Program& p, const QProcessEnvironment& env);
    bool activate(const QString& window);
    bool activateOther() { return activate(FOtherWindow); }
    // Polling shows as some ten wake-ups a second; a program that does not poll sleeps.
    bool pollingStarted(qint64 pid) const;
    // The CPU time of the program (0 for none) and of the server while during() runs.
    CpuWindow cpuWhile(qint64 program, const std::function<void()>& during) const;
    // Runs pactl; a failure is noted.
    void pactl(const QStringList& args);

private:
    Config FCfg;
    Report& FReport;
    QProcessEnvironment FEnv;
    QProcessEnvironment FBareEnv;
    QString FAppDir;
    Child FOther; // the second window
    QString FOtherWindow;
};

// 0 … count - 1, starting at round % count: each round of interleaved runs starts one later, so
// that no program always runs first.
QList<qsizetype> rotation(qsizetype count, int round);

// Adds what a tool printed under key, in its order.
void addValues(Samples& to, const ToolOutput& out, const QString& key);

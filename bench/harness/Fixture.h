// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Options.h"
#include "Runner.h"
#include "Stats.h"
#include "WindowWatch.h"

#include "support/TestDisplay.h"
#include "support/TestServers.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>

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

// The two displays a program starts on: with openbox, and Xvfb alone.
enum class Screen
{
    WithWm,
    Bare
};

// How a program is started for one start-up: ended settleMs after the map (-1: at once, without
// the memory figures), on which display.
struct StartHow
{
    int settleMs = -1;
    Screen screen = Screen::WithWm;
};

// One start of a program, to its window's map; a figure not taken is NaN.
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

// What every measurement runs in, as the tests' own: a virtual display with openbox, one
// without a window manager, a private PulseAudio server; a copy of Kelvaro with a settings file
// of its own, a second window to switch to, and the ways to start and watch programs there.
class Fixture
{
public:
    Fixture(const Config& cfg, Report& report);

    // Starts the displays and the server, copies Kelvaro and shows the second window; false
    // (said) when any of it fails but the display without a window manager (then noted).
    bool prepare();

    const Config& config() const { return FCfg; }
    const QProcessEnvironment& env(Screen screen = Screen::WithWm) const
    {
        return screen == Screen::Bare ? FBareEnv : FEnv;
    }
    QString tool(const char* name) const;
    QString log(const QString& name) const
    {
        return FCfg.work + QStringLiteral("/logs/") + name + QStringLiteral(".log");
    }
    // The server's native socket, as a path.
    QString serverSocket() const { return FServer.address().mid(int(qstrlen("unix:"))); }

    Program kelvaro() const
    {
        return {ProgramKey::kKelvaro, QStringLiteral("Kelvaro"),
                FAppDir + QStringLiteral("/kelvaro")};
    }
    Program bareQt() const { return ref(ProgramKey::kBareQt, "bare Qt", "kelvaro_ref_qt"); }
    Program pollingQt() const
    {
        return ref(ProgramKey::kPollingQt, "Qt that polls", "kelvaro_ref_qtpoll");
    }
    // Connected and subscribed to sink events, with a 100 ms timer that sends nothing.
    Program timerQt() const
    {
        return ref(ProgramKey::kTimerQt, "Qt timer that sends nothing", "kelvaro_ref_qtidle");
    }
    // The C libpulse client: no window, polling on libpulse's own main loop.
    Program cClient() const
    {
        return ref(ProgramKey::kCClient, "C libpulse client", "kelvaro_ref_paclient");
    }
    Program pavucontrol() const
    {
        return {ProgramKey::kPavucontrol,
                QStringLiteral("pavucontrol"),
                FCfg.pavucontrol,
                {},
                FCfg.pavucontrolTitle};
    }
    // p run under strace with these options; its window is then not the started process's.
    static Program traced(const Program& p, const QStringList& straceOptions);
    // Those whose start-up is compared, in this order: bare Qt, Kelvaro, the Qt that polls, and
    // pavucontrol when it was given.
    QList<Program> windowPrograms() const;
    // Those whose polling is compared, in this order: Kelvaro, the Qt that polls, the Qt timer
    // that sends nothing, the C client.
    QList<Program> pollers() const { return {kelvaro(), pollingQt(), timerQt(), cClient()}; }
    bool haveBareDisplay() const { return FBareWatch && FBareWatch->isOpen(); }

    // One start to the window's map, then ended. Nothing (noted) when the window did not show.
    std::optional<Start> startOnce(const Program& p, const StartHow& how = {});
    // One start of each, not counted: fonts, libraries and settings files are then in the
    // caches for every counted run.
    void warmUp(const QList<Program>& programs, Screen screen = Screen::WithWm);
    // Starts p and leaves it running; nullptr (noted) when its window did not show.
    std::unique_ptr<Running> launch(const Program& p, const QProcessEnvironment& env,
                                    Screen screen = Screen::WithWm, bool anyPid = false);
    // The same, then its window activated and left for the second one: Kelvaro starts polling
    // at its first switch away.
    std::unique_ptr<Running> launchInBackground(const Program& p, const QProcessEnvironment& env,
                                                bool anyPid = false);
    // One of pollers() (or p under strace) started and left polling: a window program in the
    // background, the C client as it is; nullptr (noted) when it did not start.
    std::unique_ptr<Running> startPoller(const Program& p, const QProcessEnvironment& env,
                                         bool anyPid = false)
    {
        return p.key == ProgramKey::kCClient ? startChild(p, env)
                                             : launchInBackground(p, env, anyPid);
    }
    // A program without a window, left running; nullptr (noted) when it did not start.
    std::unique_ptr<Running> startChild(const Program& p, const QProcessEnvironment& env);
    bool activate(const QString& window);
    bool activateOther() { return activate(FOtherWindow); }
    // xdotool on the display with the window manager (keys on the focused window).
    bool xdotool(const QStringList& args);
    // A key press or release, timed: sent from the bench's own connection at once.
    void key(const char* keysym, bool down) { FWatch->key(keysym, down); }
    // Polling shows as some ten wake-ups a second; a program that does not poll sleeps.
    bool pollingStarted(qint64 pid) const;
    // The CPU time of the program (0 for none) and of the server while during() runs.
    CpuWindow cpuWhile(qint64 program, const std::function<void()>& during) const;
    // What a script polling the volume does: every 100 ms, pactl get-sink-volume and then
    // get-sink-mute, for windowMs; the CPU time (ns) of every pactl run and of the loop. With
    // via, each pactl is started through that program (via's first word) and its arguments;
    // turns, when given, is set to the number of turns of the loop.
    double pactlLoop(int windowMs, const QProcessEnvironment& env, const QStringList& via = {},
                     int* turns = nullptr);
    // Runs pactl; a failure is noted.
    void pactl(const QStringList& args);

    // The default sink's loudest channel, raw; -1 when unread.
    long sinkVolume() const;

private:
    Program ref(const QString& key, const char* label, const char* tool) const
    {
        return {key, QString::fromUtf8(label), this->tool(tool), {}, {}};
    }

    Config FCfg;
    Report& FReport;
    TestDisplay FDisplay, FBareDisplay;
    TestSoundServer FServer;
    QTemporaryDir FHome; // the programs' home and XDG folders
    std::unique_ptr<WindowWatch> FWatch, FBareWatch;
    QProcessEnvironment FEnv, FBareEnv;
    QString FAppDir;
    QString FOtherWindow;
};

// Rounds of interleaved runs: run(job, round) for each of jobs in every round, each round
// starting one job later, so that no program always runs first; the progress said a round.
void interleave(int rounds, qsizetype jobs, const std::function<void(qsizetype, int)>& run);

// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/TestDisplay.h"

#include "support/TestProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Runs a private X server for the tests and, when asked, a window manager on it, then gives out
// the environment and short X client runs that reach that display. start() spawns Xvfb, reads the
// display number it prints, and can spawn openbox and poll xprop until openbox owns the screen;
// both waits share one 10-second deadline. Each spawned process is kept in FProcesses in start
// order, so stop() can end them newest first. FDisplay is set only once Xvfb has reported its
// number and is cleared by stop(); run() and environment() pass it on as DISPLAY.
constexpr int kStartTimeoutMs = 10000;

} // namespace

TestDisplay::TestDisplay() = default;

TestDisplay::~TestDisplay()
{
    stop();
}

// Each listed program must be on PATH, and one missing one makes the display unavailable; openbox
// and xprop count only when start() is to wait for the window manager.
bool TestDisplay::available(bool withWindowManager)
{
    QStringList programs{QStringLiteral("Xvfb"), QStringLiteral("xdotool"),
                         QStringLiteral("xwininfo")};
    if (withWindowManager)
        programs << QStringLiteral("openbox") << QStringLiteral("xprop");
    for (const QString& p : programs)
        if (QStandardPaths::findExecutable(p).isEmpty())
            return false;
    return true;
}

QProcess* TestDisplay::spawn(const QString& program, const QStringList& args)
{
    // DISPLAY is added only once it is known, so Xvfb itself gets the system's value while openbox
    // gets the private display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!FDisplay.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), FDisplay);
    // HOME and XDG_CONFIG_HOME point into the temporary folder, so a program reading its settings
    // from there finds none of the user's.
    env.insert(QStringLiteral("HOME"), FDir->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir->filePath(QStringLiteral("config")));
    // Xvfb tells its display number on its standard output: the caller reads it.
    QProcess* p =
        startTestProcess(program, args, env, FDir->filePath(program + QStringLiteral(".log")),
                         FError, TestOutput::Read);
    // startTestProcess has already set FError, and a process that failed to start is not recorded.
    if (!p)
        return nullptr;
    FProcesses.push_back(p);
    return p;
}

bool TestDisplay::start(bool withWindowManager, QSize screen)
{
    // Stopping first means a second start() ends the processes of the first instead of leaving
    // them running.
    stop();
    FError.clear();
    // Replacing FDir drops the previous temporary folder and the logs in it.
    FDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kelvaro-x-XXXXXX"));
    // Xvfb picks a free display number and writes it to its standard output.
    QProcess* xvfb =
        spawn(QStringLiteral("Xvfb"),
              {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
               QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
               QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
    if (!xvfb)
        return false;
    // One deadline bounds both the Xvfb wait and the openbox wait, so start() as a whole takes at
    // most 10 s.
    QDeadlineTimer deadline(kStartTimeoutMs);
    QByteArray out;
    // The number is taken only once a whole line has arrived, since it may come in pieces.
    while (!out.contains('\n')) {
        // An Xvfb that has exited will never write, so its state ends the wait early instead of at
        // the deadline.
        if (deadline.hasExpired() || xvfb->state() != QProcess::Running) {
            FError = QStringLiteral("Xvfb gave no display number");
            stop();
            return false;
        }
        // Each round waits at most 100 ms, so the deadline and the process state are checked again
        // often.
        xvfb->waitForReadyRead(100);
        out += xvfb->readAllStandardOutput();
    }
    // trimmed() drops the newline; output "99\n" gives ":99".
    FDisplay = QStringLiteral(":") + QString::fromLatin1(out.trimmed());

    if (withWindowManager) {
        if (!spawn(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")})) {
            stop();
            return false;
        }
        // openbox has taken the screen once the root window names its supporting window.
        while (!run(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QLatin1String("window id"))) {
            // The error is set before stop(), which leaves FError as it is.
            if (deadline.hasExpired()) {
                FError = QStringLiteral("openbox did not take the screen");
                stop();
                return false;
            }
            // xprop is run again every 50 ms until openbox has set the property on the root
            // window.
            QThread::msleep(50);
        }
    }
    return true;
}

void TestDisplay::stop()
{
    // The window manager before the server it runs on.
    for (auto it = FProcesses.rbegin(); it != FProcesses.rend(); ++it) {
        // endTestProcess sends the signals and waits; the QProcess is deleted only afterwards.
        endTestProcess(*it);
        delete *it;
    }
    FProcesses.clear();
    // With FDisplay cleared, display() is empty until the next successful start().
    FDisplay.clear();
}

QProcessEnvironment TestDisplay::environment(const QProcessEnvironment& base) const
{
    QProcessEnvironment env = base;
    env.insert(QStringLiteral("DISPLAY"), FDisplay);
    // Forcing the xcb platform and removing WAYLAND_DISPLAY keeps a Qt program from choosing the
    // session's Wayland compositor instead of this display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

QString TestDisplay::run(const QString& program, const QStringList& args, int timeoutMs) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // X clients get the system environment plus DISPLAY, not the private HOME that spawn() gives.
    env.insert(QStringLiteral("DISPLAY"), FDisplay);
    return runTestProgram(program, args, env, timeoutMs);
}

QString TestDisplay::rootWindow() const
{
    // "xwininfo: Window id: 1293 (the root window) ..."
    static const QRegularExpression re(QStringLiteral("Window id: (\\d+)"));
    // With -int the id is printed in decimal; a failed run or output without a match yields a null
    // QString.
    const auto m = re.match(
        run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-int")}));
    return m.hasMatch() ? m.captured(1) : QString();
}

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QProcess;
class QTemporaryDir;

// A private X display for the tests: Xvfb on a display number it picks itself, optionally with
// openbox as window manager. Every process it starts is ended by its id when it is stopped or
// destroyed (and by the kernel should the test die).
class TestDisplay
{
public:
    TestDisplay();
    ~TestDisplay();
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

    // Starts Xvfb with one screen of this size and waits (bounded) until it takes clients; with
    // a window manager, also waits until openbox manages the screen. False with errorString()
    // set on failure.
    bool start(bool withWindowManager, QSize screen = QSize(1024, 768));
    void stop();
    QString errorString() const { return FError; }

    // ":N"
    QString display() const { return FDisplay; }
    // An X11 environment for a Qt program on this display.
    QProcessEnvironment environment(const QProcessEnvironment& base) const;

    // Runs an X client (xdotool, xwininfo, xprop ...) on this display; its standard output, or
    // a null string when it failed or did not end within timeoutMs (it is then killed).
    QString run(const QString& program, const QStringList& args, int timeoutMs = 5000) const;

    // The id of the root window, as xdotool takes it.
    QString rootWindow() const;

    static bool available(bool withWindowManager);

private:
    QProcess* spawn(const QString& program, const QStringList& args);

    std::unique_ptr<QTemporaryDir> FDir;
    std::vector<QProcess*> FProcesses;
    QString FDisplay;
    QString FError;
};

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <memory>

class QProcess;
class QTemporaryDir;

// A private Wayland compositor for the tests: weston's headless backend, without XWayland, on a
// socket in a runtime folder of its own. Ended by its id when stopped or destroyed (and by the
// kernel should the test die).
class TestCompositor
{
public:
    TestCompositor();
    ~TestCompositor();
    TestCompositor(const TestCompositor&) = delete;
    TestCompositor& operator=(const TestCompositor&) = delete;

    // Starts weston and waits (bounded) until its socket takes clients; false with
    // errorString() set on failure.
    bool start();
    void stop();
    QString errorString() const { return FError; }
    // What weston wrote to its log so far (protocol errors of its clients among it).
    QByteArray log() const;

    // A native Wayland environment for a Qt program on this compositor: no X display.
    QProcessEnvironment environment(const QProcessEnvironment& base) const;

    static bool available();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QProcess* FWeston = nullptr;
    QString FSocket;
    QString FError;
};

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <memory>

class QProcess;
class QTemporaryDir;

// A private session bus for the tests: dbus-daemon on a socket in a folder of its own, never
// the user's bus, configured as a session bus that starts no activatable service. The daemon is
// ended by its id when the bus is stopped or destroyed (and by the kernel should the test die).
class TestBus
{
public:
    TestBus();
    ~TestBus();
    TestBus(const TestBus&) = delete;
    TestBus& operator=(const TestBus&) = delete;

    // Starts the daemon and waits (bounded) until it has printed its address. False with
    // errorString() set on failure.
    bool start();
    void stop();
    bool isRunning() const;
    // The daemon's process id while it runs (0 otherwise), for a test that stops it for a while.
    qint64 processId() const;
    QString errorString() const { return FError; }

    // The address the daemon printed ("unix:path=…,guid=…"); empty while it is not running.
    QString address() const { return FAddress; }
    // The base environment with DBUS_SESSION_BUS_ADDRESS set to this bus, for the processes a
    // test starts.
    QProcessEnvironment environment(const QProcessEnvironment& base) const;
    // Points this process's own session bus at this one. Qt connects to the session bus once,
    // at its first use: call this before anything in the process uses it.
    void exportToThisProcess() const;

    static bool available();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QProcess* FDaemon = nullptr;
    QString FAddress;
    QString FError;
};

// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/TestBus.h"

#include "support/TestProcess.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

constexpr int kStartTimeoutMs = 5000;

QString daemonProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
}

} // namespace

TestBus::TestBus() = default;

TestBus::~TestBus()
{
    stop();
}

bool TestBus::available()
{
    return !daemonProgram().isEmpty();
}

bool TestBus::start()
{
    stop();
    FError.clear();
    if (!available()) {
        FError = QStringLiteral("dbus-daemon is not installed");
        return false;
    }
    FDir = std::make_unique<QTemporaryDir>();
    if (!FDir->isValid()) {
        FError = QStringLiteral("no temporary folder for the bus: ") + FDir->errorString();
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Nothing of the user's session reaches the daemon, nor does it find the system's
    // activatable services in the user's own data folder.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), FDir->filePath(QStringLiteral("data")));
    const QString log = FDir->filePath(QStringLiteral("bus.log"));
    FDaemon = startTestProcess(
        daemonProgram(),
        {QStringLiteral("--session"), QStringLiteral("--nofork"),
         QStringLiteral("--print-address=1"),
         QStringLiteral("--address=unix:path=") + FDir->filePath(QStringLiteral("bus"))},
        env, log, FError, TestOutput::Read);
    if (!FDaemon)
        return false;
    QByteArray printed;
    QElapsedTimer waited;
    waited.start();
    while (!printed.contains('\n') && waited.elapsed() < kStartTimeoutMs &&
           FDaemon->state() == QProcess::Running) {
        FDaemon->waitForReadyRead(int(kStartTimeoutMs - waited.elapsed()));
        printed += FDaemon->readAllStandardOutput();
    }
    if (!printed.contains('\n')) {
        FError = QStringLiteral("dbus-daemon printed no address within %1 ms (log: %2)")
                     .arg(kStartTimeoutMs)
                     .arg(log);
        stop();
        return false;
    }
    FAddress = QString::fromLocal8Bit(printed.left(printed.indexOf('\n'))).trimmed();
    return true;
}

void TestBus::stop()
{
    if (FDaemon) {
        endTestProcess(FDaemon);
        delete FDaemon;
        FDaemon = nullptr;
    }
    FAddress.clear();
}

bool TestBus::isRunning() const
{
    return FDaemon && FDaemon->state() == QProcess::Running;
}

QProcessEnvironment TestBus::environment(const QProcessEnvironment& base) const
{
    QProcessEnvironment env = base;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FAddress);
    return env;
}

void TestBus::exportToThisProcess() const
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", FAddress.toLocal8Bit());
}

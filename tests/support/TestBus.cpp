// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/TestBus.h"

#include "support/TestProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

constexpr int kStartTimeoutMs = 5000;

// A session bus as the desktop's, less its service folders: every client may own any name and
// talk to any other. The address given on its command line takes the place of its <listen>.
constexpr const char* kConfig =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <keep_umask/>\n"
    "  <listen>unix:tmpdir=/tmp</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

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
    // The session bus's own configuration would let the daemon start the system's activatable
    // services (the accessibility bus, dconf, ...) for whoever asks for their names, and those
    // would outlive the test: this one has no service folder.
    const QString config = FDir->filePath(QStringLiteral("bus.conf"));
    {
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly) || f.write(kConfig) != qint64(qstrlen(kConfig))) {
            FError = QStringLiteral("cannot write ") + config;
            return false;
        }
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const QString log = FDir->filePath(QStringLiteral("bus.log"));
    FDaemon = startTestProcess(
        daemonProgram(),
        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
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

qint64 TestBus::processId() const
{
    return isRunning() ? FDaemon->processId() : 0;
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

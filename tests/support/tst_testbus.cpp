// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' private session bus: its own daemon at its own address, reachable by this process
// and by the programs a test starts, gone once stopped.

#include "support/TestBus.h"
#include "support/TestProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QStandardPaths>
#include <QTest>

// Tests TestBus with two Qt Test cases. The first starts a private bus, connects this process to
// it and takes a well-known name. It then checks, through dbus-send started with the bus's
// environment, that the name is visible, and that only the daemon's own name can be activated. The
// second stops the bus and checks that its old address can no longer be reached. Both skip when
// dbus-daemon is missing, and each drops its named connection at the end.
class TestTestBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void privateBusServesThisProcessAndItsPrograms();
    void stoppedBusIsGone();
};

void TestTestBus::privateBusServesThisProcessAndItsPrograms()
{
    if (!TestBus::available())
        QSKIP("dbus-daemon is not installed");
    TestBus bus;
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    QVERIFY(bus.address().startsWith(QStringLiteral("unix:path=")));
    // The private address differs from the session bus in this process's environment, so the test
    // never touches the user's bus.
    QVERIFY(bus.address() != qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));

    QDBusConnection c = QDBusConnection::connectToBus(bus.address(), QStringLiteral("testbus"));
    QVERIFY2(c.isConnected(), qPrintable(c.lastError().message()));
    QVERIFY(c.registerService(QStringLiteral("org.kelvaro.TestBusProbe")));

    // A program started with the bus's environment sees the name this process took.
    const QString dbusSend = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    // Without dbus-send this check is skipped, and the rest of the test still runs.
    if (!dbusSend.isEmpty()) {
        const QString out = runTestProgram(
            dbusSend,
            {QStringLiteral("--session"), QStringLiteral("--print-reply"),
             QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
             QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
             QStringLiteral("string:org.kelvaro.TestBusProbe")},
            bus.environment(QProcessEnvironment::systemEnvironment()), 5000);
        QVERIFY2(out.contains(QLatin1String("boolean true")), qPrintable(out));
    }
    // Nothing of the system's is started on request.
    const QDBusReply<QStringList> activatable =
        c.interface()->call(QStringLiteral("ListActivatableNames"));
    QVERIFY(activatable.isValid());
    // Exactly one activatable name, the daemon's own, shows that no service files of the system
    // were loaded.
    QCOMPARE(activatable.value(), QStringList{QStringLiteral("org.freedesktop.DBus")});
    // The named connection is removed from Qt's registry before the bus goes away with the end of
    // the test.
    QDBusConnection::disconnectFromBus(QStringLiteral("testbus"));
}

void TestTestBus::stoppedBusIsGone()
{
    if (!TestBus::available())
        QSKIP("dbus-daemon is not installed");
    TestBus bus;
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    const QString address = bus.address();
    QVERIFY(bus.isRunning());
    bus.stop();
    QVERIFY(!bus.isRunning());
    QVERIFY(bus.address().isEmpty());
    // Once the daemon has ended, connecting to its old address fails.
    QDBusConnection c = QDBusConnection::connectToBus(address, QStringLiteral("stopped"));
    QVERIFY(!c.isConnected());
    QDBusConnection::disconnectFromBus(QStringLiteral("stopped"));
}

QTEST_GUILESS_MAIN(TestTestBus)
#include "tst_testbus.moc"

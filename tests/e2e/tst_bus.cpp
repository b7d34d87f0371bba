// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on a private session bus, with a private sound server under Xvfb: the
// first copy owns the name once its window is up and a second runs without it; a recall from
// the bus moves the window's slider and the server's level; another program's change is
// announced with PropertiesChanged; a change from the bus shows a notification, one of the
// window's own does not; and with no bus at all the window runs as before.

#include "KelvaroRun.h"

#include "support/RecordingNotifications.h"
#include "support/SinkLevels.h"
#include "support/TestBus.h"
#include "support/TestDisplay.h"
#include "support/TestServers.h"

#include "settings/IniFile.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QTest>
#include <csignal>
#include <QProcess>
#include <QFileInfo>
#include <QScopeGuard>

#include <memory>

namespace {

const QString kName = QStringLiteral("org.kelvaro.kelvaro");
const QString kPath = QStringLiteral("/org/kelvaro/kelvaro");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

// Records the PropertiesChanged signals of the program's object.
class ChangeLog : public QObject
{
    Q_OBJECT

public:
    QList<QVariantMap> changes;

public Q_SLOTS:
    void changed(const QString&, const QVariantMap& properties, const QStringList&)
    {
        changes << properties;
    }
};

class TestBusEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void recallFromTheBusMovesWindowAndServer();
    void anotherProgramsChangeIsAnnounced();
    void secondCopyRunsWithoutTheName();
    void notificationsForChangesFromTheBusOnly();
    void hearingGuardNotifiesAtStartAndOnARaise();
    void withoutABusTheWindowRunsAsBefore_data();
    void withoutABusTheWindowRunsAsBefore();
    void userBusInTheRuntimeFolder();
    void stoppedBusNeitherHangsNorWritesBehindTheWindow();

private:
    QDBusConnection client();
    QDBusMessage call(const QString& method, const QVariantList& args = {});
    QVariant property(const QString& name);
    // The process id of the name's owner; 0 when nobody owns it.
    qint64 owner();
    QProcessEnvironment environment() const
    {
        return FBus.environment(FServer.clientEnvironment());
    }

    TestDisplay FDisplay;
    TestSoundServer FServer;
    TestBus FBus;
    std::unique_ptr<KelvaroRun> FRun;
};

void TestBusEndToEnd::initTestCase()
{
    if (!TestDisplay::available(true))
        QSKIP("Xvfb, openbox, xdotool, xwininfo or xprop is missing");
    if (!TestBus::available())
        QSKIP("dbus-daemon is not installed");
    QVERIFY2(QFile::exists(QStringLiteral(KELVARO_BINARY)), KELVARO_BINARY);
    if (!FDisplay.start(true))
        QFAIL(qPrintable(FDisplay.errorString()));
    if (!FServer.start())
        QFAIL(qPrintable(FServer.errorString()));
    if (!FBus.start())
        QFAIL(qPrintable(FBus.errorString()));
}

void TestBusEndToEnd::init()
{
    FRun = std::make_unique<KelvaroRun>(FDisplay, QStringLiteral(KELVARO_BINARY));
    QVERIFY(setSinkLevel(FServer, 20000, false));
    QVERIFY(writeBytes(FRun->settingsFile(), "[Profile]\nNight=3000\n"));
}

void TestBusEndToEnd::cleanup()
{
    FRun.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
}

QDBusConnection TestBusEndToEnd::client()
{
    return QDBusConnection::connectToBus(FBus.address(), QStringLiteral("client"));
}

QDBusMessage TestBusEndToEnd::call(const QString& method, const QVariantList& args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kName, kPath, kName, method);
    message.setArguments(args);
    return client().call(message, QDBus::Block, 5000);
}

QVariant TestBusEndToEnd::property(const QString& name)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(kName, kPath, kProperties, QStringLiteral("Get"));
    message.setArguments({kName, name});
    const QDBusMessage reply = client().call(message, QDBus::Block, 5000);
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

qint64 TestBusEndToEnd::owner()
{
    const QDBusReply<uint> pid = client().interface()->servicePid(kName);
    return pid.isValid() ? qint64(pid.value()) : 0;
}

void TestBusEndToEnd::recallFromTheBusMovesWindowAndServer()
{
    QVERIFY(FRun->startToMainWindow(environment()));
    QTRY_COMPARE_WITH_TIMEOUT(owner(), FRun->pid(), 5000);

    const QDBusMessage recalled = call(QStringLiteral("RecallProfile"), {QStringLiteral("night")});
    QCOMPARE(recalled.type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(sinkVolume(FServer), pulseLevel(3000), 5000);
    QCOMPARE(property(QStringLiteral("Volume")).toInt(), 3000);
    QCOMPARE(property(QStringLiteral("CurrentProfile")).toString(), QStringLiteral("Night"));

    // An unknown name is refused and changes nothing.
    const QDBusMessage refused = call(QStringLiteral("RecallProfile"), {QStringLiteral("Nigh")});
    QCOMPARE(refused.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(refused.errorName(), QStringLiteral("org.kelvaro.kelvaro.Error.Failed"));
    QVERIFY2(refused.errorMessage().contains(QLatin1String("Nigh")),
             qPrintable(refused.errorMessage()));
    QTest::qWait(200);
    QCOMPARE(sinkVolume(FServer), pulseLevel(3000));

    // A save from the bus is in the file the window writes.
    QCOMPARE(call(QStringLiteral("SaveProfile"), {QStringLiteral("Evening")}).type(),
             QDBusMessage::ReplyMessage);
    QCOMPARE(TIniFile(FRun->settingsFile())
                 .ReadInteger(QStringLiteral("Profile"), QStringLiteral("Evening"), -1),
             3000);

    // Show brings the minimized window back.
    QVERIFY(FRun->deactivate());
    QCOMPARE(call(QStringLiteral("Show")).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY_WITH_TIMEOUT(!FRun->windows().isEmpty(), 5000);
}

void TestBusEndToEnd::anotherProgramsChangeIsAnnounced()
{
    QVERIFY(FRun->startToMainWindow(environment()));
    QTRY_COMPARE_WITH_TIMEOUT(owner(), FRun->pid(), 5000);
    ChangeLog log;
    QVERIFY(client().connect(kName, kPath, kProperties, QStringLiteral("PropertiesChanged"), &log,
                             SLOT(changed(QString, QVariantMap, QStringList))));
    // The poll follows other programs once the window has been left.
    QVERIFY(FRun->deactivate());
    QVERIFY(setSinkLevel(FServer, 3000, true));
    QTRY_VERIFY_WITH_TIMEOUT(
        !log.changes.isEmpty() && log.changes.last().value(QStringLiteral("Muted")).toBool(), 5000);
    QVariantMap all;
    for (const QVariantMap& change : std::as_const(log.changes))
        all.insert(change);
    QCOMPARE(all.value(QStringLiteral("Volume")).toInt(), 3000);
    QCOMPARE(all.value(QStringLiteral("CurrentProfile")).toString(), QStringLiteral("Night"));
}

void TestBusEndToEnd::secondCopyRunsWithoutTheName()
{
    QVERIFY(FRun->startToMainWindow(environment()));
    QTRY_COMPARE_WITH_TIMEOUT(owner(), FRun->pid(), 5000);
    KelvaroRun second(FDisplay, QStringLiteral(KELVARO_BINARY));
    second.shareFolderOf(*FRun);
    QVERIFY(second.startToMainWindow(environment()));
    QTest::qWait(500);
    QCOMPARE(owner(), FRun->pid());
    // The calls go to the first; the second follows the server when it polls.
    QCOMPARE(call(QStringLiteral("SetVolume"), {12000}).type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(sinkVolume(FServer), pulseLevel(12000), 5000);
    QCOMPARE(second.close(), 0);
    QCOMPARE(owner(), FRun->pid());
    QVERIFY(second.errorOutput().isEmpty());
}

void TestBusEndToEnd::notificationsForChangesFromTheBusOnly()
{
    RecordingNotifications daemon(FBus.address());
    QString why;
    QVERIFY2(daemon.start(&why), qPrintable(why));
    QVERIFY(FRun->startToMainWindow(environment()));
    QTRY_COMPARE_WITH_TIMEOUT(owner(), FRun->pid(), 5000);

    QCOMPARE(call(QStringLiteral("SetVolume"), {7864}).type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(daemon.received.size(), 1, 5000);
    QCOMPARE(daemon.received[0].summary, QStringLiteral("12%"));
    QCOMPARE(daemon.received[0].hints.value(QStringLiteral("value")).toInt(), 12);
    const uint id = daemon.received[0].id;

    QCOMPARE(call(QStringLiteral("RecallProfile"), {QStringLiteral("Night")}).type(),
             QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(daemon.received.size(), 2, 5000);
    QCOMPARE(daemon.received[1].summary, u"Night \u2014 5%"_qs);
    QCOMPARE(daemon.received[1].replacesId, id);

    QCOMPARE(call(QStringLiteral("SetMuted"), {true}).type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(daemon.received.size(), 3, 5000);
    QCOMPARE(daemon.received[2].summary, u"Night \u2014 Muted"_qs);
    QCOMPARE(daemon.received[2].replacesId, id);

    // The user's own change in the window, and a save from the bus, show nothing.
    QVERIFY(!FRun->xdotool({QStringLiteral("key"), QStringLiteral("--window"), FRun->mainWindow(),
                            QStringLiteral("alt+m")})
                 .isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!FServer.sinkMuted(), 5000);
    QCOMPARE(call(QStringLiteral("SaveProfile"), {QStringLiteral("Evening")}).type(),
             QDBusMessage::ReplyMessage);
    QTest::qWait(500);
    QCOMPARE(daemon.received.size(), 3);
}

// The real program's hearing guard: an output above its safe level at the start is lowered
// to it, and another program's raise above the limit brought back, each with one notification.
void TestBusEndToEnd::hearingGuardNotifiesAtStartAndOnARaise()
{
    const QByteArray sink = FServer.defaultSinkName().toUtf8();
    QVERIFY(writeBytes(FRun->settingsFile(), "[Profile]\nNight=3000\n[Output " + sink +
                                                 "]\nLimit=40000\nSafeLevel=13107\n"));
    QVERIFY(setSinkLevel(FServer, 30000, false));
    RecordingNotifications daemon(FBus.address());
    QString why;
    QVERIFY2(daemon.start(&why), qPrintable(why));
    QVERIFY(FRun->startToMainWindow(environment()));
    QTRY_COMPARE_WITH_TIMEOUT(sinkVolume(FServer), pulseLevel(13107), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(daemon.received.size(), 1, 5000);
    QVERIFY2(daemon.received[0].summary.startsWith(QLatin1String("Lowered to 20% on ")),
             qPrintable(daemon.received[0].summary));

    QVERIFY(setSinkLevel(FServer, 50000, false));
    QTRY_COMPARE_WITH_TIMEOUT(sinkVolume(FServer), pulseLevel(40000), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(daemon.received.size(), 2, 5000);
    QVERIFY2(daemon.received[1].summary.startsWith(QLatin1String("Limited to 61% on ")),
             qPrintable(daemon.received[1].summary));
    QCOMPARE(property(QStringLiteral("Volume")).toInt(), 40000);
    QTest::qWait(500);
    QCOMPARE(daemon.received.size(), 2);
    QCOMPARE(FRun->close(), 0);
}

void TestBusEndToEnd::withoutABusTheWindowRunsAsBefore_data()
{
    QTest::addColumn<bool>("addressSet");
    QTest::newRow("address of no bus") << true;
    QTest::newRow("no address") << false;
}

void TestBusEndToEnd::withoutABusTheWindowRunsAsBefore()
{
    QFETCH(bool, addressSet);
    QProcessEnvironment env = FServer.clientEnvironment();
    if (addressSet)
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + FRun->folder() + QStringLiteral("/no-bus"));
    else
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QVERIFY(FRun->startToMainWindow(env));
    // The window works: Alt+M mutes the server.
    QVERIFY(!FRun->xdotool({QStringLiteral("key"), QStringLiteral("--window"), FRun->mainWindow(),
                            QStringLiteral("alt+m")})
                 .isNull());
    QTRY_VERIFY_WITH_TIMEOUT(FServer.sinkMuted(), 5000);
    // Nothing said about the missing bus, and nobody on the private bus took the name.
    QTest::qWait(300);
    QCOMPARE(owner(), 0);
    QCOMPARE(FRun->close(), 0);
    QCOMPARE(QString::fromLocal8Bit(FRun->errorOutput()), QString());
}

// No DBUS_SESSION_BUS_ADDRESS, and the user's bus at $XDG_RUNTIME_DIR/bus, as a systemd
// session has it: the window takes its name there, and a command finds the window there.
void TestBusEndToEnd::userBusInTheRuntimeFolder()
{
    QProcessEnvironment env = FServer.clientEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const QString busSocket = FBus.address().section(u',', 0, 0).mid(int(qstrlen("unix:path=")));
    QVERIFY(busSocket.endsWith(QLatin1String("/bus")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QFileInfo(busSocket).absolutePath());
    QVERIFY(FRun->startToMainWindow(env));
    QTRY_VERIFY_WITH_TIMEOUT(owner() != 0, 10000);

    QProcess command;
    command.setProcessEnvironment(env);
    command.start(FRun->program(), {QStringLiteral("--profile"), QStringLiteral("Night")});
    QVERIFY(command.waitForFinished(20000));
    QCOMPARE(command.exitCode(), 0);
    // The window made the change: its level, and its file alone written.
    QTRY_COMPARE_WITH_TIMEOUT(sinkVolume(FServer), pulseLevel(3000), 5000);
    QCOMPARE(client()
                 .call(QDBusMessage::createMethodCall(
                           QStringLiteral("org.kelvaro.kelvaro"), QStringLiteral("/org/kelvaro/kelvaro"),
                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"))
                           << QStringLiteral("org.kelvaro.kelvaro") << QStringLiteral("CurrentProfile"),
                       QDBus::Block, 2000)
                 .arguments()
                 .value(0)
                 .value<QDBusVariant>()
                 .variant()
                 .toString(),
             QStringLiteral("Night"));
    QCOMPARE(FRun->close(), 0);
}

// A bus that takes connections and never answers (its daemon stopped): the window still shows
// and works, and a command ends within its bound, saying so, and changes nothing behind the
// window's back.
void TestBusEndToEnd::stoppedBusNeitherHangsNorWritesBehindTheWindow()
{
    TestBus stopped;
    QVERIFY2(stopped.start(), qPrintable(stopped.errorString()));
    const pid_t daemon = pid_t(stopped.processId());
    QVERIFY(daemon > 0);
    QCOMPARE(::kill(daemon, SIGSTOP), 0);
    const auto resume = qScopeGuard([daemon] { ::kill(daemon, SIGCONT); });
    const QProcessEnvironment env = stopped.environment(FServer.clientEnvironment());

    QVERIFY2(FRun->startToMainWindow(env, 10000), FRun->errorOutput().constData());
    QVERIFY(!FRun->xdotool({QStringLiteral("key"), QStringLiteral("--window"), FRun->mainWindow(),
                            QStringLiteral("alt+m")})
                 .isNull());
    QTRY_VERIFY_WITH_TIMEOUT(FServer.sinkMuted(), 5000);

    const QByteArray before = fileBytes(FRun->settingsFile());
    QProcess command;
    command.setProcessEnvironment(env);
    command.start(FRun->program(), {QStringLiteral("--volume"), QStringLiteral("7000")});
    QVERIFY(command.waitForStarted(5000));
    // Well within libdbus's own wait of a minute and more.
    if (!command.waitForFinished(10000)) {
        command.kill();
        command.waitForFinished(5000);
        QFAIL("the command did not end while the bus did not answer");
    }
    QCOMPARE(command.exitCode(), 1);
    const QByteArray error = command.readAllStandardError();
    QVERIFY2(error.startsWith("kelvaro: ") && error.contains("did not answer") &&
                 error.count('\n') == 1,
             error.constData());
    QCOMPARE(sinkVolume(FServer), pulseLevel(20000));
    QCOMPARE(fileBytes(FRun->settingsFile()), before);
    QCOMPARE(FRun->close(), 0);
}

QTEST_GUILESS_MAIN(TestBusEndToEnd)
#include "tst_bus.moc"

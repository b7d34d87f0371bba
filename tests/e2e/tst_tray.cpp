// SPDX-License-Identifier: GPL-3.0-or-later
// The real program with its panel icon (--tray): on a private X display with a window manager,
// a private sound server and a private session bus, where the tests' own StatusNotifierWatcher
// and host click it, turn its wheel and use its menu as a panel does; checked on the server,
// on the display and in the settings file.

#include "KelvaroRun.h"

#include "support/RecordingNotifications.h"
#include "support/SinkLevels.h"
#include "support/StatusNotifierHost.h"
#include "support/TestBus.h"
#include "support/TestDisplay.h"
#include "support/TestServers.h"

#include "settings/IniFile.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestTray : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void startsWithTheIconAndNoWindow();
    void menuRecallsAProfile();
    void wheelAndMiddleClickReachTheServer();
    void followsAnotherProgram();
    void closingHidesAndQuitStoresThePosition();
    void noIconWithoutTheOption();
    void noPanelShowsTheWindowAndSaysWhy();

private:
    QProcessEnvironment environment() const;
    // The program started with --tray, its icon registered with the host; the item, or empty.
    QString startInTray();
    // The toggle-state of the item's menu entry; -1 when the menu has no such entry.
    int toggleState(const QString& item, int entry);

    TestDisplay FDisplay;
    TestSoundServer FServer;
    TestBus FBus;
    QTemporaryDir FConfig;
    std::unique_ptr<StatusNotifierHost> FHost;
    std::unique_ptr<RecordingNotifications> FNotifications;
    std::unique_ptr<KelvaroRun> FRun;
};

void TestTray::initTestCase()
{
    if (!TestDisplay::available(true))
        QSKIP("Xvfb, openbox, xdotool, xwininfo or xprop is missing");
    QVERIFY2(QFile::exists(QStringLiteral(KELVARO_BINARY)), KELVARO_BINARY);
    QVERIFY2(FDisplay.start(true), qPrintable(FDisplay.errorString()));
    QVERIFY2(FServer.start(), qPrintable(FServer.errorString()));
    QVERIFY2(FBus.start(), qPrintable(FBus.errorString()));
    QVERIFY(FConfig.isValid());
}

void TestTray::init()
{
    FHost = std::make_unique<StatusNotifierHost>();
    QString why;
    QVERIFY2(FHost->start(FBus.address(), &why), qPrintable(why));
    FNotifications = std::make_unique<RecordingNotifications>(FBus.address());
    QVERIFY2(FNotifications->start(&why), qPrintable(why));
    FRun = std::make_unique<KelvaroRun>(FDisplay, QStringLiteral(KELVARO_BINARY));
    QVERIFY(setSinkLevel(FServer, 20000, false));
    QVERIFY(writeBytes(FRun->settingsFile(),
                       "[Window]\nTop=120\nLeft=130\n[Profile]\nDay=40000\nNight=8000\n"));
}

void TestTray::cleanup()
{
    FRun.reset();
    FHost.reset();
    FNotifications.reset();
}

QProcessEnvironment TestTray::environment() const
{
    QProcessEnvironment env = FBus.environment(FServer.clientEnvironment());
    // "Start at login" writes here, never in the user's own folder.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FConfig.path());
    return env;
}

int TestTray::toggleState(const QString& item, int entry)
{
    for (const auto& node : FHost->menu(item).children)
        if (node.id == entry)
            return node.properties.value(QStringLiteral("toggle-state")).toInt();
    return -1;
}

QString TestTray::startInTray()
{
    FRun->setArguments({QStringLiteral("--tray")});
    if (!FRun->startWithoutWindow(environment()))
        return {};
    return FHost->waitForItem(20000);
}

void TestTray::startsWithTheIconAndNoWindow()
{
    const QString item = startInTray();
    QVERIFY2(!item.isEmpty(), FRun->errorOutput().constData());
    QCOMPARE(FHost->itemProperty(item, QStringLiteral("Id")).toString(), QStringLiteral("kelvaro"));
    // The window starts hidden; a left click shows it, another hides it.
    QCOMPARE(FRun->windows(), QStringList());
    QCOMPARE(FHost->callItem(item, QStringLiteral("Activate"), {0, 0}).type(),
             QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(FRun->windows().size(), 1, 10000);
    QCOMPARE(FHost->callItem(item, QStringLiteral("Activate"), {0, 0}).type(),
             QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(FRun->windows(), QStringList(), 10000);
    QVERIFY(FRun->running());
}

// Hidden from the start, never activated, the program still follows the server: its bus
// property and its menu's current profile.
void TestTray::followsAnotherProgram()
{
    const QString item = startInTray();
    QVERIFY2(!item.isEmpty(), FRun->errorOutput().constData());
    const auto volume = [this] {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QStringLiteral("org.kelvaro.kelvaro"), QStringLiteral("/org/kelvaro/kelvaro"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.kelvaro.kelvaro") << QStringLiteral("Volume");
        const QDBusMessage reply = FHost->connection().call(get, QDBus::Block, 2000);
        return reply.arguments().isEmpty()
                   ? -1
                   : reply.arguments().constFirst().value<QDBusVariant>().variant().toInt();
    };
    QTRY_COMPARE_WITH_TIMEOUT(volume(), 20000, 10000);
    QVERIFY(setSinkLevel(FServer, 8000, false));
    QTRY_COMPARE_WITH_TIMEOUT(volume(), 8000, 10000);
    const int night = FHost->menuEntry(item, QStringLiteral("Night"));
    QVERIFY(night >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(toggleState(item, night), 1, 10000);
    // Following writes nothing back.
    QCOMPARE(sinkVolume(FServer), pulseLevel(8000));
}

void TestTray::menuRecallsAProfile()
{
    const QString item = startInTray();
    QVERIFY2(!item.isEmpty(), FRun->errorOutput().constData());
    const int night = FHost->menuEntry(item, QStringLiteral("Night"));
    QVERIFY(night >= 0);
    QVERIFY(FHost->clickMenu(item, night));
    QTRY_COMPARE_WITH_TIMEOUT(sinkVolume(FServer), pulseLevel(8000), 10000);
    // The menu follows: Night is the current profile now.
    QTRY_COMPARE_WITH_TIMEOUT(toggleState(item, night), 1, 10000);
}

void TestTray::wheelAndMiddleClickReachTheServer()
{
    const QString item = startInTray();
    QVERIFY2(!item.isEmpty(), FRun->errorOutput().constData());
    FHost->callItem(item, QStringLiteral("Scroll"), {120, QStringLiteral("vertical")});
    QTRY_COMPARE_WITH_TIMEOUT(sinkVolume(FServer), pulseLevel(21000), 10000);
    // A change from the panel shows one notification.
    QTRY_COMPARE_WITH_TIMEOUT(FNotifications->received.size(), 1, 10000);
    QVERIFY2(FNotifications->received.first().summary.contains(QLatin1String("32%")),
             qPrintable(FNotifications->received.first().summary));
    FHost->callItem(item, QStringLiteral("Scroll"), {-240, QStringLiteral("vertical")});
    QTRY_COMPARE_WITH_TIMEOUT(sinkVolume(FServer), pulseLevel(19000), 10000);
    FHost->callItem(item, QStringLiteral("SecondaryActivate"), {0, 0});
    QTRY_VERIFY_WITH_TIMEOUT(FServer.sinkMuted(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        FNotifications->received.last().summary.contains(QLatin1String("Muted")), 10000);
    FHost->callItem(item, QStringLiteral("SecondaryActivate"), {0, 0});
    QTRY_VERIFY_WITH_TIMEOUT(!FServer.sinkMuted(), 10000);
    QCOMPARE(sinkVolume(FServer), pulseLevel(19000));
}

void TestTray::closingHidesAndQuitStoresThePosition()
{
    const QString item = startInTray();
    QVERIFY2(!item.isEmpty(), FRun->errorOutput().constData());
    FHost->callItem(item, QStringLiteral("Activate"), {0, 0});
    QTRY_COMPARE_WITH_TIMEOUT(FRun->windows().size(), 1, 10000);
    // Showing the window changes nothing to tell of.
    QCOMPARE(FNotifications->received.size(), 0);
    const QString window = FRun->mainWindow();
    QVERIFY(!FRun->xdotool({QStringLiteral("windowmove"), window, QStringLiteral("300"),
                            QStringLiteral("250")})
                 .isNull());
    QTest::qWait(300);
    // Closing the window only hides it: the program and its icon stay.
    QVERIFY(FRun->activate(window));
    QVERIFY(!FRun->xdotool({QStringLiteral("key"), QStringLiteral("--window"), window,
                            QStringLiteral("alt+F4")})
                 .isNull());
    QTRY_COMPARE_WITH_TIMEOUT(FRun->windows(), QStringList(), 10000);
    QTest::qWait(300);
    QVERIFY(FRun->running());
    QCOMPARE(TIniFile(FRun->settingsFile())
                 .ReadInteger(QStringLiteral("Window"), QStringLiteral("Left"), -1),
             130);

    // Quit ends it, storing the position as closing does without the icon.
    QVERIFY(FHost->clickMenu(item, FHost->menuEntry(item, QStringLiteral("Quit"))));
    QVERIFY(FRun->process().waitForFinished(15000));
    QCOMPARE(FRun->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(FRun->process().exitCode(), 0);
    TIniFile ini(FRun->settingsFile());
    const int left = ini.ReadInteger(QStringLiteral("Window"), QStringLiteral("Left"), -1);
    const int top = ini.ReadInteger(QStringLiteral("Window"), QStringLiteral("Top"), -1);
    // Where it was moved, give or take the frame.
    QVERIFY2(qAbs(left - 300) < 20 && qAbs(top - 250) < 40,
             qPrintable(QStringLiteral("%1,%2").arg(left).arg(top)));
    // Its name is gone from the bus with it.
    QTRY_VERIFY_WITH_TIMEOUT(
        !FHost->connection().interface()->isServiceRegistered(item.section(QLatin1Char('/'), 0, 0)),
        10000);
}

void TestTray::noIconWithoutTheOption()
{
    QVERIFY(FRun->startToMainWindow(environment()));
    // A watcher runs, but without --tray nothing registers with it.
    QTest::qWait(1000);
    QCOMPARE(FHost->registeredItems(), QStringList());
    // Closing the window ends the program, as it always did.
    QCOMPARE(FRun->close(), 0);
}

void TestTray::noPanelShowsTheWindowAndSaysWhy()
{
    // No watcher on the bus, and no X tray on this display.
    FHost->stop();
    FRun->setArguments({QStringLiteral("--tray")});
    QVERIFY(FRun->startToMainWindow(environment()));
    const QList<QByteArray> lines = FRun->errorOutput().split('\n');
    int said = 0;
    for (const QByteArray& line : lines)
        if (line.startsWith("kelvaro: no panel icon: "))
            ++said;
    QVERIFY2(said == 1, FRun->errorOutput().constData());
    // The window is the program's as without --tray: closing it ends the program.
    QCOMPARE(FRun->close(), 0);
}

QTEST_GUILESS_MAIN(TestTray)
#include "tst_tray.moc"

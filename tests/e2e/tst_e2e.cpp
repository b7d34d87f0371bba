// SPDX-License-Identifier: GPL-3.0-or-later
// The real program: started under a private X display with a window manager and a private
// sound server, driven with xdotool like a user, checked on the server and in the settings
// file beside the executable.

#include "KelvaroRun.h"

#include "support/SinkLevels.h"
#include "support/TestDisplay.h"
#include "support/TestServers.h"

#include "settings/IniFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <memory>

class TestEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void startsWithServerState();
    void typingAndAltMSetTheServer();
    void reopensWhereItWasClosed();
    void profileSavedByKeyboardIsRecalledAfterRestart();
    void aboutDialogFromTheVersionMenu();

private:
    // The program started (again) in its folder and its main window active.
    bool start();
    // Visible windows of the running program whose title starts with this one (Qt adds the
    // application's name to a dialog's title, as desktops show it).
    QStringList windowsNamed(const QString& title) const;
    // Top-left corner of the main window's frame on the screen.
    QPoint framePosition() const;
    long serverVolume() const;

    TestDisplay FDisplay;
    TestSoundServer FServer;
    // The program in a folder of its own: the settings file lives beside the executable.
    std::unique_ptr<KelvaroRun> FRun;
};

void TestEndToEnd::initTestCase()
{
    if (!TestDisplay::available(true))
        QSKIP("Xvfb, openbox, xdotool, xwininfo or xprop is missing");
    QVERIFY2(QFile::exists(QStringLiteral(KELVARO_BINARY)), KELVARO_BINARY);
    if (!FDisplay.start(true))
        QFAIL(qPrintable(FDisplay.errorString()));
    if (!FServer.start())
        QFAIL(qPrintable(FServer.errorString()));
}

void TestEndToEnd::init()
{
    FRun = std::make_unique<KelvaroRun>(FDisplay, QStringLiteral(KELVARO_BINARY));
    QVERIFY(setSinkLevel(FServer, 20000, false));
}

void TestEndToEnd::cleanup()
{
    FRun.reset();
}

bool TestEndToEnd::start()
{
    return FRun->startToMainWindow(FServer.clientEnvironment());
}

QPoint TestEndToEnd::framePosition() const
{
    // "Absolute upper-left X:  240" and "... Y:  108" of the client, less its frame's
    // "Relative upper-left" offsets.
    const QString info =
        FDisplay.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), FRun->mainWindow()});
    const auto number = [&info](const char* label) {
        const QRegularExpression re(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)"));
        return re.match(info).captured(1).toInt();
    };
    return {number("Absolute upper-left X") - number("Relative upper-left X"),
            number("Absolute upper-left Y") - number("Relative upper-left Y")};
}

long TestEndToEnd::serverVolume() const
{
    return sinkVolume(FServer);
}

void TestEndToEnd::startsWithServerState()
{
    QVERIFY(FServer.pactlOk(
        {QStringLiteral("set-sink-mute"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("1")}));
    QVERIFY(start());
    // Starting reads the server and changes nothing on it.
    QTest::qWait(300);
    QCOMPARE(serverVolume(), pulseLevel(20000));
    QVERIFY(FServer.sinkMuted());
    // Alt+M unchecks the box the muted server checked.
    QVERIFY(!FRun->xdotool({QStringLiteral("key"), QStringLiteral("--window"), FRun->mainWindow(),
                            QStringLiteral("alt+m")})
                 .isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!FServer.sinkMuted(), 5000);
}

void TestEndToEnd::typingAndAltMSetTheServer()
{
    QVERIFY(start());
    // Alt+V puts the focus in the number box with its text selected; typing replaces it.
    QVERIFY(!FRun->xdotool({QStringLiteral("key"), QStringLiteral("alt+v")}).isNull());
    QVERIFY(!FRun->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"),
                            QStringLiteral("30000")})
                 .isNull());
    QTRY_COMPARE_WITH_TIMEOUT(serverVolume(), pulseLevel(30000), 5000);
    QVERIFY(!FServer.sinkMuted());

    QVERIFY(!FRun->xdotool({QStringLiteral("key"), QStringLiteral("alt+m")}).isNull());
    QTRY_VERIFY_WITH_TIMEOUT(FServer.sinkMuted(), 5000);
    QVERIFY(!FRun->xdotool({QStringLiteral("key"), QStringLiteral("alt+m")}).isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!FServer.sinkMuted(), 5000);
    QCOMPARE(serverVolume(), pulseLevel(30000));

    // Alt+M left the focus on the Mute box; Tab goes on to the slider, and Right moves it.
    QVERIFY(!FRun->xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Right")})
                 .isNull());
    QTRY_COMPARE_WITH_TIMEOUT(serverVolume(), pulseLevel(31000), 5000);
}

void TestEndToEnd::reopensWhereItWasClosed()
{
    QVERIFY(start());
    QVERIFY(!FRun->xdotool({QStringLiteral("windowmove"), FRun->mainWindow(), QStringLiteral("200"),
                            QStringLiteral("150")})
                 .isNull());
    QTRY_VERIFY_WITH_TIMEOUT(framePosition().x() > 100, 5000);
    const QPoint before = framePosition();

    // Alt+F4: the window manager asks the window to close.
    QCOMPARE(FRun->close(), 0);

    const QString ini = FRun->settingsFile();
    QVERIFY(QFile::exists(ini));
    {
        TIniFile file(ini);
        QVERIFY(file.ReadInteger(QStringLiteral("Window"), QStringLiteral("Left"), -1) >= 0);
        QVERIFY(file.ReadInteger(QStringLiteral("Window"), QStringLiteral("Top"), -1) >= 0);
    }

    QVERIFY(start());
    QTRY_COMPARE_WITH_TIMEOUT(framePosition(), before, 5000);
}

QStringList TestEndToEnd::windowsNamed(const QString& title) const
{
    // xdotool exits non-zero when nothing matches: an empty list then.
    return FDisplay
        .run(QStringLiteral("xdotool"),
             {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
              QStringLiteral("--pid"), QString::number(FRun->pid()), QStringLiteral("--name"),
              QLatin1Char('^') + QRegularExpression::escape(title)})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestEndToEnd::profileSavedByKeyboardIsRecalledAfterRestart()
{
    QVERIFY(start());
    // The level in the number box, then a name in the profile box and Enter, which saves.
    QVERIFY(FRun->keys({QStringLiteral("alt+v"), QStringLiteral("ctrl+a")}));
    QVERIFY(FRun->type(QStringLiteral("3000")));
    QTRY_COMPARE_WITH_TIMEOUT(serverVolume(), pulseLevel(3000), 5000);
    QVERIFY(FRun->keys({QStringLiteral("alt+p")}));
    QVERIFY(FRun->type(QStringLiteral("Night")));
    QVERIFY(FRun->keys({QStringLiteral("Return")}));
    const QString ini = FRun->settingsFile();
    QTRY_COMPARE_WITH_TIMEOUT(
        TIniFile(ini).ReadInteger(QStringLiteral("Profile"), QStringLiteral("Night"), -1), 3000,
        5000);
    QCOMPARE(TIniFile(ini).ReadInteger(QStringLiteral("Profile"), QStringLiteral("Default"), -1),
             20000);

    QCOMPARE(FRun->close(), 0);

    // Another program turns the volume up; the profile brings it back, by its first letter.
    QVERIFY(setSinkLevel(FServer, 50000, false));
    QVERIFY(start());
    QVERIFY(FRun->keys({QStringLiteral("alt+p")}));
    QVERIFY(FRun->type(QStringLiteral("n")));
    QTRY_COMPARE_WITH_TIMEOUT(serverVolume(), pulseLevel(3000), 5000);
    QCOMPARE(TIniFile(ini).ReadInteger(QStringLiteral("Profile"), QStringLiteral("Default"), -1),
             50000);
}

void TestEndToEnd::aboutDialogFromTheVersionMenu()
{
    QVERIFY(start());
    // A left click on the version label opens its menu at the pointer; "a" chooses About.
    QVERIFY(!FRun->xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                            FRun->mainWindow(), QStringLiteral("160"), QStringLiteral("14")})
                 .isNull());
    QVERIFY(!FRun->xdotool({QStringLiteral("click"), QStringLiteral("1")}).isNull());
    QTest::qWait(300);
    QVERIFY(FRun->keys({QStringLiteral("a")}));
    QTRY_COMPARE_WITH_TIMEOUT(windowsNamed(QStringLiteral("About")).size(), qsizetype(1), 5000);
    const QString about = windowsNamed(QStringLiteral("About")).first();

    QVERIFY(!FRun->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), about})
                 .isNull());
    QVERIFY(FRun->keys({QStringLiteral("Escape")})); // does nothing
    QTest::qWait(300);
    QCOMPARE(windowsNamed(QStringLiteral("About")).size(), qsizetype(1));
    QVERIFY(FRun->keys({QStringLiteral("Return")}));
    QTRY_VERIFY_WITH_TIMEOUT(windowsNamed(QStringLiteral("About")).isEmpty(), 5000);
    // The program goes on: the main window still answers.
    QVERIFY(FRun->running());
    QVERIFY(!windowsNamed(QStringLiteral("Kelvaro")).isEmpty());
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_e2e.moc"

// The real program: started under a private X display with a window manager and a private
// sound server, driven with xdotool like a user, checked on the server and in the settings
// file beside the executable.

#include "support/SinkLevels.h"
#include "support/TestDisplay.h"
#include "support/TestProcess.h"
#include "support/TestServers.h"

#include "settings/IniFile.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/prctl.h>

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
    bool start();
    void stop();
    QString xdotool(const QStringList& args, int timeoutMs = 5000) const;
    bool keys(const QStringList& keys) const;
    bool type(const QString& text) const;
    // Visible windows of the running program whose title starts with this one (Qt adds the
    // application's name to a dialog's title, as desktops show it).
    QStringList windowsNamed(const QString& title) const;
    // Top-left corner of the window's frame on the screen.
    QPoint framePosition() const;
    long serverVolume() const;

    TestDisplay FDisplay;
    TestSoundServer FServer;
    std::unique_ptr<QTemporaryDir> FDir;
    QString FBinary;
    std::unique_ptr<QProcess> FKelvaro;
    QString FWindow;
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
    // A folder of its own: the settings file lives beside the executable.
    FDir = std::make_unique<QTemporaryDir>();
    FBinary = FDir->filePath(QStringLiteral("kelvaro"));
    QVERIFY(QFile::copy(QStringLiteral(KELVARO_BINARY), FBinary));
    QVERIFY(QFile::setPermissions(FBinary, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner));
    QVERIFY(setSinkLevel(FServer, 20000, false));
}

void TestEndToEnd::cleanup()
{
    stop();
    FDir.reset();
}

QString TestEndToEnd::xdotool(const QStringList& args, int timeoutMs) const
{
    return FDisplay.run(QStringLiteral("xdotool"), args, timeoutMs);
}

bool TestEndToEnd::start()
{
    FKelvaro = std::make_unique<QProcess>();
    FKelvaro->setProcessEnvironment(FDisplay.environment(FServer.clientEnvironment()));
    FKelvaro->setWorkingDirectory(FDir->path());
    FKelvaro->setProgram(FBinary);
    FKelvaro->setProcessChannelMode(QProcess::ForwardedChannels);
    FKelvaro->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    FKelvaro->start();
    if (!FKelvaro->waitForStarted(5000))
        return false;
    // Waits until the window is mapped; bounded, xdotool is ended when it takes too long.
    const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                   QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                   QString::number(FKelvaro->processId()), QStringLiteral("--name"),
                                   QStringLiteral("^Kelvaro$")},
                                  15000);
    FWindow = found.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
    if (FWindow.isEmpty())
        return false;
    return !xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), FWindow}).isNull();
}

void TestEndToEnd::stop()
{
    if (!FKelvaro)
        return;
    endTestProcess(FKelvaro.get());
    FKelvaro.reset();
    FWindow.clear();
}

QPoint TestEndToEnd::framePosition() const
{
    // "Absolute upper-left X:  240" and "... Y:  108" of the client, less its frame's
    // "Relative upper-left" offsets.
    const QString info = FDisplay.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), FWindow});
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
    QVERIFY(!xdotool({QStringLiteral("key"), QStringLiteral("--window"), FWindow,
                      QStringLiteral("alt+m")})
                 .isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!FServer.sinkMuted(), 5000);
}

void TestEndToEnd::typingAndAltMSetTheServer()
{
    QVERIFY(start());
    // Alt+V puts the focus in the number box with its text selected; typing replaces it.
    QVERIFY(!xdotool({QStringLiteral("key"), QStringLiteral("alt+v")}).isNull());
    QVERIFY(!xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"),
                      QStringLiteral("30000")})
                 .isNull());
    QTRY_COMPARE_WITH_TIMEOUT(serverVolume(), pulseLevel(30000), 5000);
    QVERIFY(!FServer.sinkMuted());

    QVERIFY(!xdotool({QStringLiteral("key"), QStringLiteral("alt+m")}).isNull());
    QTRY_VERIFY_WITH_TIMEOUT(FServer.sinkMuted(), 5000);
    QVERIFY(!xdotool({QStringLiteral("key"), QStringLiteral("alt+m")}).isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!FServer.sinkMuted(), 5000);
    QCOMPARE(serverVolume(), pulseLevel(30000));

    // Alt+M left the focus on the Mute box; Tab goes on to the slider, and Right moves it.
    QVERIFY(
        !xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Right")}).isNull());
    QTRY_COMPARE_WITH_TIMEOUT(serverVolume(), pulseLevel(31000), 5000);
}

void TestEndToEnd::reopensWhereItWasClosed()
{
    QVERIFY(start());
    QVERIFY(!xdotool({QStringLiteral("windowmove"), FWindow, QStringLiteral("200"),
                      QStringLiteral("150")})
                 .isNull());
    QTRY_VERIFY_WITH_TIMEOUT(framePosition().x() > 100, 5000);
    const QPoint before = framePosition();

    // Alt+F4: the window manager asks the window to close.
    QVERIFY(
        !xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), FWindow}).isNull());
    QVERIFY(!xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")}).isNull());
    QVERIFY(FKelvaro->waitForFinished(10000));
    QCOMPARE(FKelvaro->exitStatus(), QProcess::NormalExit);
    QCOMPARE(FKelvaro->exitCode(), 0);

    const QString ini = FDir->filePath(QStringLiteral("kelvaro.ini"));
    QVERIFY(QFile::exists(ini));
    {
        TIniFile file(ini);
        QVERIFY(file.ReadInteger(QStringLiteral("Window"), QStringLiteral("Left"), -1) >= 0);
        QVERIFY(file.ReadInteger(QStringLiteral("Window"), QStringLiteral("Top"), -1) >= 0);
    }
    FKelvaro.reset();

    QVERIFY(start());
    QTRY_COMPARE_WITH_TIMEOUT(framePosition(), before, 5000);
}

bool TestEndToEnd::keys(const QStringList& names) const
{
    return !xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                QStringLiteral("60")} +
                    names)
                .isNull();
}

bool TestEndToEnd::type(const QString& text) const
{
    return !xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text})
                .isNull();
}

QStringList TestEndToEnd::windowsNamed(const QString& title) const
{
    // xdotool exits non-zero when nothing matches: an empty list then.
    return FDisplay
        .run(QStringLiteral("xdotool"),
             {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
              QStringLiteral("--pid"), QString::number(FKelvaro->processId()),
              QStringLiteral("--name"), QLatin1Char('^') + QRegularExpression::escape(title)})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestEndToEnd::profileSavedByKeyboardIsRecalledAfterRestart()
{
    QVERIFY(start());
    // The level in the number box, then a name in the profile box and Enter, which saves.
    QVERIFY(keys({QStringLiteral("alt+v"), QStringLiteral("ctrl+a")}));
    QVERIFY(type(QStringLiteral("3000")));
    QTRY_COMPARE_WITH_TIMEOUT(serverVolume(), pulseLevel(3000), 5000);
    QVERIFY(keys({QStringLiteral("alt+p")}));
    QVERIFY(type(QStringLiteral("Night")));
    QVERIFY(keys({QStringLiteral("Return")}));
    const QString ini = FDir->filePath(QStringLiteral("kelvaro.ini"));
    QTRY_COMPARE_WITH_TIMEOUT(
        TIniFile(ini).ReadInteger(QStringLiteral("Profile"), QStringLiteral("Night"), -1), 3000,
        5000);
    QCOMPARE(TIniFile(ini).ReadInteger(QStringLiteral("Profile"), QStringLiteral("Default"), -1),
             20000);

    QVERIFY(keys({QStringLiteral("alt+F4")}));
    QVERIFY(FKelvaro->waitForFinished(10000));
    FKelvaro.reset();

    // Another program turns the volume up; the profile brings it back, by its first letter.
    QVERIFY(setSinkLevel(FServer, 50000, false));
    QVERIFY(start());
    QVERIFY(keys({QStringLiteral("alt+p")}));
    QVERIFY(type(QStringLiteral("n")));
    QTRY_COMPARE_WITH_TIMEOUT(serverVolume(), pulseLevel(3000), 5000);
    QCOMPARE(TIniFile(ini).ReadInteger(QStringLiteral("Profile"), QStringLiteral("Default"), -1),
             50000);
}

void TestEndToEnd::aboutDialogFromTheVersionMenu()
{
    QVERIFY(start());
    // A left click on the version label opens its menu at the pointer; "a" chooses About.
    QVERIFY(!xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), FWindow,
                      QStringLiteral("160"), QStringLiteral("14")})
                 .isNull());
    QVERIFY(!xdotool({QStringLiteral("click"), QStringLiteral("1")}).isNull());
    QTest::qWait(300);
    QVERIFY(keys({QStringLiteral("a")}));
    QTRY_COMPARE_WITH_TIMEOUT(windowsNamed(QStringLiteral("About")).size(), qsizetype(1), 5000);
    const QString about = windowsNamed(QStringLiteral("About")).first();

    QVERIFY(!xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), about}).isNull());
    QVERIFY(keys({QStringLiteral("Escape")})); // does nothing
    QTest::qWait(300);
    QCOMPARE(windowsNamed(QStringLiteral("About")).size(), qsizetype(1));
    QVERIFY(keys({QStringLiteral("Return")}));
    QTRY_VERIFY_WITH_TIMEOUT(windowsNamed(QStringLiteral("About")).isEmpty(), 5000);
    // The program goes on: the main window still answers.
    QVERIFY(FKelvaro->state() == QProcess::Running);
    QVERIFY(!windowsNamed(QStringLiteral("Kelvaro")).isEmpty());
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_e2e.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The real program as a desktop user meets it: installed under /opt and started by an
// ordinary user with a home of their own, and on a screen scaled by 2.

#include "KelvaroRun.h"

#include "support/TestDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// The user the installed program runs as.
constexpr uid_t kUser = 65534;

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void installedRunsAsAnOrdinaryUser();
    void scaledScreenDoublesTheWindow();

private:
    QSize windowSize(const QString& window) const;

    TestDisplay FDisplay;
};

void TestDesktop::initTestCase()
{
    if (!TestDisplay::available(true))
        QSKIP("Xvfb, openbox, xdotool, xwininfo or xprop is missing");
    QVERIFY2(QFile::exists(QStringLiteral(KELVARO_BINARY)), KELVARO_BINARY);
    if (!FDisplay.start(true))
        QFAIL(qPrintable(FDisplay.errorString()));
}

QSize TestDesktop::windowSize(const QString& window) const
{
    const QString info = FDisplay.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    const auto number = [&info](const char* label) {
        return QRegularExpression(QLatin1String(label) + QStringLiteral(":\\s+(\\d+)"))
            .match(info)
            .captured(1)
            .toInt();
    };
    return {number("Width"), number("Height")};
}

// Where no user can write beside the program, an ordinary user's copy starts without an error
// and keeps its settings in the user's own configuration folder.
void TestDesktop::installedRunsAsAnOrdinaryUser()
{
    if (::geteuid() != 0)
        QSKIP("needs root: the program is installed under /opt and run as another user");
    QTemporaryDir opt(QStringLiteral("/opt/kelvaro-e2e-XXXXXX"));
    QVERIFY(opt.isValid());
    QVERIFY(QFile::setPermissions(opt.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                  QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));
    KelvaroRun run(FDisplay, QStringLiteral(KELVARO_BINARY), kUser);
    QVERIFY(run.installInto(opt.filePath(QStringLiteral("bin"))));

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(::chown(QFile::encodeName(home.path()).constData(), kUser, kUser) == 0);
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    // No sound server: the window stands in with none, as at a login before the server.
    env.insert(QStringLiteral("PULSE_SERVER"), home.filePath(QStringLiteral("no-server")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());

    QVERIFY2(run.startToMainWindow(env), "the main window did not appear");
    QTest::qWait(500);
    QVERIFY2(run.dialogs().isEmpty(), "an error box appeared");

    const QString settings = home.filePath(QStringLiteral(".config/kelvaro/kelvaro.ini"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(settings), 5000);
    QVERIFY2(fileBytes(settings).contains("[Profile]\nDefault="), qPrintable(settings));
    QVERIFY(!QFile::exists(opt.filePath(QStringLiteral("bin/kelvaro.ini"))));
    QCOMPARE(QFileInfo(settings).ownerId(), kUser);
}

// With a scale factor of 2 the window is twice its designed client size of 389x109.
void TestDesktop::scaledScreenDoublesTheWindow()
{
    KelvaroRun run(FDisplay, QStringLiteral(KELVARO_BINARY));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("PULSE_SERVER"), run.folder() + QStringLiteral("/no-server"));

    QVERIFY2(run.startToMainWindow(env), "the main window did not appear");
    const QString window = run.mainWindow();
    QCOMPARE(windowSize(window), QSize(2 * 389, 2 * 109));

    // A screenshot of it, kept with the test's output for a look by eye.
    const QString shot = QDir::current().absoluteFilePath(QStringLiteral("kelvaro-scale2.png"));
    QVERIFY(
        !FDisplay.run(QStringLiteral("import"), {QStringLiteral("-window"), window, shot}, 10000)
             .isNull());
    QVERIFY(QFile::exists(shot));
}

QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"

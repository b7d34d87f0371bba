// SPDX-License-Identifier: GPL-3.0-or-later
// The real program as a desktop user meets it: installed under /opt and started by an
// ordinary user with a home of their own, with its Help where a system without /usr/share/doc
// still has it, and on a screen scaled by 2.

#include "KelvaroRun.h"

#include "support/TestDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

// The user the installed program runs as.
constexpr uid_t kUser = 65534;

constexpr QFileDevice::Permissions kReadAndRun =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

// A folder under /opt that every user can read, as an installation's prefix is.
bool makeOptFolder(const QTemporaryDir& opt)
{
    return opt.isValid() && QFile::setPermissions(opt.path(), kReadAndRun);
}

// The ordinary user's home, theirs, and the environment of their session there: no sound
// server, so that the window stands in with none, as at a login before the server.
bool makeHome(const QTemporaryDir& home)
{
    return home.isValid() && ::chown(QFile::encodeName(home.path()).constData(), kUser, kUser) == 0;
}

QProcessEnvironment userEnvironment(const QTemporaryDir& home, const QString& path)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("PATH"), path);
    env.insert(QStringLiteral("PULSE_SERVER"), home.filePath(QStringLiteral("no-server")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    return env;
}

// This test's own executable stands in for the desktop's opener: run as "xdg-open ADDRESS",
// it appends the address to the file $KELVARO_OPENED names.
int recordOpened(const char* address)
{
    const char* out = std::getenv("KELVARO_OPENED");
    FILE* file = out ? std::fopen(out, "a") : nullptr;
    if (!file)
        return 1;
    std::fprintf(file, "%s\n", address);
    return std::fclose(file) == 0 ? 0 : 1;
}

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void installedRunsAsAnOrdinaryUser();
    void installedHelpNeedsNoDocFolder();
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
    QVERIFY(makeOptFolder(opt));
    KelvaroRun run(FDisplay, QStringLiteral(KELVARO_BINARY), kUser);
    QVERIFY(run.installInto(opt.filePath(QStringLiteral("bin"))));

    QTemporaryDir home;
    QVERIFY(makeHome(home));
    const QProcessEnvironment env = userEnvironment(home, QStringLiteral("/usr/bin:/bin"));

    QVERIFY2(run.startToMainWindow(env), "the main window did not appear");
    QTest::qWait(500);
    QVERIFY2(run.dialogs().isEmpty(), "an error box appeared");

    const QString settings = home.filePath(QStringLiteral(".config/kelvaro/kelvaro.ini"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(settings), 5000);
    QVERIFY2(fileBytes(settings).contains("[Profile]\nDefault="), qPrintable(settings));
    QVERIFY(!QFile::exists(opt.filePath(QStringLiteral("bin/kelvaro.ini"))));
    QCOMPARE(QFileInfo(settings).ownerId(), kUser);
}

// Installed by the build's install rules, with the documentation folder (share/doc) left out
// as a system may leave it, Help and F1 in the version menu still open the user's documents.
void TestDesktop::installedHelpNeedsNoDocFolder()
{
    if (::geteuid() != 0)
        QSKIP("needs root: the program is installed under /opt and run as another user");
    QTemporaryDir opt(QStringLiteral("/opt/kelvaro-e2e-XXXXXX"));
    QVERIFY(makeOptFolder(opt));
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(KELVARO_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(KELVARO_BINARY_DIR),
                   QStringLiteral("--prefix"), opt.path()});
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             install.readAll().constData());
    QDir(opt.filePath(QStringLiteral("share/doc"))).removeRecursively();
    QVERIFY(QFile::exists(opt.filePath(QStringLiteral("share/kelvaro/readme.txt"))));
    QVERIFY(QFile::exists(opt.filePath(QStringLiteral("share/kelvaro/manual.htm"))));
    // The session-bus interface, where the tools that call it look for it.
    QCOMPARE(
        fileBytes(opt.filePath(QStringLiteral("share/dbus-1/interfaces/org.kelvaro.kelvaro.xml"))),
        fileBytes(QStringLiteral(KELVARO_SOURCE_DIR "/res/org.kelvaro.kelvaro.xml")));

    QTemporaryDir home;
    QVERIFY(makeHome(home));
    const QString bin = home.filePath(QStringLiteral("bin"));
    const QString opener = bin + QStringLiteral("/xdg-open");
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), opener));
    QVERIFY(QFile::setPermissions(opener, kReadAndRun));
    const QString opened = home.filePath(QStringLiteral("opened"));
    QProcessEnvironment env = userEnvironment(home, bin + QStringLiteral(":/usr/bin:/bin"));
    env.insert(QStringLiteral("KELVARO_OPENED"), opened);

    KelvaroRun run(FDisplay, QStringLiteral(KELVARO_BINARY), kUser);
    run.useInstalledIn(opt.filePath(QStringLiteral("bin")));
    QVERIFY2(run.startToMainWindow(env), "the main window did not appear");
    // A left click on the version label opens its menu; "h" chooses Help, then F1 in the menu
    // asks for the manual.
    const auto openMenu = [&run] {
        return !run.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                             run.mainWindow(), QStringLiteral("160"), QStringLiteral("14")})
                    .isNull() &&
               !run.xdotool({QStringLiteral("click"), QStringLiteral("1")}).isNull();
    };
    QVERIFY(openMenu());
    QTest::qWait(300);
    QVERIFY(run.keys({QStringLiteral("h")}));
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(opened).contains('\n'), 10000);
    QVERIFY(openMenu());
    QTest::qWait(300);
    QVERIFY(run.keys({QStringLiteral("F1")}));
    QTRY_COMPARE_WITH_TIMEOUT(fileBytes(opened).count('\n'), 2, 10000);

    const QString documents = opt.filePath(QStringLiteral("share/kelvaro/"));
    QCOMPARE(QString::fromUtf8(fileBytes(opened)).split(u'\n', Qt::SkipEmptyParts),
             QStringList({documents + QStringLiteral("readme.txt"),
                          documents + QStringLiteral("manual.htm")}));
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

int main(int argc, char** argv)
{
    if (std::filesystem::path(argv[0]).filename() == "xdg-open")
        return argc == 2 ? recordOpened(argv[1]) : 2;
    QCoreApplication app(argc, argv);
    TestDesktop test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_desktop.moc"

// The real program as a desktop user meets it: installed under /opt and started by an
// ordinary user with a home of their own, and on a screen scaled by 2.

#include "support/TestDisplay.h"
#include "support/TestProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <grp.h>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The user the installed program runs as.
constexpr uid_t kUser = 65534;
constexpr gid_t kGroup = 65534;

constexpr QFileDevice::Permissions kReadAndRun =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
    QFileDevice::ExeOther;

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void installedRunsAsAnOrdinaryUser();
    void scaledScreenDoublesTheWindow();

private:
    // Starts the program and waits (bounded) for its main window; the window's id or empty.
    QString start(const QString& program, const QProcessEnvironment& env, bool asUser);
    // The program's mapped windows named exactly so.
    QStringList windowsNamed(const QString& name) const;
    QSize windowSize(const QString& window) const;

    TestDisplay FDisplay;
    std::unique_ptr<QProcess> FKelvaro;
};

void TestDesktop::initTestCase()
{
    if (!TestDisplay::available(false))
        QSKIP("Xvfb, xdotool, xwininfo or xprop is missing");
    QVERIFY2(QFile::exists(QStringLiteral(KELVARO_BINARY)), KELVARO_BINARY);
    if (!FDisplay.start(false))
        QFAIL(qPrintable(FDisplay.errorString()));
}

void TestDesktop::cleanup()
{
    if (FKelvaro)
        endTestProcess(FKelvaro.get());
    FKelvaro.reset();
}

QString TestDesktop::start(const QString& program, const QProcessEnvironment& env, bool asUser)
{
    FKelvaro = std::make_unique<QProcess>();
    FKelvaro->setProcessEnvironment(FDisplay.environment(env));
    FKelvaro->setWorkingDirectory(QStringLiteral("/"));
    FKelvaro->setProgram(program);
    FKelvaro->setProcessChannelMode(QProcess::ForwardedChannels);
    FKelvaro->setChildProcessModifier([asUser] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (asUser && (::setgroups(0, nullptr) != 0 || ::setgid(kGroup) != 0 ||
                       ::setuid(kUser) != 0))
            ::_exit(126);
    });
    FKelvaro->start();
    if (!FKelvaro->waitForStarted(5000))
        return {};
    const QString found = FDisplay.run(
        QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
         QStringLiteral("--pid"), QString::number(FKelvaro->processId()), QStringLiteral("--name"),
         QStringLiteral("^Kelvaro$")},
        15000);
    return found.split(u'\n', Qt::SkipEmptyParts).value(0);
}

QStringList TestDesktop::windowsNamed(const QString& name) const
{
    const QString found = FDisplay.run(
        QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
         QString::number(FKelvaro->processId()), QStringLiteral("--name"), name});
    return found.split(u'\n', Qt::SkipEmptyParts);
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
    QVERIFY(QDir(opt.path()).mkpath(QStringLiteral("bin")));
    const QString program = opt.filePath(QStringLiteral("bin/kelvaro"));
    QVERIFY(QFile::copy(QStringLiteral(KELVARO_BINARY), program));
    QVERIFY(QFile::setPermissions(program, kReadAndRun));
    QVERIFY(QFile::setPermissions(opt.path(), kReadAndRun));

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(::chown(QFile::encodeName(home.path()).constData(), kUser, kGroup) == 0);
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    // No sound server: the window stands in with none, as at a login before the server.
    env.insert(QStringLiteral("PULSE_SERVER"), home.filePath(QStringLiteral("no-server")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());

    const QString window = start(program, env, true);
    QVERIFY2(!window.isEmpty(), "the main window did not appear");
    // An error box would be a second window titled "Kelvaro" (the application's caption).
    QTest::qWait(500);
    QCOMPARE(windowsNamed(QStringLiteral("^Kelvaro$")).size(), 1);

    const QString settings = home.filePath(QStringLiteral(".config/kelvaro/kelvaro.ini"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(settings), 5000);
    QFile f(settings);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY2(f.readAll().contains("[Profile]\nDefault="), qPrintable(settings));
    QVERIFY(!QFile::exists(opt.filePath(QStringLiteral("bin/kelvaro.ini"))));
    const QFileInfo info(settings);
    QCOMPARE(info.ownerId(), kUser);
}

// With a scale factor of 2 the window is twice its designed client size of 389x109.
void TestDesktop::scaledScreenDoublesTheWindow()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("kelvaro"));
    QVERIFY(QFile::copy(QStringLiteral(KELVARO_BINARY), program));
    QVERIFY(QFile::setPermissions(program, kReadAndRun));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("PULSE_SERVER"), dir.filePath(QStringLiteral("no-server")));

    const QString window = start(program, env, false);
    QVERIFY2(!window.isEmpty(), "the main window did not appear");
    QCOMPARE(windowSize(window), QSize(2 * 389, 2 * 109));

    // A screenshot of it, kept with the test's output for a look by eye.
    const QString shot = QDir::current().absoluteFilePath(QStringLiteral("kelvaro-scale2.png"));
    QVERIFY(!FDisplay
                 .run(QStringLiteral("import"),
                      {QStringLiteral("-window"), window, shot}, 10000)
                 .isNull());
    QVERIFY(QFile::exists(shot));
}

QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"

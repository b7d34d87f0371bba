// SPDX-License-Identifier: GPL-3.0-or-later
// The notifications of the real program in the notification daemons users run, dunst and
// xfce4-notifyd, each on a private session bus and a private Xvfb display, against a private
// sound server: three commands leave one notification shown, and so do a command, the
// window's notification after it, and a command after the window has closed. Each daemon is
// asked who it is, and what it shows is counted by the daemon itself (dunstctl) or on the
// display (xfce4-notifyd's notification windows). As a check that the count sees a pile-up:
// commands that cannot find each other's id (a runtime folder each) pile up in xfce4-notifyd,
// which does not stack by the synchronous hint as dunst does.

#include "KelvaroRun.h"

#include "support/TestBus.h"
#include "support/TestDisplay.h"
#include "support/TestProcess.h"
#include "support/TestServers.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDunst = QStringLiteral("dunst");
const QString kXfce = QStringLiteral("xfce4-notifyd");
const QString kXfceProgram =
    QStringLiteral("/usr/lib/" KELVARO_MULTIARCH "/xfce4/notifyd/xfce4-notifyd");

QString daemonProgram(const QString& daemon)
{
    if (daemon == kDunst)
        return QStandardPaths::findExecutable(kDunst);
    return QFile::exists(kXfceProgram) ? kXfceProgram : QString();
}

// The name GetServerInformation gives.
QString serverName(const QString& daemon)
{
    return daemon == kDunst ? QStringLiteral("dunst") : QStringLiteral("Xfce Notify Daemon");
}

// The file's inode, which each atomic write changes; 0 for none.
ino_t inodeOf(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

class TestNotifyDaemons : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void threeCommands_data();
    void threeCommands();
    void commandWindowCommand_data();
    void commandWindowCommand();

private:
    // The display, the bus and the daemon on them; false with why.
    bool startDaemon(const QString& daemon, QString& why);
    QString askServerName();
    // The notifications shown now: dunst's count of those displayed, or the daemon's visible
    // windows on the display (their ids into seen); -1 when it cannot be told.
    int shownNow(QSet<QString>* seen = nullptr);
    // How many notifications dunst made in all, shown or gone to its history: one replaced
    // in place is not another.
    int dunstMade();
    // Runs a command until it ends (bounded; ended by its id); its exit code, or -1.
    int command(const QStringList& arguments, const QProcessEnvironment& env);
    QProcessEnvironment commandEnvironment() const;
    // Waits (bounded) until the notification's id is written again after a change made
    // elsewhere (the window's answer from the daemon), since the inode before.
    bool idWrittenSince(ino_t before);
    // After a step: one notification shown, and no more; its windows added to seen.
    void checkOneShown(QSet<QString>& seen);
    QString idFile() const
    {
        return FServer.runtimeDir() + QStringLiteral("/kelvaro/notification-id");
    }

    QString FDaemonName;
    TestSoundServer FServer;
    std::unique_ptr<TestDisplay> FDisplay;
    std::unique_ptr<TestBus> FBus;
    QProcess* FDaemon = nullptr;
    std::unique_ptr<QTemporaryDir> FHome;
    // The program copied into a folder of its own, its settings file beside it.
    QTemporaryDir FDir;
    QString FProgram;
};

void TestNotifyDaemons::initTestCase()
{
    if (!TestDisplay::available(true) || !TestBus::available())
        QSKIP("Xvfb, openbox, xdotool or dbus-daemon is missing");
    QVERIFY2(QFile::exists(QStringLiteral(KELVARO_BINARY)), KELVARO_BINARY);
    FProgram = FDir.filePath(QStringLiteral("kelvaro"));
    QVERIFY(QFile::copy(QStringLiteral(KELVARO_BINARY), FProgram));
    QVERIFY(QFile::setPermissions(FProgram, QFile::permissions(FProgram) | QFile::ExeOwner));
    QVERIFY2(FServer.start(), qPrintable(FServer.errorString()));
}

void TestNotifyDaemons::init()
{
    QFile::remove(idFile());
    QFile::remove(FDir.filePath(QStringLiteral("kelvaro.ini")));
}

void TestNotifyDaemons::cleanup()
{
    if (FDaemon) {
        endTestProcess(FDaemon);
        delete FDaemon;
        FDaemon = nullptr;
    }
    FBus.reset();
    FDisplay.reset();
    FHome.reset();
}

bool TestNotifyDaemons::startDaemon(const QString& daemon, QString& why)
{
    FDaemonName = daemon;
    const QString program = daemonProgram(daemon);
    if (program.isEmpty()) {
        why = daemon + QStringLiteral(" is not installed (scripts/install-deps test)");
        return false;
    }
    FDisplay = std::make_unique<TestDisplay>();
    FBus = std::make_unique<TestBus>();
    FHome = std::make_unique<QTemporaryDir>();
    if (!FDisplay->start(true) || !FBus->start()) {
        why = FDisplay->errorString() + FBus->errorString();
        return false;
    }
    // Nothing of the user's: a home, configuration and cache of its own (no dunstrc, no
    // xfconf settings: each daemon as installed), X11 alone.
    QProcessEnvironment env = FBus->environment(FDisplay->environment(
        QProcessEnvironment::systemEnvironment()));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                             "XDG_RUNTIME_DIR"}) {
        const QString folder = FHome->filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        env.insert(QString::fromLatin1(name), folder);
    }
    FDaemon = startTestProcess(program, {}, env, FHome->filePath(QStringLiteral("daemon.log")),
                               why);
    if (!FDaemon)
        return false;
    // It answers once it has the name: the real one, not something else on the bus.
    QDeadlineTimer deadline(10000);
    QString name;
    while ((name = askServerName()) != serverName(daemon) && !deadline.hasExpired())
        QThread::msleep(50);
    if (name != serverName(daemon)) {
        why = QStringLiteral("%1 did not answer as \"%2\" (answered \"%3\")")
                  .arg(daemon, serverName(daemon), name);
        return false;
    }
    return true;
}

QString TestNotifyDaemons::askServerName()
{
    QDBusConnection bus = QDBusConnection::connectToBus(FBus->address(), QStringLiteral("ask"));
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation"));
    ask.setAutoStartService(false);
    const QDBusMessage reply = bus.call(ask, QDBus::Block, 2000);
    QDBusConnection::disconnectFromBus(QStringLiteral("ask"));
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
               ? reply.arguments().constFirst().toString()
               : QString();
}

int TestNotifyDaemons::shownNow(QSet<QString>* seen)
{
    if (FDaemonName == kDunst) {
        const QString count =
            runTestProgram(QStringLiteral("dunstctl"), {QStringLiteral("count"),
                                                        QStringLiteral("displayed")},
                           FBus->environment(QProcessEnvironment::systemEnvironment()), 5000);
        bool number = false;
        const int n = count.trimmed().toInt(&number);
        return number ? n : -1;
    }
    // xdotool prints nothing and fails when it finds none.
    const QString found = FDisplay->run(
        QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
         QStringLiteral("xfce4-notifyd")});
    const QStringList windows = found.split(u'\n', Qt::SkipEmptyParts);
    if (seen)
        for (const QString& window : windows)
            seen->insert(window);
    return int(windows.size());
}

int TestNotifyDaemons::dunstMade()
{
    const QProcessEnvironment env = FBus->environment(QProcessEnvironment::systemEnvironment());
    bool shown = false;
    bool gone = false;
    const int displayed =
        runTestProgram(QStringLiteral("dunstctl"),
                       {QStringLiteral("count"), QStringLiteral("displayed")}, env, 5000)
            .trimmed()
            .toInt(&shown);
    const int history =
        runTestProgram(QStringLiteral("dunstctl"),
                       {QStringLiteral("count"), QStringLiteral("history")}, env, 5000)
            .trimmed()
            .toInt(&gone);
    return shown && gone ? displayed + history : -1;
}

QProcessEnvironment TestNotifyDaemons::commandEnvironment() const
{
    // No display: a command needs none. The sound server's runtime folder, where the id is
    // kept between commands.
    QProcessEnvironment env = FBus->environment(FServer.clientEnvironment());
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

int TestNotifyDaemons::command(const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(FDir.path());
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(FProgram, arguments);
    if (!process.waitForStarted(5000))
        return -1;
    if (!process.waitForFinished(20000)) {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(5000);
        return -1;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (process.exitCode() != 0)
        qWarning("%s", process.readAllStandardError().constData());
    return process.exitCode();
}

bool TestNotifyDaemons::idWrittenSince(ino_t before)
{
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        const ino_t now = inodeOf(idFile());
        if (now && now != before)
            return true;
        QThread::msleep(20);
    }
    return false;
}

void TestNotifyDaemons::checkOneShown(QSet<QString>& seen)
{
    // The daemon has answered (the command waits for it; the window's answer is waited for);
    // it may draw a moment later.
    int shown = 0;
    QDeadlineTimer deadline(2000);
    while ((shown = shownNow(&seen)) == 0 && !deadline.hasExpired())
        QThread::msleep(20);
    QCOMPARE(shown, 1);
}

void TestNotifyDaemons::threeCommands_data()
{
    QTest::addColumn<QString>("daemon");
    // Whether the commands share the runtime folder, where the id is kept.
    QTest::addColumn<bool>("shared");
    // How many notifications the daemon made in all (-1: not counted, see below).
    QTest::addColumn<int>("made");

    QTest::newRow("dunst") << kDunst << true << 1;
    QTest::newRow("xfce4-notifyd") << kXfce << true << -1;
    // Without the id: dunst stacks them by the synchronous hint, xfce4-notifyd does not. Each
    // new notification is a window of its own there, so three are seen whatever the timing.
    QTest::newRow("dunst, no shared id") << kDunst << false << 1;
    QTest::newRow("xfce4-notifyd, no shared id") << kXfce << false << 3;
}

void TestNotifyDaemons::threeCommands()
{
    QFETCH(QString, daemon);
    QFETCH(bool, shared);
    QFETCH(int, made);

    QString why;
    QVERIFY2(startDaemon(daemon, why), qPrintable(why));
    QSet<QString> seen;
    const QStringList commands[] = {{QStringLiteral("--volume"), QStringLiteral("10%")},
                                    {QStringLiteral("--volume"), QStringLiteral("+10%")},
                                    {QStringLiteral("--mute"), QStringLiteral("toggle")}};
    std::vector<std::unique_ptr<QTemporaryDir>> runtimes;
    for (const QStringList& arguments : commands) {
        QProcessEnvironment env = commandEnvironment();
        if (!shared) {
            runtimes.push_back(std::make_unique<QTemporaryDir>());
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimes.back()->path());
        }
        QCOMPARE(command(arguments, env), 0);
        if (shared) {
            // One at a time, whenever it is looked at: each replaces the one before (one that
            // expired meanwhile is followed by a new one).
            checkOneShown(seen);
            if (QTest::currentTestFailed())
                return;
        } else {
            shownNow(&seen);
        }
    }
    if (daemon == kDunst)
        QCOMPARE(dunstMade(), made);
    else if (made >= 0)
        QCOMPARE(int(seen.size()), made);
}

void TestNotifyDaemons::commandWindowCommand_data()
{
    QTest::addColumn<QString>("daemon");
    QTest::newRow("dunst") << kDunst;
    QTest::newRow("xfce4-notifyd") << kXfce;
}

void TestNotifyDaemons::commandWindowCommand()
{
    QFETCH(QString, daemon);

    QString why;
    QVERIFY2(startDaemon(daemon, why), qPrintable(why));
    QSet<QString> seen;
    // A command with no window running shows the first.
    QCOMPARE(command({QStringLiteral("--volume"), QStringLiteral("20%")}, commandEnvironment()),
             0);
    checkOneShown(seen);
    if (QTest::currentTestFailed())
        return;

    // The window, on the same bus and runtime folder: the command it is handed shows its
    // notification in place of the command's.
    KelvaroRun window(*FDisplay, QStringLiteral(KELVARO_BINARY));
    QVERIFY2(window.startToMainWindow(FBus->environment(FServer.clientEnvironment())),
             window.errorOutput().constData());
    QDBusConnection bus = QDBusConnection::connectToBus(FBus->address(), QStringLiteral("tests"));
    // Gone with this row's bus, however the row ends.
    const auto disconnect =
        qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("tests")); });
    const auto hasName = [&] {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        ask << QStringLiteral("org.kelvaro.kelvaro");
        return bus.call(ask, QDBus::Block, 2000).arguments().value(0).toBool();
    };
    QTRY_VERIFY_WITH_TIMEOUT(hasName(), 10000);
    const ino_t before = inodeOf(idFile());
    QCOMPARE(command({QStringLiteral("--volume"), QStringLiteral("+10%")}, commandEnvironment()),
             0);
    QVERIFY2(idWrittenSince(before), "the window showed no notification");
    checkOneShown(seen);
    if (QTest::currentTestFailed())
        return;

    // The window gone, a command shows its own in place of the window's. Ended by its id: the
    // daemon's popup may hold the focus that Alt+F4 would need.
    window.end();
    QVERIFY(!window.running());
    QCOMPARE(command({QStringLiteral("--mute"), QStringLiteral("on")}, commandEnvironment()), 0);
    checkOneShown(seen);
    if (daemon == kDunst)
        QCOMPARE(dunstMade(), 1);
}

QTEST_GUILESS_MAIN(TestNotifyDaemons)
#include "tst_notifydaemons.moc"

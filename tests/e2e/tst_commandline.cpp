// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's commands against a private sound server. With no window running (no
// display, no session bus): each command's effect on the server's level and mute and on the
// settings file beside the program, its output, and its errors. With a window running under
// Xvfb on a private session bus: the same commands handed to that window, which shows them
// and alone writes its settings file; with two windows, the one that owns the bus name.

#include "KelvaroRun.h"

#include "support/RecordingNotifications.h"
#include "support/SinkLevels.h"
#include "support/TestBus.h"
#include "support/TestDisplay.h"
#include "support/TestServers.h"

#include "res/version.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <QFileInfo>
#include <QScopeGuard>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

struct Outcome
{
    int exitCode = -1;
    QByteArray output;
    QByteArray error;
};

// The same level, as the server holds it.
constexpr int kUnchanged = -1;

// A command's exit status and output; a failure's standard error one line naming the program
// and holding error, a success's empty.
void checkOutcome(const Outcome& outcome, int exitCode, const QByteArray& output,
                  const QByteArray& error)
{
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(QStringLiteral("exit %1: %2")
                                                          .arg(outcome.exitCode)
                                                          .arg(QString::fromUtf8(outcome.error))));
    QCOMPARE(outcome.output, output);
    if (error.isEmpty()) {
        QCOMPARE(outcome.error, QByteArray());
        return;
    }
    QVERIFY2(outcome.error.startsWith("kelvaro: ") && outcome.error.count('\n') == 1 &&
                 outcome.error.endsWith('\n') && outcome.error.contains(error),
             outcome.error.constData());
}

// The running window's profiles: those written before it started, and the "Default" its start
// adds with the level found then.
constexpr int kWindowStartLevel = 20000;
const QByteArray kWindowProfiles = "[Profile]\nNight=3000\nLoud=60000\n";
const QByteArray kWindowFile = kWindowProfiles + "Default=20000\n";

// count profiles of ten-character names, "N000000000" on, each at the level 100: eleven bytes
// each in the classic list of 16,384 bytes, which 1,600 of them overflow.
QByteArray tenCharacterNames(int count)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += 'N' + QByteArray::number(i).rightJustified(9, '0') + "=100\n";
    return lines;
}

const QString kService = QStringLiteral("org.kelvaro.kelvaro");
const QString kPath = QStringLiteral("/org/kelvaro/kelvaro");

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void commands_data();
    void commands();
    void helpAndVersionWithoutDisplay_data();
    void helpAndVersionWithoutDisplay();
    void noMixerChangesNothing();
    void getDbWithoutAFigure();
    void notificationWithoutAWindow();
    void commandsToARunningWindow_data();
    void commandsToARunningWindow();
    // Each value read with no window, and from the running window.
    void getPrintsOneValue_data();
    void getPrintsOneValue();
    void secondWindowFollows();
    void limitKeptByTheRunningWindow();
    void commandRightAfterAnotherProgram();
    void walkWithTwoProfilesOfOneLevel_data();
    void walkWithTwoProfilesOfOneLevel();
    void stoppedWindowChangesNothingLater();
    void commandsLoadNoWindowLibraries_data();
    void commandsLoadNoWindowLibraries();
    void settingsReadOncePerChange();
    void everyProfileReachable_data();
    void everyProfileReachable();
    void argumentsNotValidInTheEncoding();
    void messagesInTheUsersLanguage_data();
    void messagesInTheUsersLanguage();

private:
    // The display, the private bus and a window owning the bus name, started when first
    // needed and kept for the test functions that use them.
    bool startWindow();
    // A property of the running window's bus object; invalid when it did not answer.
    QVariant windowProperty(const QString& name) const;
    bool callWindow(const QString& method, const QVariant& argument) const;
    // The environment of a command with the window's bus.
    QProcessEnvironment withBus() const;
    // Runs the program with the arguments in env until it ends (bounded; ended by its id).
    Outcome run(const QStringList& arguments, const QProcessEnvironment& env) const;
    // The same with arguments given as bytes, as a terminal passes them, whatever they hold.
    Outcome runBytes(const QList<QByteArray>& arguments, const QProcessEnvironment& env) const;
    // The sound server's environment, with no display and no reachable session bus.
    QProcessEnvironment windowless() const;
    QString settingsFile() const { return FDir.filePath(QStringLiteral("kelvaro.ini")); }
    QByteArray settings() const;
    void setSettings(const QByteArray& bytes);

    TestSoundServer FServer;
    std::unique_ptr<TestDisplay> FDisplay;
    std::unique_ptr<TestBus> FBus;
    std::unique_ptr<KelvaroRun> FWindow;
    // The program copied into a folder of its own, its settings file beside it: the
    // command's own, which stays unwritten while a window takes the commands.
    QTemporaryDir FDir;
    QString FProgram;
};

void TestCommandLine::initTestCase()
{
    QVERIFY2(QFile::exists(QStringLiteral(KELVARO_BINARY)), KELVARO_BINARY);
    FProgram = FDir.filePath(QStringLiteral("kelvaro"));
    QVERIFY(QFile::copy(QStringLiteral(KELVARO_BINARY), FProgram));
    QVERIFY(QFile::setPermissions(FProgram, QFile::permissions(FProgram) | QFile::ExeOwner));
    if (!FServer.start())
        QFAIL(qPrintable(FServer.errorString()));
}

void TestCommandLine::init()
{
    QFile::remove(settingsFile());
}

QProcessEnvironment TestCommandLine::windowless() const
{
    QProcessEnvironment env = FServer.clientEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

Outcome TestCommandLine::run(const QStringList& arguments, const QProcessEnvironment& env) const
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(FDir.path());
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(FProgram, arguments);
    Outcome outcome;
    if (!process.waitForStarted(5000))
        return outcome;
    if (!process.waitForFinished(20000)) {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(5000);
        return outcome;
    }
    outcome.output = process.readAllStandardOutput();
    outcome.error = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        outcome.exitCode = process.exitCode();
    return outcome;
}

QByteArray TestCommandLine::settings() const
{
    QFile in(settingsFile());
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

void TestCommandLine::setSettings(const QByteArray& bytes)
{
    if (bytes.isNull())
        return;
    QFile out(settingsFile());
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(bytes), bytes.size());
}

void TestCommandLine::commands_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The settings file before (null: none) and after.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("levelAfter");
    QTest::addColumn<bool>("mutedAfter");
    QTest::addColumn<QByteArray>("output");
    // A part of the one error line; empty for a command that succeeds.
    QTest::addColumn<QByteArray>("error");

    const QByteArray none;
    const QByteArray three = "[Window]\nTop=5\nLeft=6\n[Profile]\nDefault=20000\nNight=3000\n"
                             "Loud=60000\n";
    const QByteArray broken = "[Profile]\nBroken=loud\nNight=3000\n";
    const QByteArray fine = "";
    const QByteArray pastTheList = "[Profile]\n" + tenCharacterNames(1600);

    QTest::newRow("level") << QStringList{"--volume", "12345"} << none << none << 20000 << false
                           << 0 << 12345 << false << fine << fine;
    QTest::newRow("percent") << QStringList{"--volume", "50%"} << three << three << 20000 << false
                             << 0 << 32768 << false << fine << fine;
    QTest::newRow("up") << QStringList{"--volume", "+5%"} << none << none << 20000 << true << 0
                        << 23277 << true << fine << fine;
    QTest::newRow("down, attached") << QStringList{"--volume=-10%"} << none << none << 20000
                                    << false << 0 << 13446 << false << fine << fine;
    QTest::newRow("down, past 0") << QStringList{"--volume", "-5%"} << none << none << 1000 << false
                                  << 0 << 0 << false << fine << fine;
    QTest::newRow("up, past the top") << QStringList{"--volume", "+5%"} << none << none << 65000
                                      << false << 0 << 65535 << false << fine << fine;
    QTest::newRow("mute on") << QStringList{"--mute", "on"} << none << none << 20000 << false << 0
                             << kUnchanged << true << fine << fine;
    QTest::newRow("mute off") << QStringList{"--mute", "off"} << none << none << 20000 << true << 0
                              << kUnchanged << false << fine << fine;
    QTest::newRow("mute toggled on") << QStringList{"--mute", "toggle"} << none << none << 20000
                                     << false << 0 << kUnchanged << true << fine << fine;
    QTest::newRow("mute toggled off") << QStringList{"--mute", "toggle"} << none << none << 20000
                                      << true << 0 << kUnchanged << false << fine << fine;
    QTest::newRow("profile") << QStringList{"--profile", "nIGHT"} << three << three << 20000
                             << false << 0 << 3000 << false << fine << fine;
    QTest::newRow("next") << QStringList{"--next-profile"} << three << three << 20000 << false << 0
                          << 3000 << false << fine << fine;
    QTest::newRow("next, wrapping") << QStringList{"--next-profile"} << three << three << 60000
                                    << false << 0 << 20000 << false << fine << fine;
    QTest::newRow("next, from none") << QStringList{"--next-profile"} << three << three << 100
                                     << false << 0 << 3000 << false << fine << fine;
    QTest::newRow("previous, wrapping") << QStringList{"--previous-profile"} << three << three
                                        << 20000 << false << 0 << 60000 << false << fine << fine;
    QTest::newRow("next past no number") << QStringList{"--next-profile"} << broken << broken << 100
                                         << false << 0 << 3000 << false << fine << fine;
    QTest::newRow("save") << QStringList{"--save", "Evening"} << three << three + "Evening=20000\n"
                          << 20000 << true << 0 << kUnchanged << true << fine << fine;
    QTest::newRow("save over, other case")
        << QStringList{"--save", " night "} << three
        << QByteArray("[Window]\nTop=5\nLeft=6\n[Profile]\nDefault=20000\nNight=4321\n"
                      "Loud=60000\n")
        << 4321 << false << 0 << kUnchanged << false << fine << fine;
    QTest::newRow("save, no file")
        << QStringList{"--save", "Evening"} << none << QByteArray("[Profile]\nEvening=20000\n")
        << 20000 << false << 0 << kUnchanged << false << fine << fine;
    QTest::newRow("list") << QStringList{"--list-profiles"} << three << three << 100 << false << 0
                          << kUnchanged << false
                          << QByteArray("Default\t20000\nNight\t3000\nLoud\t60000\n") << fine;
    QTest::newRow("list, no file") << QStringList{"--list-profiles"} << none << none << 100 << false
                                   << 0 << kUnchanged << false << fine << fine;
    QTest::newRow("status at a profile")
        << QStringList{"--status"} << three << three << 3000 << true << 0 << kUnchanged << true
        << QByteArray("volume: 3000\npercent: 5\nmute: on\nprofile: Night\n") << fine;
    QTest::newRow("status at none")
        << QStringList{"--status"} << three << three << 32768 << false << 0 << kUnchanged << false
        << QByteArray("volume: 32768\npercent: 50\nmute: off\n") << fine;

    // Failures change nothing: an unknown profile least of all sets the volume to 0.
    QTest::newRow("unknown profile")
        << QStringList{"--profile", "Nite"} << three << three << 20000 << false << 1 << kUnchanged
        << false << fine << QByteArray("no profile named \"Nite\"");
    QTest::newRow("profile with no number")
        << QStringList{"--profile", "broken"} << broken << broken << 20000 << false << 1
        << kUnchanged << false << fine << QByteArray("holds no level");
    QTest::newRow("next, no profiles")
        << QStringList{"--next-profile"} << none << none << 20000 << false << 1 << kUnchanged
        << false << fine << QByteArray("no profile is stored");
    // A name's line break and escape shown as such, on the one line.
    QTest::newRow("unknown profile, control characters")
        << QStringList{"--profile", "no\nsuch\x1b[2J"} << three << three << 20000 << false << 1
        << kUnchanged << false << fine << QByteArray("no profile named \"no\\nsuch\\x1b[2J\"");
    QTest::newRow("save, empty name") << QStringList{"--save", ""} << three << three << 20000
                                      << false << 1 << kUnchanged << false << fine
                                      << QByteArray("without a name");
    // Past the window's list a profile could be neither listed nor recalled there.
    QTest::newRow("save, past the list")
        << QStringList{"--save", "Evening"} << pastTheList << pastTheList << 20000 << false << 1
        << kUnchanged << false << fine << QByteArray("no room");
    QTest::newRow("save over a listed one, past the list")
        << QStringList{"--save", "n000000002"} << pastTheList
        << QByteArray(pastTheList).replace("N000000002=100\n", "N000000002=20000\n") << 20000
        << false << 0 << kUnchanged << false << fine << fine;
    QTest::newRow("refused name") << QStringList{"--save", "a=b"} << three << three << 20000
                                  << false << 1 << kUnchanged << false << fine
                                  << QByteArray("The profile name \"a=b\" cannot be saved");
    QTest::newRow("refused name, no file")
        << QStringList{"--save", "[x"} << none << none << 20000 << false << 1 << kUnchanged << false
        << fine << QByteArray("cannot be saved");
    QTest::newRow("level too high")
        << QStringList{"--volume", "65536"} << none << none << 20000 << false << 1 << kUnchanged
        << false << fine << QByteArray("bad volume '65536'");
    QTest::newRow("not a level") << QStringList{"--volume", "loud"} << none << none << 20000
                                 << false << 1 << kUnchanged << false << fine
                                 << QByteArray("bad volume");
    QTest::newRow("bad mute") << QStringList{"--mute", "maybe"} << none << none << 20000 << true
                              << 1 << kUnchanged << true << fine << QByteArray("'maybe'");
    QTest::newRow("unknown option") << QStringList{"--louder"} << none << none << 20000 << false
                                    << 2 << kUnchanged << false << fine << QByteArray("louder");
    QTest::newRow("missing name") << QStringList{"--profile"} << three << three << 20000 << false
                                  << 2 << kUnchanged << false << fine << QByteArray("profile");
    QTest::newRow("extra argument")
        << QStringList{"--next-profile", "Night"} << three << three << 20000 << false << 2
        << kUnchanged << false << fine << QByteArray("'Night'");
    QTest::newRow("two commands") << QStringList{"--volume", "5", "--mute", "on"} << none << none
                                  << 20000 << false << 2 << kUnchanged << false << fine
                                  << QByteArray("one command at a time");
    QTest::newRow("tray and a command")
        << QStringList{"--tray", "--volume", "5"} << none << none << 20000 << false << 2
        << kUnchanged << false << fine << QByteArray("--tray");
}

void TestCommandLine::commands()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(int, level);
    QFETCH(bool, muted);
    QFETCH(int, exitCode);
    QFETCH(int, levelAfter);
    QFETCH(bool, mutedAfter);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, error);

    setSettings(before);
    QVERIFY(setSinkLevel(FServer, level, muted));
    // No session bus at all, and one named that is not there: neither is an error.
    QProcessEnvironment env = windowless();
    if (QTest::currentDataTag() == QByteArrayLiteral("up") ||
        QTest::currentDataTag() == QByteArrayLiteral("list"))
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    const Outcome outcome = run(arguments, env);
    checkOutcome(outcome, exitCode, output, error);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(sinkVolume(FServer), pulseLevel(levelAfter == kUnchanged ? level : levelAfter));
    QCOMPARE(FServer.sinkMuted(), mutedAfter);
    // Only a save writes, and never a "Default" of its own.
    QCOMPARE(settings(), after);
    QCOMPARE(QFile::exists(settingsFile()), !after.isNull());
}

void TestCommandLine::helpAndVersionWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("begins");

    QTest::newRow("help") << QStringList{"--help"} << QByteArray("Usage: kelvaro ");
    QTest::newRow("h") << QStringList{"-h"} << QByteArray("Usage: kelvaro ");
    QTest::newRow("help and more")
        << QStringList{"--profile", "Night", "--help"} << QByteArray("Usage: kelvaro ");
    QTest::newRow("version") << QStringList{"--version"}
                             << QByteArray("kelvaro " KELVARO_VERSION "\n");
    QTest::newRow("v") << QStringList{"-v"} << QByteArray("kelvaro " KELVARO_VERSION "\n");
}

void TestCommandLine::helpAndVersionWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, begins);

    // No display, no sound server and no bus: help and version need none of them.
    QProcessEnvironment env = windowless();
    for (const char* name : {"PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QString::fromLatin1(name));
    const Outcome outcome = run(arguments, env);
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY2(outcome.output.startsWith(begins), outcome.output.constData());
    if (begins.startsWith("Usage")) {
        for (const char* option : {"--profile NAME", "--volume VALUE", "--status"})
            QVERIFY(outcome.output.contains(option));
    } else {
        QCOMPARE(outcome.output, begins);
    }
    QCOMPARE(outcome.error, QByteArray());
    QVERIFY(!QFile::exists(settingsFile()));
}

void TestCommandLine::noMixerChangesNothing()
{
    // No sound server, and an ALSA with no card: a command cannot do anything and says so,
    // rather than reporting a volume set that nothing received.
    const QByteArray three = "[Profile]\nNight=3000\n";
    QTemporaryDir alsa;
    QFile config(alsa.filePath(QStringLiteral("asound.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.close();
    QProcessEnvironment env = windowless();
    env.insert(QStringLiteral("PULSE_SERVER"), alsa.filePath(QStringLiteral("no-server")));
    env.insert(QStringLiteral("ALSA_CONFIG_PATH"), config.fileName());
    for (const QStringList& arguments :
         {QStringList{"--volume", "5"}, QStringList{"--profile", "Night"},
          QStringList{"--save", "X"}, QStringList{"--status"}, QStringList{"--get", "volume"},
          QStringList{"--get", "db"}}) {
        setSettings(three);
        const Outcome outcome = run(arguments, env);
        QVERIFY2(outcome.exitCode == 1, outcome.error.constData());
        QVERIFY2(outcome.error.contains("no sound server or sound card answers"),
                 outcome.error.constData());
        QCOMPARE(outcome.output, QByteArray());
        QCOMPARE(settings(), three);
    }
}

void TestCommandLine::notificationWithoutAWindow()
{
    // A bus with a notification daemon but no window: the command does the work and shows
    // the change itself, once, and a read-only command shows nothing.
    if (!TestBus::available())
        QSKIP("dbus-daemon is not installed");
    if (!FBus) {
        FBus = std::make_unique<TestBus>();
        QVERIFY(FBus->start());
    }
    QVERIFY(!FWindow || !FWindow->running());
    RecordingNotifications daemon(FBus->address());
    QString why;
    QVERIFY2(daemon.start(&why), qPrintable(why));
    setSettings("[Profile]\nNight=7864\n");
    QVERIFY(setSinkLevel(FServer, 3000, false));

    // The daemon answers from this thread's event loop, so the command runs while it turns.
    const auto runServed = [&](const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(withBus());
        process.setWorkingDirectory(FDir.path());
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process.start(FProgram, arguments);
        if (!process.waitForStarted(5000))
            return -1;
        QDeadlineTimer deadline(20000);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(20);
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGKILL);
            process.waitForFinished(5000);
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    QCOMPARE(runServed({QStringLiteral("--profile"), QStringLiteral("night")}), 0);
    QCOMPARE(sinkVolume(FServer), pulseLevel(7864));
    QTRY_COMPARE_WITH_TIMEOUT(daemon.received.size(), 1, 5000);
    QCOMPARE(daemon.received[0].summary, u"Night \u2014 12%"_qs);
    QCOMPARE(daemon.received[0].hints.value(QStringLiteral("value")).toInt(), 12);
    QCOMPARE(runServed({QStringLiteral("--status")}), 0);
    QCOMPARE(runServed({QStringLiteral("--mute"), QStringLiteral("on")}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(daemon.received.size(), 2, 5000);
    QCOMPARE(daemon.received[1].summary, u"Night \u2014 Muted"_qs);
    // The second command replaces the first's notification: the id passes through the runtime
    // folder, since each command is a program of its own.
    QCOMPARE(daemon.received[1].replacesId, daemon.received[0].id);
    // No "Default" written by the command.
    QCOMPARE(settings(), QByteArray("[Profile]\nNight=7864\n"));
}

void TestCommandLine::getPrintsOneValue_data()
{
    QTest::addColumn<bool>("window");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("muted");
    // What it prints, its line's end aside; "pactl": the dB figure pactl shows for the sink.
    QTest::addColumn<QByteArray>("output");

    // Each value with no window, and handed to a running one (whose profiles are its own:
    // the same Night and Loud, and the Default of its start).
    for (const bool window : {false, true}) {
        const auto row = [window](const char* name) -> QTestData& {
            return QTest::addRow("%s, %s", window ? "window" : "no window", name);
        };
        row("volume") << window << "volume" << 12345 << false << QByteArray("12345");
        row("volume 0") << window << "volume" << 0 << false << QByteArray("0");
        row("volume, muted") << window << "volume" << 40000 << true << QByteArray("40000");
        row("percent") << window << "percent" << 32768 << false << QByteArray("50");
        row("percent rounded") << window << "percent" << 7864 << false << QByteArray("12");
        row("percent full") << window << "percent" << 65535 << true << QByteArray("100");
        row("db") << window << "db" << 32768 << false << QByteArray("pactl");
        row("db low") << window << "db" << 700 << false << QByteArray("pactl");
        row("db full") << window << "db" << 65535 << false << QByteArray("0.00");
        row("db silent") << window << "db" << 0 << false << QByteArray("-inf");
        row("db, muted") << window << "db" << 20000 << true << QByteArray("pactl");
        row("mute on") << window << "mute" << 20000 << true << QByteArray("on");
        row("mute off") << window << "mute" << 20000 << false << QByteArray("off");
        row("profile") << window << "profile" << 3000 << false << QByteArray("Night");
        row("profile, muted") << window << "profile" << 60000 << true << QByteArray("Loud");
        row("no profile") << window << "profile" << 12345 << false << QByteArray("");
    }
}

void TestCommandLine::getPrintsOneValue()
{
    QFETCH(bool, window);
    QFETCH(QString, value);
    QFETCH(int, level);
    QFETCH(bool, muted);
    QFETCH(QByteArray, output);

    QProcessEnvironment env = windowless();
    if (window) {
        if (!TestDisplay::available(true) || !TestBus::available())
            QSKIP("Xvfb, openbox, xdotool or dbus-daemon is missing");
        QVERIFY2(startWindow(), FWindow ? FWindow->errorOutput().constData() : "no window");
        QVERIFY(callWindow(QStringLiteral("SetVolume"), level));
        QVERIFY(callWindow(QStringLiteral("SetMuted"), muted));
        env = withBus();
    } else {
        setSettings(kWindowProfiles);
        QVERIFY(setSinkLevel(FServer, level, muted));
    }
    QCOMPARE(sinkVolume(FServer), pulseLevel(level));
    QCOMPARE(FServer.sinkMuted(), muted);
    if (output == "pactl") {
        // "Volume: front-left: 32768 /  50% / -18.06 dB,   front-right: ..."
        const QString shown = FServer.pactl({QStringLiteral("get-sink-volume"),
                                             QStringLiteral("@DEFAULT_SINK@")});
        static const QRegularExpression db(QStringLiteral("/\\s*(-?[0-9]+\\.[0-9]+|-inf) dB"));
        const QRegularExpressionMatch match = db.match(shown);
        QVERIFY2(match.hasMatch(), qPrintable(shown));
        output = match.captured(1).toLatin1();
    }

    const Outcome outcome = run({QStringLiteral("--get"), value}, env);
    checkOutcome(outcome, 0, output + '\n', "");
    // Nothing changed by reading.
    QCOMPARE(sinkVolume(FServer), pulseLevel(level));
    QCOMPARE(FServer.sinkMuted(), muted);
    if (window)
        QVERIFY(!QFile::exists(settingsFile()));
    else
        QCOMPARE(settings(), kWindowProfiles);
}

void TestCommandLine::getDbWithoutAFigure()
{
    // The ALSA backend (its pulse plugin has no dB scale) while the sound server's own
    // backend finds no server: the level is read, the decibels are not there to print.
    QTemporaryDir alsa;
    QFile config(alsa.filePath(QStringLiteral("asound.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    const QByteArray server = FServer.address().toUtf8();
    config.write("pcm.!default { type pulse server \"" + server + "\" }\n" +
                 "ctl.!default { type pulse server \"" + server + "\" }\n");
    config.close();
    QProcessEnvironment env = windowless();
    env.insert(QStringLiteral("PULSE_SERVER"), alsa.filePath(QStringLiteral("no-server")));
    env.insert(QStringLiteral("ALSA_CONFIG_PATH"), config.fileName());
    QVERIFY(setSinkLevel(FServer, 32768, false));

    checkOutcome(run({QStringLiteral("--get"), QStringLiteral("volume")}, env), 0, "32768\n", "");
    checkOutcome(run({QStringLiteral("--get"), QStringLiteral("db")}, env), 1, "",
                 "no decibel figure");
    // A value it does not know: the command line is wrong, and nothing is asked.
    checkOutcome(run({QStringLiteral("--get"), QStringLiteral("balance")}, env), 2, "",
                 "'balance'");
}

bool TestCommandLine::startWindow()
{
    if (FWindow && FWindow->running())
        return true;
    if (!TestDisplay::available(true) || !TestBus::available())
        return false;
    if (!FDisplay) {
        FDisplay = std::make_unique<TestDisplay>();
        if (!FDisplay->start(true))
            return false;
    }
    if (!FBus) {
        FBus = std::make_unique<TestBus>();
        if (!FBus->start())
            return false;
    }
    FWindow = std::make_unique<KelvaroRun>(*FDisplay, QStringLiteral(KELVARO_BINARY));
    if (!writeBytes(FWindow->settingsFile(), kWindowProfiles) ||
        !setSinkLevel(FServer, kWindowStartLevel, false) ||
        !FWindow->startToMainWindow(FBus->environment(FServer.clientEnvironment())))
        return false;
    // The window takes its name on the bus once it is shown.
    QDBusConnection bus = QDBusConnection::connectToBus(FBus->address(), QStringLiteral("tests"));
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        ask << kService;
        const QDBusMessage reply = bus.call(ask, QDBus::Block, 2000);
        if (reply.arguments().value(0).toBool())
            return true;
        QThread::msleep(50);
    }
    return false;
}

QVariant TestCommandLine::windowProperty(const QString& name) const
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kService << name;
    const QDBusMessage reply =
        QDBusConnection(QStringLiteral("tests")).call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

bool TestCommandLine::callWindow(const QString& method, const QVariant& argument) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, method);
    call << argument;
    return QDBusConnection(QStringLiteral("tests")).call(call, QDBus::Block, 2000).type() ==
           QDBusMessage::ReplyMessage;
}

QProcessEnvironment TestCommandLine::withBus() const
{
    return FBus->environment(windowless());
}

void TestCommandLine::commandsToARunningWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("levelAfter");
    QTest::addColumn<bool>("mutedAfter");
    // What the window shows as its current profile afterwards.
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("error");
    // The window's settings file afterwards.
    QTest::addColumn<QByteArray>("file");

    const QByteArray fine = "";
    const QByteArray same = kWindowFile;
    // The window's list: the file's order, "Default" added at its start.
    QTest::newRow("list") << QStringList{"--list-profiles"} << 100 << false << 0 << kUnchanged
                          << false << "" << QByteArray("Night\t3000\nLoud\t60000\nDefault\t20000\n")
                          << fine << same;
    QTest::newRow("status") << QStringList{"--status"} << 3000 << true << 0 << kUnchanged << true
                            << "Night"
                            << QByteArray("volume: 3000\npercent: 5\nmute: on\nprofile: Night\n")
                            << fine << same;
    QTest::newRow("level") << QStringList{"--volume", "12345"} << 20000 << false << 0 << 12345
                           << false << "" << fine << fine << same;
    QTest::newRow("up") << QStringList{"--volume", "+5%"} << 20000 << true << 0 << 23277 << true
                        << "" << fine << fine << same;
    QTest::newRow("down, past 0") << QStringList{"--volume=-5%"} << 1000 << false << 0 << 0 << false
                                  << "" << fine << fine << same;
    QTest::newRow("mute on") << QStringList{"--mute", "on"} << 20000 << false << 0 << kUnchanged
                             << true << "Default" << fine << fine << same;
    QTest::newRow("mute toggled off") << QStringList{"--mute", "toggle"} << 20000 << true << 0
                                      << kUnchanged << false << "Default" << fine << fine << same;
    QTest::newRow("profile") << QStringList{"--profile", "LOUD"} << 20000 << false << 0 << 60000
                             << false << "Loud" << fine << fine << same;
    QTest::newRow("next") << QStringList{"--next-profile"} << 3000 << false << 0 << 60000 << false
                          << "Loud" << fine << fine << same;
    QTest::newRow("previous, wrapping") << QStringList{"--previous-profile"} << 3000 << false << 0
                                        << 20000 << false << "Default" << fine << fine << same;
    QTest::newRow("unknown profile")
        << QStringList{"--profile", "Nite"} << 20000 << false << 1 << kUnchanged << false
        << "Default" << fine << QByteArray("no profile named \"Nite\"") << same;
    QTest::newRow("refused name") << QStringList{"--save", "a=b"} << 20000 << false << 1
                                  << kUnchanged << false << "Default" << fine
                                  << QByteArray("cannot be saved") << same;
    // Last: the file then holds one more.
    QTest::newRow("save") << QStringList{"--save", "Evening"} << 4321 << false << 0 << kUnchanged
                          << false << "Evening" << fine << fine << kWindowFile + "Evening=4321\n";
}

void TestCommandLine::commandsToARunningWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, level);
    QFETCH(bool, muted);
    QFETCH(int, exitCode);
    QFETCH(int, levelAfter);
    QFETCH(bool, mutedAfter);
    QFETCH(QString, profile);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, error);
    QFETCH(QByteArray, file);

    if (!TestDisplay::available(true) || !TestBus::available())
        QSKIP("Xvfb, openbox, xdotool or dbus-daemon is missing");
    QVERIFY2(startWindow(), FWindow ? FWindow->errorOutput().constData() : "no window");
    // The state before, set through the window's own interface.
    QVERIFY(callWindow(QStringLiteral("SetVolume"), level));
    QVERIFY(callWindow(QStringLiteral("SetMuted"), muted));
    QCOMPARE(sinkVolume(FServer), pulseLevel(level));

    const Outcome outcome = run(arguments, withBus());
    checkOutcome(outcome, exitCode, output, error);
    if (QTest::currentTestFailed())
        return;

    const int expected = levelAfter == kUnchanged ? level : levelAfter;
    // The window shows it: its slider, Mute box and profile.
    QCOMPARE(windowProperty(QStringLiteral("Volume")).toInt(), expected);
    QCOMPARE(windowProperty(QStringLiteral("Muted")).toBool(), mutedAfter);
    QCOMPARE(windowProperty(QStringLiteral("CurrentProfile")).toString(), profile);
    QCOMPARE(sinkVolume(FServer), pulseLevel(expected));
    QCOMPARE(FServer.sinkMuted(), mutedAfter);
    // The window's file alone is written; the command's own stays as it was, absent.
    QCOMPARE(fileBytes(FWindow->settingsFile()), file);
    QVERIFY(!QFile::exists(settingsFile()));
    QVERIFY(FWindow->running());
}

// The hearing guard in the real program: a limit handed to the window holds at once, and the
// bus, --volume, --profile and another program all stop at it.
void TestCommandLine::limitKeptByTheRunningWindow()
{
    if (!TestDisplay::available(true) || !TestBus::available())
        QSKIP("Xvfb, openbox, xdotool or dbus-daemon is missing");
    QVERIFY2(startWindow(), FWindow ? FWindow->errorOutput().constData() : "no window");
    QVERIFY(callWindow(QStringLiteral("SetVolume"), 20000));
    const QString sink = FServer.defaultSinkName();
    // The window's file is the next cases' too: it goes back to what it was, whatever happens.
    const QByteArray before = fileBytes(FWindow->settingsFile());
    const auto restore =
        qScopeGuard([&] { writeBytes(FWindow->settingsFile(), before); });

    Outcome outcome = run({QStringLiteral("--limit"), QStringLiteral("15000")}, withBus());
    QVERIFY2(outcome.exitCode == 0, outcome.error.constData());
    QCOMPARE(windowProperty(QStringLiteral("Volume")).toInt(), 15000);
    QCOMPARE(sinkVolume(FServer), pulseLevel(15000));
    // A section of its own after the profiles, which stay as they were.
    QCOMPARE(fileBytes(FWindow->settingsFile()),
             before + "[Output " + sink.toUtf8() + "]\nLimit=15000\n");
    QVERIFY(!QFile::exists(settingsFile()));

    QVERIFY(callWindow(QStringLiteral("SetVolume"), 60000));
    QCOMPARE(sinkVolume(FServer), pulseLevel(15000));
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--volume"), QStringLiteral("100%")},
          QStringList{QStringLiteral("--profile"), QStringLiteral("Loud")}}) {
        outcome = run(arguments, withBus());
        QVERIFY2(outcome.exitCode == 0, outcome.error.constData());
        QCOMPARE(windowProperty(QStringLiteral("Volume")).toInt(), 15000);
        QCOMPARE(sinkVolume(FServer), pulseLevel(15000));
    }
    outcome = run({QStringLiteral("--status")}, withBus());
    QCOMPARE(outcome.output, QByteArray("volume: 15000\npercent: 23\nmute: off\noutput: ") +
                                 sink.toUtf8() + "\nlimit: 15000\n");
    outcome = run({QStringLiteral("--list-outputs")}, withBus());
    QCOMPARE(outcome.output, sink.toUtf8() + "\t15000\toff\tcurrent\n");

    // Another program's raise is brought back by the window.
    QVERIFY(setSinkLevel(FServer, 50000, false));
    QTRY_COMPARE_WITH_TIMEOUT(sinkVolume(FServer), pulseLevel(15000), 5000);

    // Off: the bus may go above again.
    outcome = run({QStringLiteral("--limit"), QStringLiteral("off")}, withBus());
    QVERIFY2(outcome.exitCode == 0, outcome.error.constData());
    QVERIFY(callWindow(QStringLiteral("SetVolume"), 60000));
    QCOMPARE(sinkVolume(FServer), pulseLevel(60000));
}

void TestCommandLine::secondWindowFollows()
{
    if (!TestDisplay::available(true) || !TestBus::available())
        QSKIP("Xvfb, openbox, xdotool or dbus-daemon is missing");
    QVERIFY2(startWindow(), FWindow ? FWindow->errorOutput().constData() : "no window");
    QVERIFY(callWindow(QStringLiteral("SetVolume"), 20000));

    // A second copy on the same bus, in a folder of its own: the name stays the first's.
    KelvaroRun second(*FDisplay, QStringLiteral(KELVARO_BINARY));
    QVERIFY(writeBytes(second.settingsFile(), "[Profile]\nQuiet=1500\n"));
    QVERIFY2(second.startToMainWindow(FBus->environment(FServer.clientEnvironment())),
             second.errorOutput().constData());
    const QByteArray secondFile = fileBytes(second.settingsFile());
    // Switched away from once, it polls the server.
    QVERIFY(second.deactivate());

    // The first window's profiles are the ones known: the second's "Quiet" is not.
    Outcome outcome = run({QStringLiteral("--profile"), QStringLiteral("Quiet")}, withBus());
    QCOMPARE(outcome.exitCode, 1);
    outcome = run({QStringLiteral("--profile"), QStringLiteral("Night")}, withBus());
    QVERIFY2(outcome.exitCode == 0, outcome.error.constData());
    QCOMPARE(windowProperty(QStringLiteral("Volume")).toInt(), 3000);
    QCOMPARE(sinkVolume(FServer), pulseLevel(3000));

    // The second window's number box comes to the new level by its polling.
    QVERIFY(second.activateMain());
    QString shown;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QVERIFY(second.keys({QStringLiteral("alt+v")}));
        shown = second.copiedText();
        if (shown == QLatin1String("3000"))
            break;
        QThread::msleep(100);
    }
    QCOMPARE(shown, QStringLiteral("3000"));
    QCOMPARE(fileBytes(second.settingsFile()), secondFile);
    QVERIFY(!QFile::exists(settingsFile()));
    QCOMPARE(second.close(), 0);
}

// Another program's change just before the command: the command's level is set, never taken
// for the window writing back what it last read.
void TestCommandLine::commandRightAfterAnotherProgram()
{
    if (!TestDisplay::available(true) || !TestBus::available())
        QSKIP("Xvfb, openbox, xdotool or dbus-daemon is missing");
    QVERIFY2(startWindow(), FWindow ? FWindow->errorOutput().constData() : "no window");
    const int half = 32768; // 50%
    for (int round = 0; round < 6; ++round) {
        QVERIFY(callWindow(QStringLiteral("SetVolume"), half));
        QTRY_COMPARE_WITH_TIMEOUT(windowProperty(QStringLiteral("Volume")).toInt(), half, 5000);
        QVERIFY(setSinkLevel(FServer, 19661, false)); // 30%, as another program sets it
        const Outcome outcome = run({QStringLiteral("--volume"), QStringLiteral("50%")}, withBus());
        QVERIFY2(outcome.exitCode == 0, outcome.error.constData());
        QCOMPARE(sinkVolume(FServer), pulseLevel(half));
    }
}

void TestCommandLine::walkWithTwoProfilesOfOneLevel_data()
{
    QTest::addColumn<bool>("window");
    QTest::newRow("no window") << false;
    QTest::newRow("window") << true;
}

// Two profiles of one level: the one recalled last is the current one, and the walk goes
// through every profile instead of between the first two of a level.
void TestCommandLine::walkWithTwoProfilesOfOneLevel()
{
    QFETCH(bool, window);
    const QByteArray file = "[Profile]\nDefault=60000\nNight=3000\nLoud=60000\nEvening=20000\n";
    QTemporaryDir runtime;
    QProcessEnvironment env = windowless();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    if (window) {
        if (!TestDisplay::available(true) || !TestBus::available())
            QSKIP("Xvfb, openbox, xdotool or dbus-daemon is missing");
        QVERIFY2(startWindow(), FWindow ? FWindow->errorOutput().constData() : "no window");
        QVERIFY(writeBytes(FWindow->settingsFile(), file));
        env = withBus();
    } else {
        setSettings(file);
    }
    const auto profileNow = [&] {
        const Outcome status = run({QStringLiteral("--status")}, env);
        for (const QByteArray& line : status.output.split('\n'))
            if (line.startsWith("profile: "))
                return QString::fromUtf8(line.mid(9));
        return QString();
    };

    Outcome outcome = run({QStringLiteral("--profile"), QStringLiteral("Loud")}, env);
    QVERIFY2(outcome.exitCode == 0, outcome.error.constData());
    QCOMPARE(profileNow(), QStringLiteral("Loud"));
    const QList<std::pair<QString, int>> forward{
        {"Evening", 20000}, {"Default", 60000}, {"Night", 3000}, {"Loud", 60000}, {"Evening", 20000}};
    for (const auto& [name, level] : forward) {
        outcome = run({QStringLiteral("--next-profile")}, env);
        QVERIFY2(outcome.exitCode == 0, outcome.error.constData());
        QCOMPARE(sinkVolume(FServer), pulseLevel(level));
        QCOMPARE(profileNow(), name);
    }
    const QList<std::pair<QString, int>> back{
        {"Loud", 60000}, {"Night", 3000}, {"Default", 60000}, {"Evening", 20000}};
    for (const auto& [name, level] : back) {
        outcome = run({QStringLiteral("--previous-profile")}, env);
        QVERIFY2(outcome.exitCode == 0, outcome.error.constData());
        QCOMPARE(sinkVolume(FServer), pulseLevel(level));
        QCOMPARE(profileNow(), name);
    }
    if (window)
        QVERIFY(writeBytes(FWindow->settingsFile(), kWindowFile));
}

// A window that does not answer in time: the command fails, and the window, going on again,
// does not carry it out afterwards.
void TestCommandLine::stoppedWindowChangesNothingLater()
{
    if (!TestDisplay::available(true) || !TestBus::available())
        QSKIP("Xvfb, openbox, xdotool or dbus-daemon is missing");
    QVERIFY2(startWindow(), FWindow ? FWindow->errorOutput().constData() : "no window");
    QVERIFY(callWindow(QStringLiteral("SetVolume"), 20000));
    const pid_t window = pid_t(FWindow->pid());
    QCOMPARE(::kill(window, SIGSTOP), 0);
    const Outcome outcome = run({QStringLiteral("--volume"), QStringLiteral("7000")}, withBus());
    QCOMPARE(::kill(window, SIGCONT), 0);
    checkOutcome(outcome, 1, "", "did not answer");
    // Answered in order: the command, refused, before this question.
    QCOMPARE(windowProperty(QStringLiteral("Volume")).toInt(), 20000);
    QCOMPARE(sinkVolume(FServer), pulseLevel(20000));
    QVERIFY(FWindow->running());
}

void TestCommandLine::commandsLoadNoWindowLibraries_data()
{
    QTest::addColumn<bool>("window");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("status") << false << QStringList{"--status"};
    QTest::newRow("volume") << false << QStringList{"--volume", "12000"};
    QTest::newRow("version") << false << QStringList{"--version"};
    QTest::newRow("status to a window") << true << QStringList{"--status"};
    QTest::newRow("volume to a window") << true << QStringList{"--volume", "12000"};
}

// What the dynamic loader maps for a command: Qt Core, and none of Qt's GUI libraries.
void TestCommandLine::commandsLoadNoWindowLibraries()
{
    QFETCH(bool, window);
    QFETCH(QStringList, arguments);
    QProcessEnvironment env = windowless();
    if (window) {
        if (!TestDisplay::available(true) || !TestBus::available())
            QSKIP("Xvfb, openbox, xdotool or dbus-daemon is missing");
        QVERIFY2(startWindow(), FWindow ? FWindow->errorOutput().constData() : "no window");
        env = withBus();
    }
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    const Outcome outcome = run(arguments, env);
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY2(outcome.error.contains("file=libQt6Core.so"), outcome.error.left(2000).constData());
    for (const char* library : {"libQt6Gui.so", "libQt6Widgets.so", "kelvaro-window.so"})
        QVERIFY2(!outcome.error.contains(QByteArray("file=") + library), library);
}

// The window reads its settings file once after each change of it, not once for each question
// of each way in: opens of the file counted by inotify while the bus and commands ask.
void TestCommandLine::settingsReadOncePerChange()
{
    if (!TestDisplay::available(true) || !TestBus::available())
        QSKIP("Xvfb, openbox, xdotool or dbus-daemon is missing");
    QVERIFY2(startWindow(), FWindow ? FWindow->errorOutput().constData() : "no window");
    const QString folder = QFileInfo(FWindow->settingsFile()).absolutePath();
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_OPEN) >= 0);
    const auto opens = [watch] {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(watch, buffer, sizeof buffer);
            if (got <= 0)
                return count;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len && qstrcmp(event->name, "kelvaro.ini") == 0)
                    ++count;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    };
    const auto ask = [this] {
        for (int i = 0; i < 3; ++i) {
            QVERIFY(callWindow(QStringLiteral("SetMuted"), i % 2 == 0));
            QVERIFY(windowProperty(QStringLiteral("CurrentProfile")).isValid());
        }
        QCOMPARE(run({QStringLiteral("--list-profiles")}, withBus()).exitCode, 0);
        QCOMPARE(run({QStringLiteral("--status")}, withBus()).exitCode, 0);
        QVERIFY(callWindow(QStringLiteral("SetMuted"), false));
    };
    // Once read, an unchanged file is not read again.
    QVERIFY(callWindow(QStringLiteral("SetMuted"), false));
    opens();
    ask();
    QCOMPARE(opens(), 0);
    // Changed (by hand, say), it is read once.
    QVERIFY(writeBytes(FWindow->settingsFile(), kWindowFile + "Extra=100\n"));
    opens();
    ask();
    QCOMPARE(opens(), 1);
    QVERIFY(writeBytes(FWindow->settingsFile(), kWindowFile));
}

Outcome TestCommandLine::runBytes(const QList<QByteArray>& arguments,
                                  const QProcessEnvironment& env) const
{
    Outcome outcome;
    QTemporaryDir out;
    const QByteArray outPath = QFile::encodeName(out.filePath(QStringLiteral("out")));
    const QByteArray errPath = QFile::encodeName(out.filePath(QStringLiteral("err")));
    QList<QByteArray> argvBytes{QFile::encodeName(FProgram)};
    argvBytes += arguments;
    std::vector<char*> argv;
    for (QByteArray& a : argvBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    QList<QByteArray> envBytes;
    for (const QString& e : env.toStringList())
        envBytes.append(e.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.constData(), O_WRONLY | O_CREAT, 0600);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return outcome;
    int status = 0;
    QDeadlineTimer deadline(20000);
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && !deadline.hasExpired())
        QThread::msleep(20);
    if (ended != pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return outcome;
    }
    QFile o(QFile::decodeName(outPath));
    QFile e(QFile::decodeName(errPath));
    if (o.open(QIODevice::ReadOnly))
        outcome.output = o.readAll();
    if (e.open(QIODevice::ReadOnly))
        outcome.error = e.readAll();
    if (WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    return outcome;
}

void TestCommandLine::everyProfileReachable_data()
{
    QTest::addColumn<bool>("window");
    QTest::newRow("no window") << false;
    QTest::newRow("window") << true;
}

// A file with more profiles than the window's list shows (by hand, or an earlier version): each
// one is listed, recalled and deleted from outside the window, and no Save adds one that the
// list would not show.
void TestCommandLine::everyProfileReachable()
{
    QFETCH(bool, window);
    const QByteArray huge(1 << 20, 'y');
    const QByteArray file = "[Profile]\n" + tenCharacterNames(1600) + huge + "=777\n";
    QProcessEnvironment env = windowless();
    QString path = settingsFile();
    if (window) {
        if (!TestDisplay::available(true) || !TestBus::available())
            QSKIP("Xvfb, openbox, xdotool or dbus-daemon is missing");
        QVERIFY2(startWindow(), FWindow ? FWindow->errorOutput().constData() : "no window");
        path = FWindow->settingsFile();
        env = withBus();
    }
    const auto restore = qScopeGuard([&] {
        if (window)
            writeBytes(FWindow->settingsFile(), kWindowFile);
    });
    QVERIFY(writeBytes(path, file));
    QVERIFY(setSinkLevel(FServer, 20000, false));

    Outcome outcome = run({QStringLiteral("--list-profiles")}, env);
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(outcome.output.count('\n'), 1601);
    QVERIFY(outcome.output.contains("\nN000001599\t100\n" + huge + "\t777\n"));
    outcome = run({QStringLiteral("--profile"), QStringLiteral("n000001599")}, env);
    checkOutcome(outcome, 0, "", "");
    QCOMPARE(sinkVolume(FServer), pulseLevel(100));
    // Refused, with the file as it was.
    outcome = run({QStringLiteral("--save"), QStringLiteral("Evening")}, env);
    checkOutcome(outcome, 1, "", "no room");
    QCOMPARE(fileBytes(path), file);
    if (!window)
        return;
    // The window's object on the bus: an empty name refused, a name of a megabyte deleted.
    QVERIFY(!callWindow(QStringLiteral("SaveProfile"), QString()));
    QVERIFY(!callWindow(QStringLiteral("SaveProfile"), QString(1 << 20, u'z')));
    QCOMPARE(fileBytes(path), file);
    QVERIFY(callWindow(QStringLiteral("DeleteProfile"), QString::fromLatin1(huge)));
    QCOMPARE(fileBytes(path), "[Profile]\n" + tenCharacterNames(1600));
}

// Bytes that are no text in the user's encoding would be read as U+FFFD, and two such names as
// one profile: refused, with nothing written.
void TestCommandLine::argumentsNotValidInTheEncoding()
{
    QProcessEnvironment env = windowless();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QVERIFY(setSinkLevel(FServer, 11111, false));
    Outcome outcome = runBytes({"--save", "A\xff"}, env);
    checkOutcome(outcome, 1, "", "not valid text");
    QVERIFY(setSinkLevel(FServer, 22222, false));
    outcome = runBytes({"--save", "A\xfe"}, env);
    checkOutcome(outcome, 1, "", "not valid text");
    QVERIFY(!QFile::exists(settingsFile()));
    outcome = runBytes({"--profile", "\xc3"}, env);
    checkOutcome(outcome, 1, "", "not valid text");
    // Valid UTF-8 beyond ASCII is a name like any other.
    outcome = runBytes({"--save", "A\xc3\xbf"}, env);
    checkOutcome(outcome, 0, "", "");
    QCOMPARE(settings(), QByteArray("[Profile]\nA\xc3\xbf=22222\n"));
}

void TestCommandLine::messagesInTheUsersLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // A part of standard output, or of the error line.
    QTest::addColumn<QByteArray>("shown");

    const QString de = QStringLiteral("de_DE.UTF-8");
    const QString ja = QStringLiteral("ja_JP.UTF-8");
    QTest::newRow("de help") << de << QStringList{"--help"} << 0
                             << QByteArray("Aufruf: kelvaro [--tray | BEFEHL]");
    QTest::newRow("de help's options") << de << QStringList{"--help"} << 0
                                       << QByteArray("  --profile NAME        das Profil NAME");
    QTest::newRow("de unknown profile") << de << QStringList{"--profile", "Nite"} << 1
                                        << QByteArray("kein Profil namens „Nite“");
    QTest::newRow("de bad volume") << de << QStringList{"--volume", "loud"} << 1
                                   << QByteArray("ungültige Lautstärke 'loud'");
    QTest::newRow("de unknown option") << de << QStringList{"--louder"} << 2
                                       << QByteArray("Unbekannte Option 'louder'. (kelvaro "
                                                     "--help listet die Optionen)");
    QTest::newRow("de refused name") << de << QStringList{"--save", "a=b"} << 1
                                     << QByteArray("Der Profilname „a=b“");
    QTest::newRow("ja help") << ja << QStringList{"--help"} << 0
                             << QByteArray("使い方: kelvaro [--tray | コマンド]");
    QTest::newRow("ja unknown profile") << ja << QStringList{"--profile", "Nite"} << 1
                                        << QByteArray("「Nite」という名前のプロファイルはありません");
    QTest::newRow("ja bad volume") << ja << QStringList{"--volume", "loud"} << 1
                                   << QByteArray("不正な音量 'loud'");
    QTest::newRow("ja unknown option") << ja << QStringList{"--louder"} << 2
                                       << QByteArray("'louder' は未知のオプションです。");
    QTest::newRow("ja empty name") << ja << QStringList{"--save", ""} << 1
                                   << QByteArray("名前のないプロファイルは保存できません");
}

// One command, one language: Qt's messages, the program's and the help alike.
void TestCommandLine::messagesInTheUsersLanguage()
{
    QFETCH(QString, language);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, shown);

    setSettings("[Profile]\nNight=3000\n");
    QProcessEnvironment env = windowless();
    env.remove(QStringLiteral("LANGUAGE"));
    env.insert(QStringLiteral("LC_ALL"), language);
    env.insert(QStringLiteral("LANG"), language);
    const Outcome outcome = run(arguments, env);
    QCOMPARE(outcome.exitCode, exitCode);
    if (exitCode == 0) {
        QVERIFY2(outcome.output.contains(shown), outcome.output.constData());
        QCOMPARE(outcome.error, QByteArray());
    } else {
        QVERIFY2(outcome.error.startsWith("kelvaro: ") && outcome.error.count('\n') == 1 &&
                     outcome.error.contains(shown),
                 outcome.error.constData());
    }
    QCOMPARE(settings(), QByteArray("[Profile]\nNight=3000\n"));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"

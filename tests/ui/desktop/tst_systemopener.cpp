// SPDX-License-Identifier: GPL-3.0-or-later
// TSystemOpener against the real PATH: a program put first on PATH by the test is found and
// started detached with its arguments; the "Mixer..." command starts the first mixer found,
// and with the desktop's log turned on, says so in one line.

#include "support/MainWindowFixture.h"

#include "mixer/NullMixer.h"
#include "ui/desktop/DesktopMixers.h"
#include "ui/desktop/SystemOpener.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

namespace {

// A program that writes its process id, its own path and its arguments to the marker file named
// by $MARKER. It needs nothing from PATH.
void writeProgram(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n"
            "{ echo $$; echo \"$0\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$MARKER.tmp\"\n"
            "/bin/mv \"$MARKER.tmp\" \"$MARKER\"\n");
    f.close();
    QVERIFY(
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

QStringList readMarker(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The program ends on its own; should it not have, it is ended here by its id.
void endByPid(const QStringList& marker)
{
    const pid_t pid = marker.value(0).toInt();
    if (pid > 0 && ::kill(pid, 0) == 0)
        ::kill(pid, SIGKILL);
}

} // namespace

class TestSystemOpener : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void findsAndStartsProgramOnPath();
    void unknownProgramIsNotFound();
    void mixerCommandStartsFirstMixerOnPath();
    void startedMixerIsLogged_data();
    void startedMixerIsLogged();

private:
    std::unique_ptr<QTemporaryDir> FBin;
    QString FMarker;
    QByteArray FOldPath;
};

void TestSystemOpener::init()
{
    FBin = std::make_unique<QTemporaryDir>();
    FMarker = FBin->filePath(QStringLiteral("marker"));
    FOldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(FBin->path()) + ':' + FOldPath);
    qputenv("MARKER", QFile::encodeName(FMarker));
}

void TestSystemOpener::cleanup()
{
    qputenv("PATH", FOldPath);
    qunsetenv("MARKER");
    FBin.reset();
}

void TestSystemOpener::findsAndStartsProgramOnPath()
{
    const QString program = FBin->filePath(QStringLiteral("kelvaro-test-tool"));
    writeProgram(program);
    TSystemOpener opener;
    const QString found = opener.findProgram(QStringLiteral("kelvaro-test-tool"));
    QCOMPARE(QFileInfo(found).canonicalFilePath(), QFileInfo(program).canonicalFilePath());

    // Arguments travel as they are, blanks and shell characters included.
    const QStringList args{QStringLiteral("sound"), QStringLiteral("two words"),
                           QStringLiteral("$HOME;*")};
    QVERIFY(opener.startDetached(found, args));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(FMarker), 5000);
    const QStringList marker = readMarker(FMarker);
    endByPid(marker);
    QCOMPARE(marker.value(1), found);
    QCOMPARE(marker.mid(2), args);
}

void TestSystemOpener::unknownProgramIsNotFound()
{
    TSystemOpener opener;
    QVERIFY(opener.findProgram(QStringLiteral("kelvaro-no-such-program")).isEmpty());
}

void TestSystemOpener::mixerCommandStartsFirstMixerOnPath()
{
    // gnome-control-center and pavucontrol-qt on PATH: pavucontrol-qt comes first on a
    // desktop without sound settings of its own.
    qunsetenv("XDG_CURRENT_DESKTOP");
    writeProgram(FBin->filePath(QStringLiteral("gnome-control-center")));
    writeProgram(FBin->filePath(QStringLiteral("pavucontrol-qt")));
    // Nothing of the system's own PATH is asked, so only the test's programs can be found.
    qputenv("PATH", QFile::encodeName(FBin->path()));

    TSystemOpener opener;
    const auto window = createMainWindow(std::make_unique<TNullMixer>(), opener,
                                         std::make_shared<RecordingSound::Log>(),
                                         FBin->filePath(QStringLiteral("kelvaro.ini")));
    window->findChild<QAction*>(QStringLiteral("PlayControl1"))->trigger();

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(FMarker), 5000);
    const QStringList marker = readMarker(FMarker);
    endByPid(marker);
    QCOMPARE(QFileInfo(marker.value(1)).fileName(), QStringLiteral("pavucontrol-qt"));
    // Without arguments; gnome-control-center would have had "sound".
    QCOMPARE(marker.size(), 2);
}

void TestSystemOpener::startedMixerIsLogged_data()
{
    QTest::addColumn<QString>("rules"); // QT_LOGGING_RULES; null: not set
    QTest::addColumn<bool>("logged");

    QTest::newRow("by default") << QString() << false;
    QTest::newRow("every part of the log") << "kelvaro.*=true" << true;
    QTest::newRow("the desktop's part") << "kelvaro.desktop=true" << true;
    QTest::newRow("another part") << "kelvaro.mixer=true" << false;
    QTest::newRow("warnings only") << "kelvaro.*.warning=true" << false;
}

void TestSystemOpener::startedMixerIsLogged()
{
    QFETCH(QString, rules);
    QFETCH(bool, logged);

    const QString mixer = FBin->filePath(QStringLiteral("pavucontrol"));
    writeProgram(mixer);
    // The log is read in a child of this test, as a user's terminal shows it: the rules are
    // read from the environment when a program starts.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), FBin->path());
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    if (!rules.isNull())
        env.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--start-mixer")});
    const bool ended = child.waitForFinished(15000);
    if (!ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(FMarker), 5000);
    const QStringList marker = readMarker(FMarker);
    endByPid(marker);
    QVERIFY(ended);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(marker.value(1), mixer);

    const QStringList lines = QString::fromUtf8(child.readAllStandardError())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!logged) {
        QCOMPARE(lines, QStringList());
        return;
    }
    QCOMPARE(lines.size(), 1);
    // The category, the program and its (empty) argument list, and the process it became.
    const QRegularExpression line(QStringLiteral("^kelvaro\\.desktop: started \"%1\" with "
                                                 "QList\\(\\) as process %2$")
                                      .arg(QRegularExpression::escape(mixer), marker.value(0)));
    QVERIFY2(line.match(lines[0]).hasMatch(), qPrintable(lines[0]));
}

int main(int argc, char** argv)
{
    // The child of startedMixerIsLogged: "Mixer..."'s start through the opener, and nothing else
    // that could log.
    if (argc == 2 && qstrcmp(argv[1], "--start-mixer") == 0) {
        QCoreApplication app(argc, argv);
        TSystemOpener opener;
        return startDesktopMixer(opener) ? 0 : 1;
    }
    QApplication app(argc, argv);
    TestSystemOpener test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_systemopener.moc"

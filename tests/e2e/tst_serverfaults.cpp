// SPDX-License-Identifier: GPL-3.0-or-later
// The real program against a sound server that fails under it: killed and started again,
// missing at the program's start, its default sink switched and the sink in use unloaded,
// stopped for seconds, and sinks of 1 and 8 channels. What the window shows is read back from
// outside by saving it as a profile (the settings file keeps the slider's position), and a key
// on the slider shows that writes reach the server.

#include "KelvaroRun.h"

#include "support/SinkLevels.h"
#include "support/TestDisplay.h"
#include "support/TestServers.h"

#include "mixer/pulse/PulseMapping.h"
#include "settings/IniFile.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>

class TestServerFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void serverKilledAndStartedAgain();
    void noServerAtStart();
    void defaultSinkSwitchedAndUnloaded();
    void serverStoppedForSeconds_data();
    void serverStoppedForSeconds();
    void channels_data();
    void channels();

private:
    // The slider's position as the window shows it now, in the number box; -1 when unread.
    int shownLevel();
    // Saves until the window shows the level, at most timeoutMs; the time it took, or -1.
    qint64 waitUntilShown(int level, int timeoutMs);
    // Alt+M, then Tab from the Mute box to the slider, and Right: one step up.
    bool stepSliderUp();
    int serverLevel(const QString& sink = QStringLiteral("@DEFAULT_SINK@")) const;
    QString moduleOfSink(const QString& sink) const;
    bool makeDefault(const QString& sink) const;

    TestDisplay FDisplay;
    std::unique_ptr<TestSoundServer> FServer;
    std::unique_ptr<KelvaroRun> FRun;
};

void TestServerFaults::initTestCase()
{
    if (!TestDisplay::available(true))
        QSKIP("Xvfb, openbox, xdotool, xwininfo or xprop is missing");
    if (!TestSoundServer::available(TestSoundServer::kindFromEnvironment()))
        QSKIP("the sound server's programs are not installed");
    QVERIFY2(QFile::exists(QStringLiteral(KELVARO_BINARY)), KELVARO_BINARY);
    if (!FDisplay.start(true))
        QFAIL(qPrintable(FDisplay.errorString()));
}

void TestServerFaults::init()
{
    // A fresh server for each case: the cases unload sinks and stop the server.
    FServer = std::make_unique<TestSoundServer>(TestSoundServer::kindFromEnvironment());
    QVERIFY2(FServer->start(), qPrintable(FServer->errorString()));
    QVERIFY(setSinkLevel(*FServer, 20000, false));
    FRun = std::make_unique<KelvaroRun>(FDisplay, QStringLiteral(KELVARO_BINARY));
}

void TestServerFaults::cleanup()
{
    if (FServer)
        FServer->resume();
    if (FRun)
        FRun->end();
    FRun.reset();
    FServer.reset();
}

int TestServerFaults::shownLevel()
{
    // The number box shows the slider's position; its text is copied out with Ctrl+C.
    if (!FRun->activateMain() || !FRun->keys({QStringLiteral("alt+v")}))
        return -1;
    bool ok = false;
    const int level = FRun->copiedText().toInt(&ok);
    return ok ? level : -1;
}

qint64 TestServerFaults::waitUntilShown(int level, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    int shown = -1;
    while (clock.elapsed() < timeoutMs) {
        const qint64 asked = clock.elapsed();
        shown = shownLevel();
        if (shown == level)
            return asked;
    }
    qWarning("the window shows %d, not %d; the server's default %s at %d", shown, level,
             qPrintable(FServer->defaultSinkName()), serverLevel());
    return -1;
}

bool TestServerFaults::stepSliderUp()
{
    return FRun->activateMain() &&
           FRun->keys({QStringLiteral("alt+v"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                       QStringLiteral("Right")});
}

int TestServerFaults::serverLevel(const QString& sink) const
{
    const auto volumes = FServer->sinkVolumes(sink);
    if (volumes.empty())
        return -1;
    return fromPulseVolume(*std::max_element(volumes.begin(), volumes.end()));
}

QString TestServerFaults::moduleOfSink(const QString& sink) const
{
    // "23\tmodule-null-sink\tsink_name=kelvaro_null ..."
    const QString list = FServer->pactl({QStringLiteral("list"), QStringLiteral("short"),
                                         QStringLiteral("modules")});
    for (const QString& line : list.split(u'\n', Qt::SkipEmptyParts))
        if (line.contains(QLatin1String("module-null-sink")) &&
            line.contains(QStringLiteral("sink_name=") + sink))
            return line.section(u'\t', 0, 0);
    return {};
}

bool TestServerFaults::makeDefault(const QString& sink) const
{
    // Wireplumber may choose a default of its own for a moment after a sink appears.
    QDeadlineTimer deadline(5000);
    while (FServer->defaultSinkName() != sink) {
        FServer->pactl({QStringLiteral("set-default-sink"), sink});
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// The server dies under the polling program and comes back at the same address: the window
// shows the new server's state and writes to it, without a restart of the program.
void TestServerFaults::serverKilledAndStartedAgain()
{
    QVERIFY(FRun->startToMainWindow(FServer->clientEnvironment()));
    QVERIFY(FRun->deactivate()); // the first deactivation starts the polling
    QCOMPARE(waitUntilShown(20000, 5000) >= 0, true);

    constexpr int kRounds = 3;
    qint64 longest = 0;
    for (int round = 0; round < kRounds; ++round) {
        FServer->kill();
        QTest::qWait(1500); // polls of a server that is gone
        QVERIFY(FRun->running());
        QVERIFY2(FServer->start(), qPrintable(FServer->errorString()));
        QElapsedTimer sinceStart;
        sinceStart.start();
        const int level = 12000 + 3000 * round;
        QVERIFY(setSinkLevel(*FServer, level, true));
        const qint64 set = sinceStart.elapsed();
        const qint64 shown = waitUntilShown(level, 8000);
        QVERIFY2(shown >= 0, "the window did not show the new server's volume");
        const qint64 delay = set + shown;
        longest = std::max(longest, delay);
        qInfo("round %d: the new server's volume shown %lld ms after its start", round + 1,
              static_cast<long long>(delay));
        QVERIFY2(delay < 6000, "the new server's volume took longer than 6 s");
        // The Mute box shows the server's mute: Alt+M unchecks it and unmutes the server.
        QVERIFY(FRun->activateMain() && FRun->keys({QStringLiteral("alt+m")}));
        QTRY_VERIFY_WITH_TIMEOUT(!FServer->sinkMuted(), 5000);
        QVERIFY(stepSliderUp());
        QTRY_COMPARE_WITH_TIMEOUT(serverLevel(), level + 1000, 5000);
    }
    qInfo("%d kills of the %s server: the longest delay to show the new one %lld ms", kRounds,
          qPrintable(FServer->kindName()), static_cast<long long>(longest));
}

// No server when the program starts; one a second later.
void TestServerFaults::noServerAtStart()
{
    FServer->stop();
    QVERIFY(FRun->startToMainWindow(FServer->clientEnvironment()));
    QVERIFY(FRun->deactivate());
    QTest::qWait(1000);
    QVERIFY2(FServer->start(), qPrintable(FServer->errorString()));
    QElapsedTimer sinceStart;
    sinceStart.start();
    QVERIFY(setSinkLevel(*FServer, 14000, true));
    const qint64 set = sinceStart.elapsed();
    const qint64 waited = waitUntilShown(14000, 8000);
    QVERIFY2(waited >= 0, "the window did not show the late server's volume");
    const qint64 shown = set + waited;
    qInfo("the late %s server's volume shown %lld ms after its start",
          qPrintable(FServer->kindName()), static_cast<long long>(shown));
    QVERIFY2(shown < 6000, "the late server's volume took longer than 6 s");
    QVERIFY(FRun->activateMain() && FRun->keys({QStringLiteral("alt+m")}));
    QTRY_VERIFY_WITH_TIMEOUT(!FServer->sinkMuted(), 5000);
    QVERIFY(stepSliderUp());
    QTRY_COMPARE_WITH_TIMEOUT(serverLevel(), 15000, 5000);
}

// A new default sink, then the sink in use unloaded: the window follows the default.
void TestServerFaults::defaultSinkSwitchedAndUnloaded()
{
    const QString second = QStringLiteral("kelvaro_second");
    const QString third = QStringLiteral("kelvaro_third");
    QVERIFY(FServer->addNullSink(second));
    QVERIFY(FServer->addNullSink(third));
    QVERIFY(makeDefault(QStringLiteral("kelvaro_null")));
    QVERIFY(FServer->pactlOk({QStringLiteral("set-sink-volume"), second,
                              QString::number(pulseLevel(15000))}));
    QVERIFY(FServer->pactlOk({QStringLiteral("set-sink-volume"), third,
                              QString::number(pulseLevel(9000))}));
    QVERIFY(FRun->startToMainWindow(FServer->clientEnvironment()));
    QVERIFY(FRun->deactivate());
    QVERIFY(waitUntilShown(20000, 5000) >= 0);

    QVERIFY(makeDefault(second));
    const qint64 switched = waitUntilShown(15000, 5000);
    QVERIFY2(switched >= 0, "the window did not follow the new default sink");
    QVERIFY(stepSliderUp());
    QTRY_COMPARE_WITH_TIMEOUT(serverLevel(second), 16000, 5000);
    QCOMPARE(serverLevel(QStringLiteral("kelvaro_null")), 20000);

    // The sink in use goes; the server picks another default, which the window follows.
    const QString module = moduleOfSink(second);
    QVERIFY2(!module.isEmpty(), "the second sink's module was not listed");
    QVERIFY(FServer->pactlOk({QStringLiteral("unload-module"), module}));
    QString now;
    QTRY_VERIFY_WITH_TIMEOUT((now = FServer->defaultSinkName()) != second && !now.isEmpty(),
                             5000);
    const int level = serverLevel(now);
    const qint64 followed = waitUntilShown(level, 5000);
    QVERIFY2(followed >= 0, "the window did not follow the default after the unload");
    qInfo("%s: a new default shown within %lld ms, after the unload (now %s) within %lld ms",
          qPrintable(FServer->kindName()), static_cast<long long>(switched), qPrintable(now),
          static_cast<long long>(followed));
    QVERIFY(stepSliderUp());
    QTRY_COMPARE_WITH_TIMEOUT(serverLevel(now), level + 1000, 5000);
}

// The server frozen for 5 s: the window goes on taking keys (a level typed into the number box,
// a profile saved with it), and after SIGCONT the window and the server agree again, at a level
// the user chose, and the slider writes to it. While the server does not answer, the window
// reads the volume as 0, as it does for any mixer that does not answer.
void TestServerFaults::serverStoppedForSeconds_data()
{
    QTest::addColumn<bool>("polling");
    QTest::newRow("polling") << true;
    // Never deactivated: the first thing to wait for the server is a write of the number box.
    QTest::newRow("before the first deactivation") << false;
}

void TestServerFaults::serverStoppedForSeconds()
{
    QFETCH(bool, polling);
    QVERIFY(FRun->startToMainWindow(FServer->clientEnvironment()));
    if (polling)
        QVERIFY(FRun->deactivate());
    QVERIFY(waitUntilShown(20000, 5000) >= 0);

    FServer->pause();
    QElapsedTimer stopped;
    stopped.start();
    QList<int> typed;
    qint64 longest = 0;
    int rounds = 0;
    while (stopped.elapsed() < 5000 && rounds < 10) {
        ++rounds;
        typed << 30000 + 1000 * rounds;
        QVERIFY(FRun->activateMain());
        QVERIFY(FRun->keys({QStringLiteral("alt+v"), QStringLiteral("ctrl+a")}));
        QVERIFY(FRun->type(QString::number(typed.last()), 20));
        // How long a save takes to land shows how long the window leaves keys waiting. Names
        // of different first letters: a name typed never completes to an earlier one.
        const QString name = QLatin1Char(char('j' + rounds)) + QStringLiteral("held");
        QVERIFY(FRun->keys({QStringLiteral("alt+p"), QStringLiteral("ctrl+a")}));
        QVERIFY(FRun->type(name, 10));
        QElapsedTimer sent;
        sent.start();
        QVERIFY(FRun->keys({QStringLiteral("Return")}));
        QTRY_VERIFY_WITH_TIMEOUT(
            TIniFile(FRun->settingsFile()).ReadInteger(QStringLiteral("Profile"), name, -1) >= 0,
            5000);
        longest = std::max(longest, sent.elapsed());
        qInfo("round %d: a save landed %lld ms after its Enter, %lld ms into the stop", rounds,
              static_cast<long long>(sent.elapsed()), static_cast<long long>(stopped.elapsed()));
        QVERIFY2(sent.elapsed() < 2000, "the window took longer than 2 s to take a key");
    }
    const qint64 stoppedFor = stopped.elapsed();
    FServer->resume();
    qInfo("%s stopped %lld ms: %d levels typed, the longest wait for a save to land %lld ms",
          qPrintable(FServer->kindName()), static_cast<long long>(stoppedFor), rounds,
          static_cast<long long>(longest));

    QVERIFY(FRun->running());
    // The window reads the server again once it polls.
    if (!polling)
        QVERIFY(FRun->deactivate());
    QElapsedTimer resumed;
    resumed.start();
    QDeadlineTimer agree(8000);
    int shown = -1;
    int server = -1;
    do {
        shown = shownLevel();
        server = serverLevel();
    } while ((shown != server || shown < 0) && !agree.hasExpired());
    qInfo("after SIGCONT: the server at %d, the window at %d after %lld ms (last typed %d)",
          server, shown, static_cast<long long>(resumed.elapsed()), typed.last());
    QCOMPARE(shown, server);
    // The level it had before the stop (the writes dropped) or the last one typed (kept for
    // later), never one the user went past.
    // PulseAudio may take a request still in its socket when it runs again (PipeWire's pulse
    // server drops it with the connection): seen in most runs where nothing polled before the
    // stop, and now and then when the poll's read was not the first request to wait.
    const bool pulse = FServer->kind() == TestSoundServer::Kind::PulseAudio;
    if (pulse && server != 20000 && server != typed.last())
        QEXPECT_FAIL("", "A write given up on while the server was stopped still reaches it "
                         "after SIGCONT: the first digit typed becomes the volume",
                     Continue);
    QVERIFY2(server == 20000 || server == typed.last(),
             qPrintable(QStringLiteral("the server at %1 after SIGCONT").arg(server)));
    QVERIFY(stepSliderUp());
    QTRY_COMPARE_WITH_TIMEOUT(serverLevel(), std::min(shown + 1000, 65535), 5000);
}

void TestServerFaults::channels_data()
{
    QTest::addColumn<QList<unsigned>>("volumes");
    QTest::newRow("1 channel") << QList<unsigned>{24000};
    // Uneven: the balance has to survive every write.
    QTest::newRow("8 channels") << QList<unsigned>{13107, 19660, 26214, 32768,
                                                   39321, 45875, 52428, 30000};
}

void TestServerFaults::channels()
{
    QFETCH(QList<unsigned>, volumes);
    const QString sink = QStringLiteral("kelvaro_ch%1").arg(volumes.size());
    QVERIFY(FServer->pactlOk({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=") + sink,
                              QStringLiteral("channels=%1").arg(volumes.size())}));
    QVERIFY(makeDefault(sink));
    QStringList set{QStringLiteral("set-sink-volume"), sink};
    for (unsigned v : volumes)
        set << QString::number(v);
    QVERIFY(FServer->pactlOk(set));
    QTRY_COMPARE_WITH_TIMEOUT(FServer->sinkVolumes(sink).size(), size_t(volumes.size()), 5000);
    const unsigned loudest = *std::max_element(volumes.begin(), volumes.end());
    const int level = fromPulseVolume(loudest);

    QVERIFY(FRun->startToMainWindow(FServer->clientEnvironment()));
    QVERIFY(FRun->deactivate());
    QVERIFY2(waitUntilShown(level, 5000) >= 0, "the window does not show the loudest channel");

    // Every channel is scaled by the same factor (pa_cvolume_scale's rounding: 1 unit).
    const auto checkScaled = [&](int newLevel) {
        const unsigned newLoudest = static_cast<unsigned>(pulseLevel(newLevel));
        std::vector<unsigned> now;
        QDeadlineTimer deadline(5000);
        do {
            now = FServer->sinkVolumes(sink);
        } while ((now.empty() || *std::max_element(now.begin(), now.end()) != newLoudest) &&
                 !deadline.hasExpired() && (QThread::msleep(30), true));
        if (now.size() != size_t(volumes.size()))
            return false;
        for (qsizetype i = 0; i < volumes.size(); ++i) {
            const double expected = double(volumes[i]) * newLoudest / loudest;
            if (std::abs(double(now[size_t(i)]) - expected) > 1.5) {
                qWarning("channel %lld: %u, expected %.1f", static_cast<long long>(i),
                         now[size_t(i)], expected);
                return false;
            }
        }
        return true;
    };
    QVERIFY(stepSliderUp());
    QVERIFY2(checkScaled(level + 1000), "a key on the slider did not keep the balance");
    // A level typed into the number box: the same.
    QVERIFY(FRun->activateMain() && FRun->keys({QStringLiteral("alt+v"), QStringLiteral("ctrl+a")}));
    QVERIFY(FRun->type(QStringLiteral("10000")));
    // Typed digit by digit, the level passes through 1, 10 and 100 on its way, where the
    // quieter channels round to 0: the balance set before still holds at the end.
    QVERIFY2(checkScaled(10000), "a typed level did not keep the balance");
    QCOMPARE(shownLevel(), 10000);
}

QTEST_GUILESS_MAIN(TestServerFaults)
#include "tst_serverfaults.moc"

// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/ChangeCases.h"
#include "mixer/DefaultSink.h"
#include "mixer/VolumeControl.h"
#include "mixer/pulse/PulseMapping.h"
#include "mixer/pulse/PulseMixer.h"
#include "mixer/pulse/SinkFlood.h"
#include "support/TestProcess.h"
#include "support/TestServers.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest>

namespace {

// The native protocol's commands that these cases look for (pulsecore/native-common.h).
constexpr unsigned kSetSinkVolume = 36;
constexpr unsigned kSetSinkMute = 39;

// A relay between a client and the server's socket that prints each command packet the client
// sends (paproxy.c beside this file): the requests counted at the socket, whatever the client
// library does.
class RequestRelay
{
public:
    RequestRelay(const TestSoundServer& server, QString& why)
    {
        const QString target = server.address().mid(int(qstrlen("unix:")));
        FSocket = server.runtimeDir() + QStringLiteral("/relay");
        FProcess.reset(startTestProcess(
            QStringLiteral(KELVARO_TEST_PAPROXY), {FSocket, target}, server.clientEnvironment(),
            server.runtimeDir() + QStringLiteral("/relay.log"), why, TestOutput::Read));
        QDeadlineTimer deadline(5000);
        while (FProcess && !QFileInfo::exists(FSocket) && !deadline.hasExpired())
            QThread::msleep(10);
        if (FProcess && !QFileInfo::exists(FSocket))
            why = QStringLiteral("the relay made no socket");
    }
    ~RequestRelay() { endTestProcess(FProcess.get()); }

    bool isRunning() const { return FProcess && QFileInfo::exists(FSocket); }
    QString address() const { return QStringLiteral("unix:") + FSocket; }

    // The commands sent since the last call. The relay prints a request before it passes the
    // reply on, so every request that a call made and waited for is there when it returns;
    // what else is in the pipe comes within the short bound.
    QList<unsigned> take()
    {
        while (FProcess->waitForReadyRead(100))
            ;
        QList<unsigned> commands;
        for (const QByteArray& line : FProcess->readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() == 3)
                commands.append(f[2].toUInt());
        }
        return commands;
    }

private:
    QString FSocket;
    std::unique_ptr<QProcess> FProcess;
};

// The lines of the program's log categories (kelvaro.*) while it is alive; every other message
// goes on to the handler before it.
class LogCapture
{
public:
    LogCapture() { FPrevious = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(FPrevious); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static QStringList& lines()
    {
        static QStringList captured;
        return captured;
    }

private:
    static inline QtMessageHandler FPrevious = nullptr;

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (context.category && qstrncmp(context.category, "kelvaro.", 8) == 0)
            lines().append(QString::fromLatin1(context.category) + QLatin1String(": ") + text);
        else if (FPrevious)
            FPrevious(type, context, text);
    }
};

// Reads until the value shows, for at most five seconds, without running the event loop: the
// read itself takes in the events that have arrived.
template <typename T> bool readsAs(const std::function<T()>& read, T expected)
{
    QDeadlineTimer deadline(5000);
    while (read() != expected) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

QString listOf(const QList<unsigned>& commands)
{
    QStringList s;
    for (unsigned c : commands)
        s.append(QString::number(c));
    return s.join(QLatin1Char(' '));
}

} // namespace

// The component on a real sound server of the test's own: PulseAudio, or PipeWire's pulse
// server, as KELVARO_TEST_SERVER says.
class TestPulseMixer : public QObject
{
    Q_OBJECT

    static constexpr int kPolls = 10;

    std::unique_ptr<TestSoundServer> server;

    std::unique_ptr<TVolumeControl> make()
    {
        auto mixer = std::make_unique<TPulseMixer>(server->address());
        return std::make_unique<TVolumeControl>(nullptr, std::move(mixer));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        server = TestSoundServer::startForThisProcess(why);
        QVERIFY2(server, qPrintable(why));
    }

    void cleanupTestCase() { server.reset(); }

    void init()
    {
        const QString failed = resetDefaultSink(*server);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void connects()
    {
        TPulseMixer mixer(server->address());
        QVERIFY(mixer.connectNow());
        QVERIFY(mixer.open(0, {}));
        QVERIFY(mixer.lineByComponentType(TMixerLayer::kComponentTypeDstSpeakers) != 0);
        mixer.close();
    }

    void noServerMeansNoConnection()
    {
        TPulseMixer mixer(QStringLiteral("unix:") + server->runtimeDir() + QStringLiteral("/none"));
        QVERIFY(!mixer.connectNow());
        uint32_t value = 77;
        QVERIFY(!mixer.getDetail(1, value));
        QCOMPARE(value, 77u);
    }

    void writeReadsBack_data()
    {
        QTest::addColumn<int>("level");
        for (int level : {0, 1, 2, 999, 1000, 3000, 32767, 32768, 40000, 65534, 65535})
            QTest::addRow("%d", level) << level;
    }

    void writeReadsBack()
    {
        QFETCH(int, level);
        auto vc = make();
        vc->SetVolume(static_cast<uint16_t>(level));
        QCOMPARE(vc->Volume(), uint16_t(level));
        // Another client sees the same volume on every channel.
        const auto raw = server->sinkVolumes();
        QVERIFY(!raw.empty());
        for (unsigned v : raw)
            QCOMPARE(v, toPulseVolume(static_cast<uint16_t>(level)));
    }

    void spreadOfLevelsReadsBack()
    {
        auto vc = make();
        for (uint32_t level = 0; level <= 65535; level += 2521) {
            vc->SetVolume(static_cast<uint16_t>(level));
            QCOMPARE(uint32_t(vc->Volume()), level);
        }
    }

    void aboveFullReadsMaximum()
    {
        auto vc = make();
        QVERIFY(setSinkVolume(*server, {QStringLiteral("150%")}));
        QCOMPARE(vc->Volume(), uint16_t(65535));
    }

    void otherProgramsChangeSeenWithoutNotification()
    {
        auto vc = make();
        int notifications = 0;
        vc->setOnControlChange([&](QObject*) { ++notifications; });
        QVERIFY(setSinkVolume(*server, {QStringLiteral("20000")}));
        // No event loop runs: the reads themselves take in the server's events.
        QVERIFY(readsAs<uint16_t>([&] { return vc->Volume(); }, fromPulseVolume(20000)));
        QVERIFY(setSinkMute(*server, true));
        QVERIFY(readsAs<bool>([&] { return vc->Mute(); }, true));
        QCOMPARE(notifications, 0);
    }

    // Above the range, as on the ALSA backend (the shared cases): the top.
    void writeAboveRange_data() { addDetailAboveRangeCases(); }

    void writeAboveRange()
    {
        QFETCH(uint, detail);
        QFETCH(uint, level);
        QVERIFY(setSinkVolume(*server, {QStringLiteral("20000")}));
        TPulseMixer mixer(server->address());
        QVERIFY(mixer.open(TMixerLayer::kDevice, {}));
        const uint32_t volume =
            mixer.controlByType(mixer.lineByComponentType(TMixerLayer::kComponentTypeDstSpeakers),
                                TMixerLayer::kControlTypeVolume);
        QVERIFY(mixer.setDetail(volume, detail));
        QCOMPARE(server->sinkVolumes(), std::vector<unsigned>(2, toPulseVolume(uint16_t(level))));
        uint32_t value = 0xDEAD;
        QVERIFY(mixer.getDetail(volume, value));
        QCOMPARE(value, level);
        mixer.close();
    }

    void balanceKept_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("level");
        QTest::newRow("right louder") << QStringList{"30000", "60000"} << 32768;
        QTest::newRow("left louder") << QStringList{"65536", "16384"} << 65535;
        QTest::newRow("one channel silent") << QStringList{"0", "40000"} << 1000;
    }

    void balanceKept()
    {
        QFETCH(QStringList, before);
        QFETCH(int, level);
        auto vc = make();
        QVERIFY(setSinkVolume(*server, before));
        const auto shown = server->sinkVolumes();
        vc->SetVolume(static_cast<uint16_t>(level));
        QCOMPARE(vc->Volume(), uint16_t(level));
        const auto raw = server->sinkVolumes();
        QCOMPARE(raw.size(), size_t(2));
        const unsigned loudest = std::max(raw[0], raw[1]);
        QCOMPARE(loudest, toPulseVolume(static_cast<uint16_t>(level)));
        QVERIFY2(sameBalance(shown, raw),
                 qPrintable(QStringLiteral("%1 %2").arg(raw[0]).arg(raw[1])));
    }

    // A level typed into the number box passes through 1, 10, 100 and 1000 on its way: the
    // balance another program set survives the low levels, where the quieter channel rounds
    // to 0, and a change made elsewhere later is the balance from then on.
    void balanceSurvivesLowLevels()
    {
        auto vc = make();
        QVERIFY(setSinkVolume(*server, {QStringLiteral("65536"), QStringLiteral("16384")}));
        const auto shown = server->sinkVolumes();
        for (const int level : {1, 10, 100, 1000, 10000})
            vc->SetVolume(static_cast<uint16_t>(level));
        const auto raw = server->sinkVolumes();
        QCOMPARE(raw.size(), size_t(2));
        QCOMPARE(raw[0], toPulseVolume(10000));
        QVERIFY2(sameBalance(shown, raw),
                 qPrintable(QStringLiteral("%1 %2").arg(raw[0]).arg(raw[1])));

        QVERIFY(setSinkVolume(*server, {QStringLiteral("20000"), QStringLiteral("40000")}));
        const auto elsewhere = server->sinkVolumes();
        QTRY_COMPARE_WITH_TIMEOUT(vc->Volume(), fromPulseVolume(40000), 2000);
        vc->SetVolume(30000);
        QVERIFY(sameBalance(elsewhere, server->sinkVolumes()));
    }

    // Start-up and every poll write back the level just read: that changes nothing on the
    // server, so a volume above 100% is not cut to 100%. A level the sink does not show is set.
    void levelShownIsLeftAlone_data() { addShownLevelCases(); }

    void levelShownIsLeftAlone()
    {
        QFETCH(QStringList, before);
        auto vc = make();
        QVERIFY(setSinkVolume(*server, before));
        const auto shown = server->sinkVolumes();
        for (int poll = 0; poll < kPolls; ++poll)
            vc->SetVolume(vc->Volume());
        QCOMPARE(server->sinkVolumes(), shown);

        vc->SetVolume(30000);
        const auto raw = server->sinkVolumes();
        QCOMPARE(*std::max_element(raw.begin(), raw.end()), toPulseVolume(30000));
        if (raw.size() == 2 && raw[0] != raw[1])
            QVERIFY2(sameBalance(shown, raw),
                     qPrintable(QStringLiteral("%1 %2").arg(raw[0]).arg(raw[1])));
    }

    void silentSinkGetsLevelOnEveryChannel()
    {
        auto vc = make();
        QVERIFY(setSinkVolume(*server, {QStringLiteral("0"), QStringLiteral("0")}));
        vc->SetVolume(1000);
        const auto raw = server->sinkVolumes();
        QCOMPARE(raw.size(), size_t(2));
        QCOMPARE(raw[0], toPulseVolume(1000));
        QCOMPARE(raw[1], toPulseVolume(1000));
    }

    void muteBothWays()
    {
        auto vc = make();
        QCOMPARE(vc->Mute(), false);
        vc->SetMute(true);
        QVERIFY(server->sinkMuted());
        QCOMPARE(vc->Mute(), true);
        QVERIFY(setSinkMute(*server, false));
        QCOMPARE(vc->Mute(), false);
        vc->SetMute(false);
        QVERIFY(!server->sinkMuted());
    }

    void controlChangeCallsHandler_data() { addControlChangeCases(); }

    void controlChangeCallsHandler()
    {
        QFETCH(QStringList, change);
        auto vc = make();
        int calls = 0;
        vc->setOnControlChange([&](QObject* sender) {
            QCOMPARE(sender, vc.get());
            ++calls;
        });
        QTest::qWait(100); // nothing pending from the set-up
        calls = 0;
        QVERIFY(server->pactlOk(change));
        QTRY_VERIFY_WITH_TIMEOUT(calls > 0, 5000);
    }

    void changeUnassignedIsHarmless()
    {
        auto vc = make();
        QVERIFY(setSinkVolume(*server, {QStringLiteral("22222")}));
        QTest::qWait(200); // the notification arrives and is dropped
        QCOMPARE(vc->Volume(), fromPulseVolume(22222));
    }

    void defaultSinkFollowed()
    {
        QVERIFY(server->addNullSink(QStringLiteral("kelvaro_second")));
        auto vc = make();
        QVERIFY(
            setSinkVolume(*server, {QStringLiteral("10000")}, QStringLiteral("kelvaro_second")));
        QVERIFY(server->pactlOk(
            {QStringLiteral("set-default-sink"), QStringLiteral("kelvaro_second")}));
        QTRY_COMPARE_WITH_TIMEOUT(server->defaultSinkName(), QStringLiteral("kelvaro_second"),
                                  5000);
        QCOMPARE(vc->Volume(), fromPulseVolume(10000));
        vc->SetVolume(5000);
        QCOMPARE(server->sinkVolumes(QStringLiteral("kelvaro_second")).front(),
                 toPulseVolume(5000));
        QCOMPARE(server->sinkVolumes(QStringLiteral("kelvaro_null")).front(), 65536u);
        QVERIFY(
            server->pactlOk({QStringLiteral("set-default-sink"), QStringLiteral("kelvaro_null")}));
        QTRY_COMPARE_WITH_TIMEOUT(vc->Volume(), uint16_t(65535), 5000);
    }

    // Polls while nothing changes send nothing: the reads give the state the server's events
    // and replies left, and a write of the level shown changes nothing.
    void idlePollSendsNothing()
    {
        QString why;
        RequestRelay relay(*server, why);
        QVERIFY2(relay.isRunning(), qPrintable(why));
        auto vc = std::make_unique<TVolumeControl>(nullptr,
                                                   std::make_unique<TPulseMixer>(relay.address()));
        // Through the relay on a loaded machine the first connection may miss its bound.
        QTRY_COMPARE_WITH_TIMEOUT(vc->Volume(), uint16_t(65535), 10000);
        relay.take(); // the connection and its first reads
        for (int poll = 0; poll < kPolls; ++poll) {
            QCOMPARE(vc->Volume(), uint16_t(65535));
            QCOMPARE(vc->Mute(), false);
            vc->SetVolume(65535);
        }
        const QList<unsigned> sent = relay.take();
        QVERIFY2(sent.isEmpty(), qPrintable(listOf(sent)));
    }

    // A write of a new level is the write alone: the channels come from the state.
    void volumeWriteIsOneRequest()
    {
        QString why;
        RequestRelay relay(*server, why);
        QVERIFY2(relay.isRunning(), qPrintable(why));
        auto vc = std::make_unique<TVolumeControl>(nullptr,
                                                   std::make_unique<TPulseMixer>(relay.address()));
        QVERIFY(setSinkVolume(*server, {QStringLiteral("30000"), QStringLiteral("60000")}));
        QTRY_COMPARE_WITH_TIMEOUT(vc->Volume(), fromPulseVolume(60000), 5000);
        QTest::qWait(100); // the events of the set-up have come and been read
        vc->Mute();
        relay.take();
        vc->SetVolume(32768);
        // The event of the write may start a read of the sink once the write is sent.
        const QList<unsigned> sent = relay.take();
        QVERIFY2(!sent.isEmpty() && sent.front() == kSetSinkVolume, qPrintable(listOf(sent)));
        QCOMPARE(sent.count(kSetSinkVolume), 1);
        const auto raw = server->sinkVolumes();
        QCOMPARE(raw.size(), size_t(2));
        QCOMPARE(std::max(raw[0], raw[1]), toPulseVolume(32768));
        QVERIFY2(sameBalance({30000, 60000}, raw),
                 qPrintable(QStringLiteral("%1 %2").arg(raw[0]).arg(raw[1])));
    }

    // A stopped server changes nothing: reads give its last state without asking it, a write
    // gives up within its bound and drops the connection, and reads then fail (0) until it is
    // back.
    void hungServerDoesNotHoldOperations()
    {
        auto vc = make();
        QCOMPARE(vc->Volume(), uint16_t(65535));
        server->pause();
        QElapsedTimer timer;
        timer.start();
        const uint16_t stalled = vc->Volume();
        const qint64 first = timer.restart();
        vc->SetVolume(100);
        const uint16_t dropped = vc->Volume();
        vc->Mute();
        const qint64 next = timer.elapsed();
        server->resume();
        QCOMPARE(stalled, uint16_t(65535));
        QCOMPARE(dropped, uint16_t(0));
        // A bound on waiting, not a speed figure: without it the call would never return.
        QVERIFY2(first < 1500, qPrintable(QString::number(first)));
        QVERIFY2(next < 1500, qPrintable(QString::number(next)));
        // Once it runs again the component follows the server: the level unchanged, or the
        // write given up on taken late (PulseAudio reads what was left in its socket).
        const auto agreed = [&] {
            const auto raw = server->sinkVolumes();
            const uint16_t level = raw.empty() ? 0 : fromPulseVolume(raw.front());
            return (level == 65535 || level == 100) && vc->Volume() == level;
        };
        QTRY_VERIFY_WITH_TIMEOUT(agreed(), 10000);
    }

    // The log: a restart of the server is one line, the reconnection, when the mixer's
    // category is turned on, and nothing at all by default.
    void serverRestartLogsOneLine_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<int>("lines");
        QTest::newRow("kelvaro.*=true") << QStringLiteral("kelvaro.*=true") << 1;
        QTest::newRow("kelvaro.mixer=true") << QStringLiteral("kelvaro.mixer=true") << 1;
        QTest::newRow("no rules") << QString() << 0;
    }

    void serverRestartLogsOneLine()
    {
        QFETCH(QString, rules);
        QFETCH(int, lines);
        QLoggingCategory::setFilterRules(rules);
        auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules({}); });
        auto vc = make();
        QCOMPARE(vc->Volume(), uint16_t(65535));
        LogCapture capture;
        LogCapture::lines().clear();
        server->stop();
        QCOMPARE(vc->Volume(), uint16_t(0));
        QVERIFY2(server->start(), qPrintable(server->errorString()));
        QVERIFY(setSinkVolume(*server, {QStringLiteral("12345")}));
        QTRY_COMPARE_WITH_TIMEOUT(vc->Volume(), fromPulseVolume(12345), 10000);
        // Polls while nothing changes add nothing.
        for (int poll = 0; poll < kPolls; ++poll) {
            vc->SetVolume(vc->Volume());
            vc->SetMute(vc->Mute());
        }
        const QStringList logged = LogCapture::lines();
        QVERIFY2(logged.size() == lines, qPrintable(logged.join(QLatin1Char('\n'))));
        if (lines > 0)
            QVERIFY2(logged.front().startsWith(QLatin1String("kelvaro.mixer: reconnected")),
                     qPrintable(logged.front()));
    }

    // Another program changes the default sink's volume and mute at random intervals, some
    // 200 times a second, and makes another of many sinks the default now and then, while the
    // component is polled as the window polls it, only faster: the level read is put on the
    // slider, whose change writes it, and the mute on the box likewise. None of that program's
    // changes is replaced by such a write-back, on the sink read or on another: that program
    // sees none of its values replaced, and the component sends no write at all.
    void pollWriteBackReplacesNothing()
    {
        constexpr int kSinks = 24;
        constexpr unsigned kStart = 20000;
        QList<QByteArray> sinks{QByteArrayLiteral("kelvaro_null")};
        QStringList modules;
        auto unload = qScopeGuard([&] {
            for (const QString& m : modules)
                server->pactlOk({QStringLiteral("unload-module"), m});
        });
        for (int i = 1; i < kSinks; ++i) {
            const QString name = QStringLiteral("kelvaro_flood%1").arg(i);
            const QString module =
                server
                    ->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                             QStringLiteral("sink_name=") + name})
                    .trimmed();
            QVERIFY2(!module.isEmpty(), qPrintable(name));
            modules << module;
            sinks << name.toUtf8();
        }
        for (const QByteArray& sink : sinks)
            QVERIFY(setSinkVolume(*server, {QString::number(kStart)}, QString::fromUtf8(sink)));

        QString why;
        RequestRelay relay(*server, why);
        QVERIFY2(relay.isRunning(), qPrintable(why));
        auto vc = std::make_unique<TVolumeControl>(nullptr,
                                                   std::make_unique<TPulseMixer>(relay.address()));
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        uint16_t slider = vc->Volume();
        bool box = vc->Mute();
        int polls = 0;
        relay.take();
        SinkFlood flood(server->address(), sinks, kStart, 3000, seed);
        while (flood.running()) {
            QCoreApplication::processEvents();
            // TfrmMain::TimerTimer: a value that differs from the control's fires its change
            // handler, which writes it.
            if (const uint16_t level = vc->Volume(); level != slider) {
                slider = level;
                vc->SetVolume(level);
            }
            if (const bool muted = vc->Mute(); muted != box) {
                box = muted;
                vc->SetMute(muted);
            }
            ++polls;
            QThread::usleep(random.bounded(3000u));
        }
        const SinkFlood::Result r = flood.result();
        const QList<unsigned> sent = relay.take();
        const qsizetype writes = sent.count(kSetSinkVolume) + sent.count(kSetSinkMute);
        QVERIFY(r.connected);
        qInfo("seed %u: %d polls; the other program's %d volume and %d mute writes, %d switches "
              "of the default among %d sinks: %d volumes and %d mutes overwritten; %lld writes "
              "sent by the component",
              seed, polls, r.volumeWrites, r.muteWrites, r.switches, kSinks, r.volumesOverwritten,
              r.mutesOverwritten, static_cast<long long>(writes));
        QVERIFY(r.volumeWrites > 50 && r.muteWrites > 25 && r.switches > 5);
        QVERIFY2(r.volumesOverwritten == 0 && r.mutesOverwritten == 0,
                 qPrintable(r.firstOverwrite));
        QVERIFY2(writes == 0, qPrintable(listOf(sent)));
    }

    void serverRestartIsFollowed()
    {
        auto vc = make();
        vc->SetVolume(4321);
        QCOMPARE(vc->Volume(), uint16_t(4321));
        server->stop();
        QCOMPARE(vc->Volume(), uint16_t(0)); // silent failure while it is gone
        QVERIFY2(server->start(), qPrintable(server->errorString()));
        QVERIFY(setSinkVolume(*server, {QStringLiteral("12345")}));
        QTRY_COMPARE_WITH_TIMEOUT(vc->Volume(), fromPulseVolume(12345), 10000);
        vc->SetVolume(777);
        QCOMPARE(server->sinkVolumes().front(), toPulseVolume(777));
    }
};

QTEST_GUILESS_MAIN(TestPulseMixer)
#include "tst_pulsemixer.moc"

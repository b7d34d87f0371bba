// SPDX-License-Identifier: GPL-3.0-or-later
// The ALSA backend on a real sound server of the test's own, reached through ALSA's pulse
// plugin: PulseAudio, or PipeWire's pulse server, as KELVARO_TEST_SERVER says.

#include "mixer/ChangeCases.h"
#include "mixer/DefaultSink.h"
#include "mixer/VolumeControl.h"
#include "mixer/alsa/AlsaMixer.h"
#include "support/TestServers.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cmath>

namespace {

constexpr uint32_t kVolume = TAlsaMixer::kVolumeControlId;
constexpr uint32_t kMute = TAlsaMixer::kMuteControlId;

// The plugin's raw volume is the server's pa_volume_t, 0..65536 (PA_VOLUME_NORM).
unsigned paOfLevel(uint32_t level)
{
    return static_cast<unsigned>(std::lround(level * 65536.0 / 65535.0));
}

uint32_t levelOfPa(unsigned raw)
{
    return static_cast<uint32_t>(std::lround(std::min(raw, 65536u) * 65535.0 / 65536.0));
}

} // namespace

class TestAlsaMixer : public QObject
{
    Q_OBJECT

    static constexpr int kPolls = 10;

    std::unique_ptr<TestSoundServer> server;
    QTemporaryDir alsaDir;

    // Reads until the mixer gives the value, for at most five seconds, without running the
    // event loop: the read itself takes in what the server reported. Another program's change
    // reaches the plugin asynchronously, so the very first read may still be early.
    static bool readsAs(TAlsaMixer& mixer, uint32_t control, uint32_t expected)
    {
        QDeadlineTimer deadline(5000);
        uint32_t value = 0xDEAD;
        for (;;) {
            if (mixer.getDetail(control, value) && value == expected)
                return true;
            if (deadline.hasExpired())
                break;
            QThread::msleep(5);
        }
        qWarning("read %u, expected %u", value, expected);
        return false;
    }

    // Whether the element in use is the one that sets the speakers: the plugin's "Master".
    bool setsTheSink(TAlsaMixer& mixer)
    {
        return mixer.setDetail(kVolume, 1000) &&
               server->sinkVolumes() == std::vector<unsigned>(2, paOfLevel(1000));
    }

    std::unique_ptr<TAlsaMixer> openMixer(int* changes = nullptr)
    {
        auto mixer = std::make_unique<TAlsaMixer>();
        if (!mixer->open(TMixerLayer::kDevice, [changes] {
                if (changes)
                    ++*changes;
            }))
            return nullptr;
        return mixer;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Before ALSA reads any configuration: "default" is the private server through the
        // pulse plugin, and nothing of the system's or the user's ALSA setup is read.
        QVERIFY(alsaDir.isValid());
        const QString conf = alsaDir.filePath(QStringLiteral("asound.conf"));
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("pcm.!default { type pulse }\n"
                "ctl.!default { type pulse }\n");
        f.close();
        qputenv("ALSA_CONFIG_PATH", QFile::encodeName(conf));

        // The plugin is a libpulse client like any other.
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

    void probeFindsTheMasterElement()
    {
        TAlsaMixer mixer;
        QCOMPARE(mixer.name(), "alsa");
        QVERIFY(mixer.notifiesChanges());
        QVERIFY(mixer.probe());

        const uint32_t line = mixer.lineByComponentType(TMixerLayer::kComponentTypeDstSpeakers);
        QVERIFY(line != 0);
        QCOMPARE(mixer.lineByComponentType(5), 0u);
        const uint32_t volume = mixer.controlByType(line, TMixerLayer::kControlTypeVolume);
        const uint32_t mute = mixer.controlByType(line, TMixerLayer::kControlTypeMute);
        QVERIFY(volume != 0);
        QVERIFY(mute != 0);
        QVERIFY(volume != mute);
        QCOMPARE(mixer.controlByType(line, 0x50030002), 0u);
        QCOMPARE(mixer.controlByType(line + 1, TMixerLayer::kControlTypeVolume), 0u);

        // open() goes on with what probe() opened.
        QVERIFY(mixer.open(TMixerLayer::kDevice, {}));
        uint32_t value = 0;
        QVERIFY(mixer.getDetail(volume, value));
        QCOMPARE(value, 65535u);
        QVERIFY(setsTheSink(mixer));
    }

    void outputIsTheCardAndItsElement()
    {
        TAlsaMixer mixer;
        QCOMPARE(mixer.currentOutput().sink, std::string());
        QVERIFY(mixer.open(TMixerLayer::kDevice, {}));
        const TMixerLayer::Output output = mixer.currentOutput();
        QCOMPARE(output.sink, std::string("default"));
        // The pulse plugin's card has the one element, "Master".
        QCOMPARE(output.port, std::string("Master"));
        mixer.close();
    }

    void openWithoutProbe()
    {
        TAlsaMixer mixer;
        QVERIFY(mixer.open(TMixerLayer::kDevice, {}));
        uint32_t value = 0;
        QVERIFY(mixer.getDetail(kVolume, value));
        QCOMPARE(value, 65535u);
        QVERIFY(setsTheSink(mixer));

        TAlsaMixer other;
        QVERIFY(!other.open(1, {}));
    }

    // The plugin's raw range is the server's own: every level round-trips exactly, and the
    // server holds the level scaled to PA_VOLUME_NORM on every channel.
    void writeReadsBack_data()
    {
        QTest::addColumn<uint>("level");
        for (uint level :
             {0u, 1u, 2u, 3u, 100u, 12345u, 32767u, 32768u, 32769u, 50000u, 65534u, 65535u})
            QTest::addRow("%u", level) << level;
    }

    void writeReadsBack()
    {
        QFETCH(uint, level);
        auto mixer = openMixer();
        QVERIFY(mixer);
        QVERIFY(mixer->setDetail(kVolume, level));
        uint32_t value = 0xDEAD;
        QVERIFY(mixer->getDetail(kVolume, value));
        QCOMPARE(value, level);
        const std::vector<unsigned> expected(2, paOfLevel(level));
        QCOMPARE(server->sinkVolumes(), expected);
    }

    void writeAboveTheRangeIsTheTop()
    {
        auto mixer = openMixer();
        QVERIFY(mixer);
        QVERIFY(mixer->setDetail(kVolume, 12345));
        QVERIFY(mixer->setDetail(kVolume, 70000));
        QCOMPARE(server->sinkVolumes(), std::vector<unsigned>(2, 65536u));
    }

    // Above the range, as on the sound server's backend (the shared cases): the top.
    void writeAboveRange_data() { addDetailAboveRangeCases(); }

    void writeAboveRange()
    {
        QFETCH(uint, detail);
        QFETCH(uint, level);
        QVERIFY(setSinkVolume(*server, {QStringLiteral("20000")}));
        auto mixer = openMixer();
        QVERIFY(mixer);
        QVERIFY(readsAs(*mixer, kVolume, levelOfPa(20000)));
        QVERIFY(mixer->setDetail(kVolume, detail));
        QCOMPARE(server->sinkVolumes(), std::vector<unsigned>(2, paOfLevel(level)));
        uint32_t value = 0xDEAD;
        QVERIFY(mixer->getDetail(kVolume, value));
        QCOMPARE(value, level);
    }

    void changeByAnotherProgramIsRead_data()
    {
        QTest::addColumn<QStringList>("volumes");
        QTest::addColumn<uint>("expected");
        QTest::newRow("even") << QStringList{"20000"} << levelOfPa(20000);
        QTest::newRow("the loudest channel counts")
            << QStringList{"30000", "60000"} << levelOfPa(60000);
        QTest::newRow("left louder") << QStringList{"50000", "10"} << levelOfPa(50000);
        QTest::newRow("silent") << QStringList{"0"} << 0u;
        QTest::newRow("above 100% reads as the top") << QStringList{"100000"} << 65535u;
    }

    void changeByAnotherProgramIsRead()
    {
        QFETCH(QStringList, volumes);
        QFETCH(uint, expected);
        auto mixer = openMixer();
        QVERIFY(mixer);
        QVERIFY(setSinkVolume(*server, volumes));
        QVERIFY(readsAs(*mixer, kVolume, expected));
    }

    void writeKeepsTheBalance_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<uint>("level");
        QTest::addColumn<std::vector<unsigned>>("after");
        QTest::newRow("right louder")
            << QStringList{"30000", "60000"} << 40000u << std::vector<unsigned>{20000, 40001};
        QTest::newRow("left louder, to the top")
            << QStringList{"60000", "30000"} << 65535u << std::vector<unsigned>{65536, 32768};
        QTest::newRow("both at 0 get the level")
            << QStringList{"0", "0"} << 30000u << std::vector<unsigned>{30000, 30000};
        QTest::newRow("a silent channel stays silent")
            << QStringList{"0", "60000"} << 30000u << std::vector<unsigned>{0, 30000};
        QTest::newRow("from above 100%")
            << QStringList{"80000", "80000"} << 32768u << std::vector<unsigned>{32769, 32769};
    }

    void writeKeepsTheBalance()
    {
        QFETCH(QStringList, before);
        QFETCH(uint, level);
        QFETCH(std::vector<unsigned>, after);
        auto mixer = openMixer();
        QVERIFY(mixer);
        QVERIFY(setSinkVolume(*server, before));
        unsigned loudest = 0;
        for (const QString& v : before)
            loudest = std::max(loudest, v.toUInt());
        QVERIFY(readsAs(*mixer, kVolume, levelOfPa(loudest)));

        QVERIFY(mixer->setDetail(kVolume, level));
        QCOMPARE(server->sinkVolumes(), after);
        uint32_t value = 0;
        QVERIFY(mixer->getDetail(kVolume, value));
        QCOMPARE(value, level);
    }

    // A write of the level the element reads as changes nothing on the server: a volume
    // above 100% is not cut to 100%. A level it does not read as is set.
    void levelShownIsLeftAlone_data() { addShownLevelCases(); }

    void levelShownIsLeftAlone()
    {
        QFETCH(QStringList, before);
        auto mixer = openMixer();
        QVERIFY(mixer);
        QVERIFY(setSinkVolume(*server, before));
        const auto shown = server->sinkVolumes();
        QVERIFY(readsAs(*mixer, kVolume, levelOfPa(*std::max_element(shown.begin(), shown.end()))));
        for (int poll = 0; poll < kPolls; ++poll) {
            uint32_t value = 0;
            QVERIFY(mixer->getDetail(kVolume, value));
            QVERIFY(mixer->setDetail(kVolume, value));
        }
        QCOMPARE(server->sinkVolumes(), shown);

        QVERIFY(mixer->setDetail(kVolume, 30000));
        const auto raw = server->sinkVolumes();
        QCOMPARE(*std::max_element(raw.begin(), raw.end()), paOfLevel(30000));
        // The element's range ends at 100%: the balance kept is that of the volumes as it
        // reads them.
        std::vector<unsigned> asRead = shown;
        for (unsigned& v : asRead)
            v = std::min(v, 65536u);
        if (raw.size() == 2 && raw[0] != raw[1])
            QVERIFY2(sameBalance(asRead, raw),
                     qPrintable(QStringLiteral("%1 %2").arg(raw[0]).arg(raw[1])));
    }

    void muteBothWays()
    {
        auto mixer = openMixer();
        QVERIFY(mixer);
        QVERIFY(mixer->setDetail(kVolume, 40000));

        QVERIFY(mixer->setDetail(kMute, 1));
        QVERIFY(server->sinkMuted());
        uint32_t value = 0xDEAD;
        QVERIFY(mixer->getDetail(kMute, value));
        QCOMPARE(value, 1u);
        // Muting leaves the level alone.
        QCOMPARE(server->sinkVolumes(), std::vector<unsigned>(2, paOfLevel(40000)));

        QVERIFY(mixer->setDetail(kMute, 0));
        QVERIFY(!server->sinkMuted());
        QVERIFY(mixer->getDetail(kMute, value));
        QCOMPARE(value, 0u);

        QVERIFY(setSinkMute(*server, true));
        QVERIFY(readsAs(*mixer, kMute, 1));
        QVERIFY(setSinkMute(*server, false));
        QVERIFY(readsAs(*mixer, kMute, 0));
    }

    // Every control of the mixer counts: the speakers' volume and mute, and the recording
    // level too.
    void anotherProgramsChangeCallsTheCallback_data() { addControlChangeCases(); }

    void anotherProgramsChangeCallsTheCallback()
    {
        QFETCH(QStringList, change);
        int changes = 0;
        auto mixer = openMixer(&changes);
        QVERIFY(mixer);
        // Whatever opening reported has been taken in once the mixer reads calm.
        QTest::qWait(100);
        const int before = changes;
        QVERIFY(server->pactlOk(change));
        QTRY_VERIFY_WITH_TIMEOUT(changes > before, 5000);
    }

    void noCallbackWithoutAChange()
    {
        int changes = 0;
        auto mixer = openMixer(&changes);
        QVERIFY(mixer);
        QVERIFY(setSinkVolume(*server, {"23456"}));
        QTRY_VERIFY_WITH_TIMEOUT(changes > 0, 5000);
        QTest::qWait(300);
        const int settled = changes;
        // Reads change nothing and report nothing.
        uint32_t value = 0;
        for (int i = 0; i < 5; ++i)
            QVERIFY(mixer->getDetail(kVolume, value));
        QTest::qWait(300);
        QCOMPARE(changes, settled);
    }

    void volumeControlComponentOnAlsa()
    {
        QVERIFY(setSinkVolume(*server, {"30000", "20000"}));
        QVERIFY(setSinkMute(*server, true));
        auto alsa = std::make_unique<TAlsaMixer>();
        const TMixerLayer* layer = alsa.get();
        TVolumeControl vc(nullptr, std::move(alsa));
        QCOMPARE(layer->name(), "alsa");
        QCOMPARE(vc.Volume(), static_cast<uint16_t>(levelOfPa(30000)));
        QVERIFY(vc.Mute());

        vc.SetVolume(12345);
        // 2:3 as before: 12345 of 65535 is 12345 of 65536 on the louder channel.
        QCOMPARE(server->sinkVolumes(), (std::vector<unsigned>{12345, 8230}));
        QCOMPARE(vc.Volume(), uint16_t(12345));
        vc.SetMute(false);
        QVERIFY(!server->sinkMuted());
        QVERIFY(!vc.Mute());

        int events = 0;
        vc.setOnControlChange([&events, &vc](QObject* sender) {
            QCOMPARE(sender, &vc);
            ++events;
        });
        QVERIFY(setSinkVolume(*server, {"40000"}));
        QTRY_VERIFY_WITH_TIMEOUT(events > 0, 5000);
        QCOMPARE(vc.Volume(), static_cast<uint16_t>(levelOfPa(40000)));
    }

    void noCard()
    {
        TAlsaMixer mixer("nonexistent-card-name");
        QVERIFY(!mixer.probe());
        QVERIFY(!mixer.open(TMixerLayer::kDevice, [] {}));
        QCOMPARE(mixer.lineByComponentType(TMixerLayer::kComponentTypeDstSpeakers), 0u);
        QCOMPARE(mixer.controlByType(TAlsaMixer::kLineId, TMixerLayer::kControlTypeVolume), 0u);
        uint32_t value = 777;
        QVERIFY(!mixer.getDetail(kVolume, value));
        QVERIFY(!mixer.getDetail(kMute, value));
        QCOMPARE(value, 777u);
        QVERIFY(!mixer.setDetail(kVolume, 1000));
        QVERIFY(!mixer.setDetail(kMute, 1));
        mixer.close();
        QVERIFY(!mixer.getDetail(kVolume, value));

        TVolumeControl vc(nullptr, std::make_unique<TAlsaMixer>("nonexistent-card-name"));
        QCOMPARE(vc.Volume(), uint16_t(0));
        QVERIFY(!vc.Mute());
        vc.SetVolume(5000);
        vc.SetMute(true);
        QCOMPARE(vc.Volume(), uint16_t(0));
        // The server's sink was never the card's.
        QCOMPARE(server->sinkVolumes(), std::vector<unsigned>(2, 65536u));
    }

    void closedMixerFails()
    {
        auto mixer = openMixer();
        QVERIFY(mixer);
        mixer->close();
        uint32_t value = 777;
        QVERIFY(!mixer->getDetail(kVolume, value));
        QCOMPARE(value, 777u);
        QVERIFY(!mixer->setDetail(kVolume, 1000));
        QVERIFY(!mixer->setDetail(kMute, 1));
        QCOMPARE(mixer->lineByComponentType(TMixerLayer::kComponentTypeDstSpeakers), 0u);
        mixer->close();
        QCOMPARE(server->sinkVolumes(), std::vector<unsigned>(2, 65536u));
        QVERIFY(!server->sinkMuted());

        // And it opens again.
        QVERIFY(mixer->open(TMixerLayer::kDevice, {}));
        QVERIFY(mixer->setDetail(kVolume, 1000));
        QCOMPARE(server->sinkVolumes(), std::vector<unsigned>(2, paOfLevel(1000)));
    }

    // The plugin waits for the server without a limit; the backend does not.
    void hungServerDoesNotHoldOperations()
    {
        auto mixer = openMixer();
        QVERIFY(mixer);
        auto dropped = openMixer();
        QVERIFY(dropped);
        server->pause();
        auto resume = qScopeGuard([this] { server->resume(); });

        QVERIFY(!mixer->setDetail(kVolume, 1000));
        uint32_t value = 777;
        QVERIFY(!mixer->getDetail(kVolume, value));
        QCOMPARE(value, 777u);
        // A mixer stuck in a call can still go.
        QVERIFY(!dropped->setDetail(kVolume, 2000));
        dropped.reset();

        server->resume();
        resume.dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(mixer->getDetail(kVolume, value), 10000);
        // The writes held up while the server was stopped land now, one channel at a time
        // through the plugin: once they have settled, level the channels again, so that the
        // write below (which keeps the balance) starts from a known state.
        std::vector<unsigned> before;
        for (int i = 0; i < 50; ++i) {
            const std::vector<unsigned> now = server->sinkVolumes();
            if (now == before)
                break;
            before = now;
            QTest::qWait(200);
        }
        QVERIFY(setSinkVolume(*server, {QStringLiteral("65536")}));
        // The plugin hears of that change a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(mixer->getDetail(kVolume, value) && value == 65535u, 5000);
        QVERIFY(mixer->setDetail(kVolume, 3000));
        QVERIFY(mixer->getDetail(kVolume, value));
        QCOMPARE(value, 3000u);
        QCOMPARE(server->sinkVolumes(), std::vector<unsigned>(2, paOfLevel(3000)));
    }

    // The card going away and coming back: here the server it talks to is restarted.
    void serverRestartIsFollowed()
    {
        int changes = 0;
        auto mixer = openMixer(&changes);
        QVERIFY(mixer);
        server->stop();
        uint32_t value = 777;
        QTRY_VERIFY_WITH_TIMEOUT(!mixer->getDetail(kVolume, value), 5000);
        QVERIFY(!mixer->setDetail(kVolume, 1000));
        QCOMPARE(value, 777u);

        QVERIFY2(server->start(), qPrintable(server->errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(mixer->setDetail(kVolume, 23456), 10000);
        QCOMPARE(server->sinkVolumes(), std::vector<unsigned>(2, paOfLevel(23456)));
        QVERIFY(mixer->getDetail(kVolume, value));
        QCOMPARE(value, 23456u);

        // Its changes are watched again.
        QTest::qWait(100);
        const int before = changes;
        QVERIFY(setSinkVolume(*server, {"1000"}));
        QTRY_VERIFY_WITH_TIMEOUT(changes > before, 5000);
    }
};

QTEST_GUILESS_MAIN(TestAlsaMixer)
#include "tst_alsamixer.moc"

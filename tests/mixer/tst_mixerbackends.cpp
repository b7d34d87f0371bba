// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/MixerBackends.h"
#include "mixer/VolumeControl.h"
#include "mixer/pulse/PulseMapping.h"
#include "support/TestServers.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>

// Which backend the program takes. Each case runs in a child process of this test, since
// libpulse and ALSA read their environment and configuration once.
class TestMixerBackends : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSoundServer> server;
    QTemporaryDir dir;

    QString writeAlsaConfig(const QString& name, const QByteArray& text)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(text);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        server = std::make_unique<TestSoundServer>();
        QVERIFY2(server->start(), qPrintable(server->errorString()));
    }

    void chosenBackend_data()
    {
        QTest::addColumn<bool>("serverAnswers");
        QTest::addColumn<QByteArray>("alsaConfig");
        QTest::addColumn<QString>("backend");

        // ALSA's pulse plugin gives a card that works whether or not libpulse is pointed at
        // the server directly.
        const QByteArray pulseCard = "pcm.!default { type pulse server \"SERVER\" }\n"
                                     "ctl.!default { type pulse server \"SERVER\" }\n";
        const QByteArray noCard = "ctl.!default { type hw card 99 }\n";
        QTest::newRow("server and card") << true << pulseCard << QStringLiteral("pulseaudio");
        QTest::newRow("card only") << false << pulseCard << QStringLiteral("alsa");
        QTest::newRow("server only") << true << noCard << QStringLiteral("pulseaudio");
        QTest::newRow("neither") << false << noCard << QStringLiteral("none");
    }

    void chosenBackend()
    {
        QFETCH(bool, serverAnswers);
        QFETCH(QByteArray, alsaConfig);
        QFETCH(QString, backend);

        alsaConfig.replace("SERVER", server->address().toUtf8());
        // ALSA takes the path as a list: no blanks in the name.
        const QString conf = writeAlsaConfig(QString::fromLatin1(QTest::currentDataTag())
                                                     .replace(QLatin1Char(' '), QLatin1Char('-')) +
                                                 QStringLiteral(".conf"),
                                             alsaConfig);
        QVERIFY(!conf.isEmpty());
        QCOMPARE(runChild(QStringLiteral("--probe"), conf, serverAnswers), backend);
    }

    // libasound is mapped only when ALSA stands in: a program whose server answers never
    // loads it. The child reports the backend and whether the library is in its process.
    void alsaLoadedOnlyWithoutServer_data()
    {
        QTest::addColumn<bool>("serverAnswers");
        QTest::addColumn<QString>("report");
        QTest::newRow("server") << true << QStringLiteral("pulseaudio, libasound not loaded");
        QTest::newRow("no server") << false << QStringLiteral("alsa, libasound loaded");
    }

    void alsaLoadedOnlyWithoutServer()
    {
        QFETCH(bool, serverAnswers);
        QFETCH(QString, report);
        const QString conf =
            writeAlsaConfig(QStringLiteral("pulse-card.conf"),
                            "pcm.!default { type pulse server \"" + server->address().toUtf8() +
                                "\" }\nctl.!default { type pulse server \"" +
                                server->address().toUtf8() + "\" }\n");
        QVERIFY(!conf.isEmpty());
        QCOMPARE(runChild(QStringLiteral("--libraries"), conf, serverAnswers), report);
    }

    // No server and no card at start: the server that starts a second later is used once it
    // answers, for reads, writes and change reports. This runs last, in this process: it
    // points libpulse and ALSA here at its own server and configuration.
    void lateServerIsUsed()
    {
        TestSoundServer late;
        QVERIFY2(late.start(), qPrintable(late.errorString()));
        late.stop(); // its private folder stays, with no server in it
        late.exportToThisProcess();
        const QString conf =
            writeAlsaConfig(QStringLiteral("no-card.conf"), "ctl.!default { type hw card 99 }\n");
        QVERIFY(!conf.isEmpty());
        qputenv("ALSA_CONFIG_PATH", QFile::encodeName(conf));

        auto mixer = createSystemMixer();
        const TMixerLayer* layer = mixer.get();
        TVolumeControl vc(nullptr, std::move(mixer));
        QCOMPARE(layer->name(), "none");
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(vc.Volume(), uint16_t(0));
            vc.SetVolume(1000);
            QTest::qWait(200); // the retries in the background run meanwhile
        }
        // A bound on waiting, not a speed figure: the five rounds wait 1000 ms on their own.
        QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));

        QVERIFY2(late.start(), qPrintable(late.errorString()));
        timer.restart();
        QVERIFY(late.pactlOk({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"),
                              QStringLiteral("20000")}));
        QTRY_COMPARE_WITH_TIMEOUT(vc.Volume(), fromPulseVolume(20000), 5000);
        qInfo("the server was used %lld ms after it answered", timer.elapsed());
        QCOMPARE(layer->name(), "pulseaudio");

        vc.SetVolume(12345);
        QCOMPARE(late.sinkVolumes(), std::vector<unsigned>(2, toPulseVolume(12345)));
        int changes = 0;
        vc.setOnControlChange([&](QObject*) { ++changes; });
        QTest::qWait(100); // the report of the switch itself
        changes = 0;
        QVERIFY(late.pactlOk({QStringLiteral("set-sink-mute"), QStringLiteral("@DEFAULT_SINK@"),
                              QStringLiteral("1")}));
        QTRY_VERIFY_WITH_TIMEOUT(changes > 0, 5000);
        QVERIFY(vc.Mute());
    }

private:
    // Runs this test's own program as a child with the ALSA configuration given and the
    // server answering or not; what it printed, or a note of how it failed.
    QString runChild(const QString& command, const QString& alsaConfig, bool serverAnswers)
    {
        QProcessEnvironment env = server->clientEnvironment();
        if (!serverAnswers)
            env.insert(QStringLiteral("PULSE_SERVER"),
                       QStringLiteral("unix:") + dir.filePath(QStringLiteral("no-server")));
        env.insert(QStringLiteral("ALSA_CONFIG_PATH"), alsaConfig);
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {command});
        if (!child.waitForFinished(15000)) {
            child.kill();
            child.waitForFinished(5000);
            return QStringLiteral("(the child did not end)");
        }
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return QStringLiteral("(the child failed)");
        return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    }

};

int main(int argc, char** argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--probe") == 0) {
        QCoreApplication app(argc, argv);
        // The component as the program creates it, reading the level once.
        auto mixer = createSystemMixer();
        const TMixerLayer* layer = mixer.get();
        TVolumeControl vc(nullptr, std::move(mixer));
        vc.Volume();
        printf("%s\n", layer->name());
        return 0;
    }
    if (argc == 2 && qstrcmp(argv[1], "--libraries") == 0) {
        QCoreApplication app(argc, argv);
        auto mixer = createSystemMixer();
        const TMixerLayer* layer = mixer.get();
        TVolumeControl vc(nullptr, std::move(mixer));
        vc.Volume();
        // RTLD_NOLOAD: a handle only if the library is in the process already.
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
        printf("%s, libasound %s\n", layer->name(), alsa ? "loaded" : "not loaded");
        if (alsa)
            dlclose(alsa);
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestMixerBackends test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mixerbackends.moc"

#include "mixer/MixerBackends.h"
#include "mixer/VolumeControl.h"
#include "support/TestServers.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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
        QProcessEnvironment env = server->clientEnvironment();
        if (!serverAnswers)
            env.insert(QStringLiteral("PULSE_SERVER"),
                       QStringLiteral("unix:") + dir.filePath(QStringLiteral("no-server")));
        env.insert(QStringLiteral("ALSA_CONFIG_PATH"), conf);

        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe")});
        QVERIFY(child.waitForFinished(15000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), backend);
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
    QCoreApplication app(argc, argv);
    TestMixerBackends test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mixerbackends.moc"

// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/FallbackMixer.h"
#include "mixer/MixerBackends.h"
#include "mixer/VolumeControl.h"
#include "mixer/pulse/PulseMixer.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>

namespace {

// Whether libpulse is mapped into this process, as the kernel lists the mappings.
bool libpulseMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("/proc/self/maps cannot be read");
    return maps.readAll().contains("/libpulse.so.0");
}

// The mixer's log, as it is written.
QStringList mixerMessages;
QtMessageHandler previousHandler = nullptr;

void recordMixerMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (qstrcmp(context.category, "kelvaro.mixer") == 0)
        mixerMessages << message;
    previousHandler(type, context, message);
}

} // namespace

// libpulse is loaded by the sound server's backend itself, when the first one is made. This
// test links nothing that needs libpulse (none of the tests' own clients), and each case runs
// in a process of its own (see CMakeLists).
class TestPulseLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsLibraryOnFirstBackend();
    // Run where the libpulse.so.0 found first cannot be loaded.
    void serverNeverAnswersWithoutLibrary();
};

void TestPulseLibrary::loadsLibraryOnFirstBackend()
{
    QVERIFY(!libpulseMapped());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        TPulseMixer mixer(QStringLiteral("unix:") + dir.filePath(QStringLiteral("no-server")));
        QVERIFY(libpulseMapped());
        QVERIFY(!mixer.connectNow());
    }
    // It stays once loaded.
    QVERIFY(libpulseMapped());
}

void TestPulseLibrary::serverNeverAnswersWithoutLibrary()
{
    // The precondition that CMakeLists sets up: no libpulse can be had in this process.
    if (void* handle = dlopen("libpulse.so.0", RTLD_NOW)) {
        dlclose(handle);
        QFAIL("libpulse.so.0 can be loaded here: run with LD_LIBRARY_PATH at a broken copy");
    }
    QLoggingCategory::setFilterRules(QStringLiteral("kelvaro.mixer.info=true"));
    previousHandler = qInstallMessageHandler(recordMixerMessage);
    const auto restore = qScopeGuard([] { qInstallMessageHandler(previousHandler); });

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // No card either: ALSA reads this configuration when it is first used.
    const QString conf = dir.filePath(QStringLiteral("no-card.conf"));
    {
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("ctl.!default { type hw card 99 }\n");
    }
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(conf));

    // The backend as a server that is not there: nothing connects, reads or writes, and the
    // retries in the background find nothing either.
    int changes = 0;
    TPulseMixer mixer;
    QVERIFY(!mixer.connectNow());
    QVERIFY(!mixer.open(TMixerLayer::kDevice, [&] { ++changes; }));
    uint32_t value = 0;
    QVERIFY(!mixer.getDetail(
        mixer.controlByType(mixer.lineByComponentType(TMixerLayer::kComponentTypeDstSpeakers),
                            TMixerLayer::kControlTypeVolume),
        value));
    QTest::qWait(int(TPulseMixer::kReconnectInterval.count()) + 300);
    QVERIFY(!mixer.connectNow());
    QCOMPARE(changes, 0);

    // The program's choice, in the component as the program makes it: none stands in, and
    // the server that is not there is asked again in the background.
    auto system = createSystemMixer();
    const TMixerLayer* layer = system.get();
    TVolumeControl vc(nullptr, std::move(system));
    QCOMPARE(layer->name(), "none");
    QCOMPARE(vc.Volume(), uint16_t(0));
    vc.SetVolume(1000);
    QTest::qWait(int(TFallbackMixer::kRetryInterval.count()) + 300);
    QCOMPARE(layer->name(), "none");
    QCOMPARE(vc.Volume(), uint16_t(0));

    // Why, told once for the process.
    QCOMPARE(mixerMessages.filter(QStringLiteral("libpulse could not be loaded")).size(), 1);
}

QTEST_GUILESS_MAIN(TestPulseLibrary)

#include "tst_pulselibrary.moc"

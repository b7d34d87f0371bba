// SPDX-License-Identifier: GPL-3.0-or-later
// The hearing guard on a private sound server (PulseAudio or PipeWire's pulse server), as the
// model keeps it under every way in: two null sinks stand for two outputs, switched with
// set-default-sink; another program is pactl, a client of its own.

#include "support/RecordingNotifications.h"
#include "support/SinkLevels.h"
#include "support/TestBus.h"
#include "support/TestServers.h"

#include "app/Command.h"
#include "app/CommandLine.h"
#include "app/KelvaroModel.h"
#include "app/LocalTarget.h"
#include "app/Notifier.h"
#include "mixer/MixerBackends.h"
#include "settings/IniFile.h"
#include "settings/OutputStore.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kFirst = QStringLiteral("kelvaro_null");
const QString kSecond = QStringLiteral("kelvaro_phones");
const QString kSecondDescription = QStringLiteral("GuardPhones");
constexpr int kLimit = 30000;
constexpr int kWaitMs = 5000;

enum class Way
{
    Window,
    Outside,
    Recall,
    CommandVolume,
    CommandStep,
    CommandProfile
};

} // namespace

Q_DECLARE_METATYPE(Way)

class TestGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void outputIsTheDefaultSink();
    void everyWayInStopsAtTheLimit_data();
    void everyWayInStopsAtTheLimit();
    void newLimitBelowTheLevelHoldsAtOnce();
    void limitsOfTwoOutputsKeptApart();
    void raiseByAnotherProgramIsBroughtBack();
    void programRaisingAgainAndAgainGetsBoundedPullBacks();
    void commandsSetListAndShowTheLimit();
    void safeLevelAtStartAndWhenAnOutputAppears();
    void outputGoesOnlyWithLimit();

private:
    std::unique_ptr<TKelvaroModel> makeModel();
    // Another program's write: pactl sets the sink's volume to the level.
    bool raise(int level, const QString& sink = QStringLiteral("@DEFAULT_SINK@"));
    long volumeOf(const QString& sink) const;
    // A command line run as the program runs it with no window: parsed, on a target of its own.
    int command(const QStringList& arguments, QString* output = nullptr);
    QString describe(const QString& sink) const;

    std::unique_ptr<TestSoundServer> FServer;
    TestBus FBus;
    std::unique_ptr<QTemporaryDir> FDir;
    QString FSettings;
};

void TestGuard::initTestCase()
{
    QString why;
    FServer = TestSoundServer::startForThisProcess(why);
    QVERIFY2(FServer, qPrintable(why));
    QVERIFY(FServer->pactlOk({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=") + kSecond,
                              QStringLiteral("sink_properties=device.description=") +
                                  kSecondDescription}));
    QVERIFY2(FBus.start(), qPrintable(FBus.errorString()));
}

void TestGuard::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FSettings = FDir->filePath(QStringLiteral("kelvaro.ini"));
    QVERIFY(FServer->pactlOk({QStringLiteral("set-default-sink"), kFirst}));
    QVERIFY(raise(10000, kFirst));
    QVERIFY(raise(10000, kSecond));
}

void TestGuard::cleanup()
{
    FDir.reset();
}

std::unique_ptr<TKelvaroModel> TestGuard::makeModel()
{
    const QString path = FSettings;
    auto model = std::make_unique<TKelvaroModel>(&createSystemMixer, [path] { return path; });
    model->open();
    return model;
}

bool TestGuard::raise(int level, const QString& sink)
{
    return FServer->pactlOk(
        {QStringLiteral("set-sink-volume"), sink, QString::number(pulseLevel(level))});
}

long TestGuard::volumeOf(const QString& sink) const
{
    const std::vector<unsigned> channels = FServer->sinkVolumes(sink);
    return channels.empty() ? -1 : long(*std::max_element(channels.begin(), channels.end()));
}

int TestGuard::command(const QStringList& arguments, QString* output)
{
    const TCommandLine::Result parsed =
        TCommandLine::parse(QStringList{QStringLiteral("kelvaro")} + arguments);
    if (parsed.status != TCommandLine::Status::Ok)
        return TCommandLine::kExitUsage;
    TLocalTarget target(&createSystemMixer, FSettings);
    QString out;
    QString error;
    const int status = TCommand(parsed.options).run(target, out, error);
    if (output)
        *output = out;
    return status;
}

QString TestGuard::describe(const QString& sink) const
{
    // pactl's own listing: the "Description:" line after the sink's "Name:" line.
    bool inSink = false;
    for (const QString& line : FServer->pactl({QStringLiteral("list"), QStringLiteral("sinks")})
                                   .split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("Name:")))
            inSink = trimmed.mid(5).trimmed() == sink;
        else if (inSink && trimmed.startsWith(QLatin1String("Description:")))
            return trimmed.mid(12).trimmed();
    }
    return {};
}

void TestGuard::outputIsTheDefaultSink()
{
    auto model = makeModel();
    // Null sinks have no ports: the output is the sink, shown by its description.
    QCOMPARE(model->output().name, kFirst);
    QCOMPARE(model->output().displayName, describe(kFirst));
    QVERIFY(FServer->pactlOk({QStringLiteral("set-default-sink"), kSecond}));
    QTRY_COMPARE_WITH_TIMEOUT(model->output().name, kSecond, kWaitMs);
    QCOMPARE(model->output().displayName, kSecondDescription);
}

void TestGuard::everyWayInStopsAtTheLimit_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("expected");

    QTest::newRow("window above") << Way::Window << 60000 << kLimit;
    QTest::newRow("window below") << Way::Window << 20000 << 20000;
    QTest::newRow("outside (bus, panel) above") << Way::Outside << 65535 << kLimit;
    QTest::newRow("outside at the limit") << Way::Outside << kLimit << kLimit;
    QTest::newRow("profile recall above") << Way::Recall << 50000 << kLimit;
    QTest::newRow("profile recall below") << Way::Recall << 12000 << 12000;
    QTest::newRow("--volume above") << Way::CommandVolume << 40000 << kLimit;
    QTest::newRow("--volume below") << Way::CommandVolume << 29999 << 29999;
    QTest::newRow("--volume +N% past it") << Way::CommandStep << 0 << kLimit;
    QTest::newRow("--profile above") << Way::CommandProfile << 64000 << kLimit;
}

void TestGuard::everyWayInStopsAtTheLimit()
{
    QFETCH(Way, way);
    QFETCH(int, asked);
    QFETCH(int, expected);

    TIniFile(FSettings).WriteInteger(QStringLiteral("Profile"), QStringLiteral("Loud"), asked);
    TOutputStore(FSettings).setLimit(kFirst, kLimit);
    QVERIFY(raise(25000));

    switch (way) {
    case Way::Window:
    case Way::Outside: {
        auto model = makeModel();
        model->setVolume(asked, way == Way::Window ? TKelvaroModel::Origin::Window
                                                   : TKelvaroModel::Origin::Outside);
        QCOMPARE(int(model->volume()), expected);
        break;
    }
    case Way::Recall: {
        auto model = makeModel();
        QCOMPARE(model->recallProfile(QStringLiteral("loud"), TKelvaroModel::Origin::Outside),
                 QStringLiteral("Loud"));
        QCOMPARE(int(model->volume()), expected);
        break;
    }
    case Way::CommandVolume:
        QCOMPARE(command({QStringLiteral("--volume"), QString::number(asked)}), 0);
        break;
    case Way::CommandStep:
        // 25000 + 20% of full is above the limit.
        QCOMPARE(command({QStringLiteral("--volume"), QStringLiteral("+20%")}), 0);
        break;
    case Way::CommandProfile:
        QCOMPARE(command({QStringLiteral("--profile"), QStringLiteral("Loud")}), 0);
        break;
    }
    QCOMPARE(volumeOf(kFirst), pulseLevel(expected));
}

void TestGuard::newLimitBelowTheLevelHoldsAtOnce()
{
    auto model = makeModel();
    model->setVolume(50000, TKelvaroModel::Origin::Outside);
    QCOMPARE(volumeOf(kFirst), pulseLevel(50000));
    QSignalSpy changed(model.get(), &TKelvaroModel::limitChanged);
    model->setLimit(kFirst, kLimit, TKelvaroModel::Origin::Outside);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(volumeOf(kFirst), pulseLevel(kLimit));
    QCOMPARE(int(model->volume()), kLimit);
    QCOMPARE(model->limit(kFirst), std::optional<uint16_t>(kLimit));
    // Off: the level may go above it again.
    model->setLimit(kFirst, std::nullopt, TKelvaroModel::Origin::Outside);
    model->setVolume(50000, TKelvaroModel::Origin::Outside);
    QCOMPARE(volumeOf(kFirst), pulseLevel(50000));
    QCOMPARE(TIniFile(FSettings).ReadString(TOutputStore::sectionOf(kFirst),
                                            QStringLiteral("Limit"), QStringLiteral("none")),
             QStringLiteral("none"));
}

void TestGuard::limitsOfTwoOutputsKeptApart()
{
    auto model = makeModel();
    model->follow();
    model->setLimit(kFirst, 20000, TKelvaroModel::Origin::Outside);
    model->setLimit(kSecond, 40000, TKelvaroModel::Origin::Outside);
    model->setVolume(60000, TKelvaroModel::Origin::Outside);
    QCOMPARE(volumeOf(kFirst), pulseLevel(20000));
    QCOMPARE(volumeOf(kSecond), pulseLevel(10000));

    // The second output, above its own limit before it becomes the default, is brought to it
    // once it does; the first keeps its level.
    QVERIFY(raise(60000, kSecond));
    QSignalSpy limited(model.get(), &TKelvaroModel::limited);
    QVERIFY(FServer->pactlOk({QStringLiteral("set-default-sink"), kSecond}));
    QTRY_COMPARE_WITH_TIMEOUT(volumeOf(kSecond), pulseLevel(40000), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(limited.size(), 1, kWaitMs);
    QCOMPARE(limited.at(0).at(0).toString(), kSecondDescription);
    model->setVolume(65535, TKelvaroModel::Origin::Outside);
    QCOMPARE(volumeOf(kSecond), pulseLevel(40000));
    QCOMPARE(volumeOf(kFirst), pulseLevel(20000));

    // Each in its own section of the file.
    TOutputStore store(FSettings);
    QCOMPARE(store.limit(kFirst), std::optional<uint16_t>(20000));
    QCOMPARE(store.limit(kSecond), std::optional<uint16_t>(40000));
}

void TestGuard::raiseByAnotherProgramIsBroughtBack()
{
    RecordingNotifications daemon(FBus.address());
    QString why;
    QVERIFY2(daemon.start(&why), qPrintable(why));
    const QString connectionName = QStringLiteral("guard-notifier");
    {
        TNotifier notifier(QDBusConnection::connectToBus(FBus.address(), connectionName));
        auto model = makeModel();
        // As the window's start wires it.
        connect(model.get(), &TKelvaroModel::limited, &notifier,
                [&notifier](const QString& output, uint16_t limit) {
                    notifier.notifyLimited(output, limit);
                });
        QSignalSpy limited(model.get(), &TKelvaroModel::limited);
        QSignalSpy changed(model.get(), &TKelvaroModel::stateChanged);
        model->setLimit(kFirst, TMixerLayer::levelOfPercent(70), TKelvaroModel::Origin::Outside);
        model->follow();

        QVERIFY(raise(60000));
        QTRY_COMPARE_WITH_TIMEOUT(volumeOf(kFirst), pulseLevel(TMixerLayer::levelOfPercent(70)),
                                  kWaitMs);
        QVERIFY(notifier.waitForReplies(kWaitMs));
        // A little longer, so that a second pull-back or notification would show.
        QTest::qWait(300);
        QCOMPARE(limited.size(), 1);
        QCOMPARE(daemon.received.size(), 1);
        QCOMPARE(daemon.received[0].body.isEmpty() ? daemon.received[0].summary
                                                   : daemon.received[0].body,
                 QStringLiteral("Limited to 70% on ") + describe(kFirst));
        // The other ways in hear the level at the limit, never the raise.
        QVERIFY(!changed.isEmpty());
        QCOMPARE(int(model->volume()), int(TMixerLayer::levelOfPercent(70)));
    }
    QDBusConnection::disconnectFromBus(connectionName);
}

void TestGuard::programRaisingAgainAndAgainGetsBoundedPullBacks()
{
    auto model = makeModel();
    model->setLimit(kFirst, kLimit, TKelvaroModel::Origin::Outside);
    model->follow();
    QSignalSpy limited(model.get(), &TKelvaroModel::limited);

    // The sink's change events, counted by a client of their own: each raise and each write
    // of the model's changes the volume, so the events past the raises are the model's writes.
    QProcess events;
    events.setProcessEnvironment(FServer->clientEnvironment());
    events.start(QStringLiteral("pactl"), {QStringLiteral("subscribe")});
    QVERIFY(events.waitForStarted(kWaitMs));
    const auto end = qScopeGuard([&events] {
        events.kill();
        events.waitForFinished(kWaitMs);
    });
    const QString index =
        FServer->pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")})
            .split(u'\n')
            .filter(QRegularExpression(QStringLiteral("\t") + kFirst + QStringLiteral("\t")))
            .value(0)
            .section(u'\t', 0, 0);
    QVERIFY(!index.isEmpty());
    const QByteArray changeLine = "Event 'change' on sink #" + index.toLatin1() + '\n';
    QByteArray seen;
    // Subscribed once it reports a change of ours.
    QVERIFY(raise(kLimit - 1));
    QTRY_VERIFY_WITH_TIMEOUT((seen += events.readAllStandardOutput()).contains(changeLine), kWaitMs);
    QTest::qWait(200);
    seen += events.readAllStandardOutput();
    const qsizetype eventsBefore = seen.count(changeLine);

    // Another program that puts the level back up each time it sees it lowered.
    constexpr int kRaises = 30;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kRaises; ++i) {
        QVERIFY(raise(60000 + i));
        QTest::qWait(20);
    }
    const qint64 spent = clock.elapsed();
    // Each pull-back is one write of the model's: at most a burst, then one for each refill.
    const qint64 bound = TKelvaroModel::kPullBackBurst + spent / TKelvaroModel::kPullBackRefillMs + 1;
    QVERIFY2(limited.size() >= 1, "the raises were never brought back");
    QVERIFY2(limited.size() <= bound, qPrintable(QStringLiteral("%1 pull-backs for %2 raises in "
                                                                "%3 ms, bound %4")
                                                     .arg(limited.size())
                                                     .arg(kRaises)
                                                     .arg(spent)
                                                     .arg(bound)));
    QVERIFY(limited.size() < kRaises);
    // Once the program stops, the level goes back to the limit when the bucket refills.
    QTRY_COMPARE_WITH_TIMEOUT(volumeOf(kFirst), pulseLevel(kLimit),
                              2 * TKelvaroModel::kPullBackRefillMs + kWaitMs);
    const qsizetype after = limited.size();
    QTest::qWait(TKelvaroModel::kPullBackRefillMs + 200);
    QCOMPARE(limited.size(), after);

    // The server saw no more writes than the model says it made.
    seen += events.readAllStandardOutput();
    const qsizetype writes = seen.count(changeLine) - eventsBefore - kRaises;
    qInfo("%d raises in %lld ms: %lld pull-backs, %lld writes seen by the server", kRaises,
          spent, qlonglong(after), qlonglong(writes));
    QVERIFY2(writes >= 1 && writes <= after,
             qPrintable(QStringLiteral("%1 change events past the %2 raises, %3 pull-backs")
                            .arg(writes)
                            .arg(kRaises)
                            .arg(after)));
}

void TestGuard::commandsSetListAndShowTheLimit()
{
    QVERIFY(raise(20000));
    QString out;
    QCOMPARE(command({QStringLiteral("--status")}, &out), 0);
    const QString before = out;
    QVERIFY(!before.contains(QLatin1String("limit:")));
    QCOMPARE(command({QStringLiteral("--list-outputs")}, &out), 0);
    QCOMPARE(out, kFirst + QStringLiteral("\toff\toff\tcurrent\n"));

    // 20% is 13107: below the level, which comes down to it at once.
    QCOMPARE(command({QStringLiteral("--limit"), QStringLiteral("20%")}), 0);
    QCOMPARE(volumeOf(kFirst), pulseLevel(13107));
    QCOMPARE(command({QStringLiteral("--limit"), QStringLiteral("40000"), QStringLiteral("--output"),
                      kSecond}),
             0);
    QCOMPARE(volumeOf(kSecond), pulseLevel(10000));
    QCOMPARE(command({QStringLiteral("--list-outputs")}, &out), 0);
    QCOMPARE(out, kFirst + QStringLiteral("\t13107\toff\tcurrent\n") + kSecond +
                      QStringLiteral("\t40000\toff\n"));
    QCOMPARE(command({QStringLiteral("--status")}, &out), 0);
    QCOMPARE(out, QStringLiteral("volume: 13107\npercent: 20\nmute: off\noutput: ") + kFirst +
                      QStringLiteral("\nlimit: 13107\n"));

    // Off: --status is as before, and the other output keeps its limit.
    QVERIFY(raise(20000));
    QCOMPARE(command({QStringLiteral("--limit"), QStringLiteral("off")}), 0);
    QCOMPARE(command({QStringLiteral("--status")}, &out), 0);
    QCOMPARE(out, before);
    QCOMPARE(TOutputStore(FSettings).limit(kSecond), std::optional<uint16_t>(40000));
    // The profiles' section is not touched by any of it.
    QStringList profiles;
    TIniFile(FSettings).ReadSection(QStringLiteral("Profile"), profiles);
    QVERIFY(profiles.isEmpty());
}

void TestGuard::safeLevelAtStartAndWhenAnOutputAppears()
{
    QVERIFY(raise(40000, kFirst));
    // Setting a safe level changes nothing now.
    QCOMPARE(command({QStringLiteral("--safe-level"), QStringLiteral("15000")}), 0);
    QCOMPARE(command({QStringLiteral("--safe-level"), QStringLiteral("20000"),
                      QStringLiteral("--output"), kSecond}),
             0);
    QCOMPARE(volumeOf(kFirst), pulseLevel(40000));
    QString out;
    QCOMPARE(command({QStringLiteral("--list-outputs")}, &out), 0);
    QCOMPARE(out, kFirst + QStringLiteral("\toff\t15000\tcurrent\n") + kSecond +
                      QStringLiteral("\toff\t20000\n"));

    // The start: the output is above its safe level and comes down to it, once.
    auto model = makeModel();
    QSignalSpy lowered(model.get(), &TKelvaroModel::lowered);
    model->follow();
    QCOMPARE(volumeOf(kFirst), pulseLevel(15000));
    QCOMPARE(lowered.size(), 1);
    const auto notice = model->takeStartNotice();
    QVERIFY(notice && notice->lowered);
    QCOMPARE(notice->level, uint16_t(15000));
    QVERIFY(!model->takeStartNotice());

    // The same output raised again: no new output, no safe level (and no limit).
    QVERIFY(raise(30000, kFirst));
    QTRY_COMPARE_WITH_TIMEOUT(int(model->volume()), 30000, kWaitMs);
    // An output at or below its safe level is left alone.
    QVERIFY(raise(10000, kSecond));
    QVERIFY(FServer->pactlOk({QStringLiteral("set-default-sink"), kSecond}));
    QTRY_COMPARE_WITH_TIMEOUT(model->output().name, kSecond, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(int(model->volume()), 10000, kWaitMs);
    QCOMPARE(lowered.size(), 1);
    // Back to the first, above its safe level: lowered; the second above its own: lowered to it.
    QVERIFY(FServer->pactlOk({QStringLiteral("set-default-sink"), kFirst}));
    QTRY_COMPARE_WITH_TIMEOUT(volumeOf(kFirst), pulseLevel(15000), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(lowered.size(), 2, kWaitMs);
    QVERIFY(raise(50000, kSecond));
    QVERIFY(FServer->pactlOk({QStringLiteral("set-default-sink"), kSecond}));
    QTRY_COMPARE_WITH_TIMEOUT(volumeOf(kSecond), pulseLevel(20000), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(lowered.size(), 3, kWaitMs);
    QCOMPARE(lowered.at(2).at(0).toString(), kSecondDescription);
    QCOMPARE(volumeOf(kFirst), pulseLevel(15000));
    QTest::qWait(300);
    QCOMPARE(lowered.size(), 3);
}

void TestGuard::outputGoesOnlyWithLimit()
{
    QCOMPARE(command({QStringLiteral("--output"), kSecond}), TCommandLine::kExitUsage);
    QCOMPARE(command({QStringLiteral("--status"), QStringLiteral("--output"), kSecond}),
             TCommandLine::kExitUsage);
    const TCommandLine::Result bad =
        TCommandLine::parse({QStringLiteral("kelvaro"), QStringLiteral("--limit"),
                             QStringLiteral("+5%")});
    QCOMPARE(bad.status, TCommandLine::Status::BadValue);
    // Nothing was written.
    QVERIFY(!QFile::exists(FSettings));
}

QTEST_GUILESS_MAIN(TestGuard)
#include "tst_guard.moc"

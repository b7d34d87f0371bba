// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's memory over time: thousands of slider changes by key presses and a spell
// of polling a private server, with its resident memory and CPU time measured at the start and
// the end; it ends cleanly, and a sanitizer build reports no leak (LeakSanitizer on for it).
// KELVARO_MEMORY_CHANGES and KELVARO_MEMORY_POLL_SECONDS make the longer runs by hand.

#include "KelvaroRun.h"

#include "support/SinkLevels.h"
#include "support/TestDisplay.h"
#include "support/TestServers.h"

#include "mixer/pulse/PulseMapping.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <algorithm>

namespace {

int fromEnvironment(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Resident memory may grow by this much after the warm-up: heap and font caches settling,
// not a growth with the number of changes (a leak of 100 bytes a change is 1 MB at 10,000).
constexpr long kNoiseKb = 4096;

} // namespace

class TestMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sliderChangesAndPolling();

private:
    TestDisplay FDisplay;
    TestSoundServer FServer;
};

void TestMemory::initTestCase()
{
    if (!TestDisplay::available(true))
        QSKIP("Xvfb, openbox, xdotool, xwininfo or xprop is missing");
    QVERIFY2(QFile::exists(QStringLiteral(KELVARO_BINARY)), KELVARO_BINARY);
    if (!FDisplay.start(true))
        QFAIL(qPrintable(FDisplay.errorString()));
    if (!FServer.start())
        QFAIL(qPrintable(FServer.errorString()));
    QVERIFY(setSinkLevel(FServer, 20000, false));
}

void TestMemory::sliderChangesAndPolling()
{
    const int changes = fromEnvironment("KELVARO_MEMORY_CHANGES", 2000) / 2 * 2;
    const int pollSeconds = fromEnvironment("KELVARO_MEMORY_POLL_SECONDS", 30);

    KelvaroRun run(FDisplay, QStringLiteral(KELVARO_BINARY));
    QProcessEnvironment env = FServer.clientEnvironment();
    // Leaks reported at the program's exit, which then fails; the tests' own default is off.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=1"));
    QVERIFY(run.startToMainWindow(env));
    const bool sanitized =
        fileBytes(QStringLiteral("/proc/%1/maps").arg(run.pid())).contains("libasan");
    QVERIFY(run.deactivate()); // polling from here on
    QVERIFY(run.activateMain());
    // Alt+V, then Tab past the Mute box to the slider.
    QVERIFY(run.keys({QStringLiteral("alt+v"), QStringLiteral("Tab"), QStringLiteral("Tab")}));

    // Right and Left in turn: each a change written to the server and an end of a move.
    const auto move = [&](int count) {
        constexpr int kChunk = 500;
        for (int done = 0; done < count; done += kChunk) {
            QStringList keys;
            for (int i = 0; i < std::min(kChunk, count - done); ++i)
                keys << (i % 2 == 0 ? QStringLiteral("Right") : QStringLiteral("Left"));
            if (!run.keys(keys, 2))
                return false;
        }
        return true;
    };
    QVERIFY(move(200)); // warm-up: caches, the sound's first play
    QTRY_COMPARE_WITH_TIMEOUT(sinkVolume(FServer), pulseLevel(20000), 10000);
    const long rssStart = residentKb(run.pid());
    const long cpuStart = cpuMs(run.pid());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(move(changes));
    // Every change reached the window: as many Right as Left, the level back where it was,
    // and one more Right moves it on.
    QTRY_COMPARE_WITH_TIMEOUT(sinkVolume(FServer), pulseLevel(20000), 20000);
    QVERIFY(run.keys({QStringLiteral("Right")}));
    QTRY_COMPARE_WITH_TIMEOUT(sinkVolume(FServer), pulseLevel(21000), 5000);
    const qint64 changesMs = clock.elapsed();
    const long rssAfterChanges = residentKb(run.pid());
    const long cpuAfterChanges = cpuMs(run.pid());

    QVERIFY(run.deactivate());
    QTest::qWait(pollSeconds * 1000);
    QVERIFY(run.running());
    const long rssEnd = residentKb(run.pid());
    const long cpuEnd = cpuMs(run.pid());
    qInfo("%d slider changes in %lld ms: RSS %ld kB -> %ld kB, CPU %ld ms", changes,
          static_cast<long long>(changesMs), rssStart, rssAfterChanges,
          cpuAfterChanges - cpuStart);
    qInfo("%d s of polling: RSS %ld kB -> %ld kB, CPU %ld ms (%.2f%% of a core)%s", pollSeconds,
          rssAfterChanges, rssEnd, cpuEnd - cpuAfterChanges,
          100.0 * double(cpuEnd - cpuAfterChanges) / (pollSeconds * 1000.0),
          sanitized ? "; a sanitizer build, whose quarantine holds freed memory" : "");
    if (!sanitized) {
        QVERIFY2(rssAfterChanges - rssStart < kNoiseKb, "memory grew with the slider changes");
        QVERIFY2(rssEnd - rssAfterChanges < kNoiseKb, "memory grew while polling");
    }

    QCOMPARE(run.close(), 0);
    const QByteArray errors = run.errorOutput();
    QVERIFY2(!errors.contains("LeakSanitizer") && !errors.contains("AddressSanitizer"),
             errors.right(4000).constData());
    qInfo("ended cleanly%s", sanitized ? ", LeakSanitizer reported no leak" : "");
}

QTEST_GUILESS_MAIN(TestMemory)
#include "tst_memory.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// TCanberraSound against a private PulseAudio server: nothing is connected before the first
// play, the theme's "audio-volume-change" lands in the server's sample cache, a server that
// does not answer never holds play() up, a restarted server is played on again, and a theme
// without the sound falls back to "bell".

#include "support/TestServers.h"
#include "ui/desktop/CanberraSound.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <dlfcn.h>

namespace {

constexpr const char* kThemeSounds = "/usr/share/sounds/freedesktop/stereo";

} // namespace

class TestCanberraSound : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void connectsOnlyOnFirstPlay();
    void loadsLibraryOnFirstPlay();
    void playsThemeSoundFromServerCache();
    void playReturnsAtOnceWhileServerHangs();
    void followsServerRestart();
    // libcanberra remembers for the whole process where it found each event's sound, and
    // that it found none; this case therefore runs in a process of its own (see CMakeLists).
    void fallsBackToBell();

private:
    QStringList samples() const;
    void useThemeFolder(const QString& dataDir);

    std::unique_ptr<QTemporaryDir> FCache;
    std::unique_ptr<TestSoundServer> FServer;
    std::unique_ptr<QTemporaryDir> FData;
};

void TestCanberraSound::initTestCase()
{
    if (!QFile::exists(QString::fromLatin1(kThemeSounds) + QStringLiteral("/bell.oga")))
        QSKIP("the freedesktop sound theme is not installed");
    // A private copy of libcanberra's cache of where each event's file was found.
    FCache = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CACHE_HOME", QFile::encodeName(FCache->path()));
}

void TestCanberraSound::init()
{
    // A server of its own for every case, so that each starts with an empty sample cache.
    FServer = std::make_unique<TestSoundServer>();
    if (!FServer->start())
        QFAIL(qPrintable(FServer->errorString()));
    FServer->exportToThisProcess();
    FData = std::make_unique<QTemporaryDir>();
    // No sounds of the user's own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(FData->filePath(QStringLiteral("home"))));
    qputenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
}

void TestCanberraSound::cleanup()
{
    FServer.reset();
    FData.reset();
}

QStringList TestCanberraSound::samples() const
{
    // "0\taudio-volume-change\ts16le 2ch 44100Hz\t..."
    QStringList names;
    const QString out = FServer->pactl(
        {QStringLiteral("list"), QStringLiteral("samples"), QStringLiteral("short")});
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        names << line.section(QLatin1Char('\t'), 1, 1);
    return names;
}

void TestCanberraSound::connectsOnlyOnFirstPlay()
{
    const auto clients = [this] {
        return FServer->pactl({QStringLiteral("list"), QStringLiteral("clients")});
    };
    TCanberraSound sound;
    QTest::qWait(200);
    QVERIFY(!clients().contains(QLatin1String("Kelvaro")));
    sound.play();
    QTRY_VERIFY_WITH_TIMEOUT(clients().contains(QLatin1String("Kelvaro")), 5000);
}

// libcanberra is not in the process until the first sound: the program starts without it.
// Run in a process of its own, before any other case has played.
void TestCanberraSound::loadsLibraryOnFirstPlay()
{
    const auto loaded = [] {
        // RTLD_NOLOAD: a handle only if the library is in the process already.
        void* handle = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    };
    TCanberraSound sound;
    QVERIFY(!loaded());
    sound.play();
    QTRY_VERIFY_WITH_TIMEOUT(loaded(), 5000);
}

void TestCanberraSound::playsThemeSoundFromServerCache()
{
    TCanberraSound sound;
    sound.play();
    QTRY_VERIFY_WITH_TIMEOUT(samples().contains(QLatin1String(TCanberraSound::kEventId)), 5000);
    // Quick repeats play from the cache: still one sample of that name.
    sound.play();
    sound.play();
    QTest::qWait(200);
    QCOMPARE(samples().count(QLatin1String(TCanberraSound::kEventId)), 1);
    QVERIFY(!samples().contains(QLatin1String(TCanberraSound::kFallbackEventId)));
}

void TestCanberraSound::playReturnsAtOnceWhileServerHangs()
{
    TCanberraSound sound;
    sound.play();
    QTRY_VERIFY_WITH_TIMEOUT(samples().contains(QLatin1String(TCanberraSound::kEventId)), 5000);

    // The server stops answering; a thread of the test's own lets it go on after 3 s, so that
    // a play that waits for it ends too.
    FServer->pause();
    std::thread resume([server = FServer.get()] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        server->resume();
    });
    qint64 longest = 0;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        sound.play();
        longest = std::max(longest, timer.elapsed());
        QTest::qWait(50);
    }
    resume.join();
    QVERIFY2(longest < 200, qPrintable(QStringLiteral("a play took %1 ms").arg(longest)));
}

void TestCanberraSound::followsServerRestart()
{
    TCanberraSound sound;
    sound.play();
    QTRY_VERIFY_WITH_TIMEOUT(samples().contains(QLatin1String(TCanberraSound::kEventId)), 5000);

    // A new server at the same address, with an empty sample cache.
    FServer->stop();
    QVERIFY2(FServer->start(), qPrintable(FServer->errorString()));
    QVERIFY(samples().isEmpty());
    sound.play();
    QTRY_VERIFY_WITH_TIMEOUT(samples().contains(QLatin1String(TCanberraSound::kEventId)), 5000);
}

void TestCanberraSound::fallsBackToBell()
{
    // A theme that has a bell but no volume-change sound.
    const QString theme = FData->filePath(QStringLiteral("share/sounds/freedesktop"));
    QVERIFY(QDir().mkpath(theme + QStringLiteral("/stereo")));
    QFile index(theme + QStringLiteral("/index.theme"));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("[Sound Theme]\nName=Test\nDirectories=stereo\n\n[stereo]\nOutputProfile=stereo\n");
    index.close();
    QVERIFY(QFile::copy(QString::fromLatin1(kThemeSounds) + QStringLiteral("/bell.oga"),
                        theme + QStringLiteral("/stereo/bell.oga")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(FData->filePath(QStringLiteral("share"))));

    TCanberraSound sound;
    sound.play();
    QTRY_VERIFY_WITH_TIMEOUT(samples().contains(QLatin1String(TCanberraSound::kFallbackEventId)),
                             5000);
    QVERIFY(!samples().contains(QLatin1String(TCanberraSound::kEventId)));
}

QTEST_GUILESS_MAIN(TestCanberraSound)
#include "tst_canberrasound.moc"

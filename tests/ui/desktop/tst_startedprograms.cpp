// SPDX-License-Identifier: GPL-3.0-or-later
// What a program started by the window's commands inherits: nothing but its standard input,
// output and error, whether started as a program ("Mixer...") or as the desktop's opener of a
// document (Help). Kelvaro holds descriptors the started program must not get: the sound
// server's connection and, on PipeWire, its shared memory, which libpulse does not open with
// close-on-exec; a descriptor the test opens the same way stands for any other.

#include "support/TestServers.h"

#include "mixer/MixerBackends.h"
#include "mixer/MixerLayer.h"
#include "ui/desktop/SystemOpener.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <QFileInfo>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// This test's own executable is the program started: run as "lister FILE", or as "xdg-open
// ADDRESS" with $LIST naming the file, it writes its process id and then what each of its
// descriptors from 3 on refers to (its own directory stream and output file left out).
int listDescriptors(const char* out)
{
    const int file = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    DIR* dir = ::opendir("/proc/self/fd");
    if (file < 0 || !dir)
        return 1;
    ::dprintf(file, "%d\n", int(::getpid()));
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd <= 2 || fd == file || fd == ::dirfd(dir))
            continue;
        char target[4096] = {};
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::string(entry->d_name)).c_str(),
                                     target, sizeof target - 1);
        ::dprintf(file, "%d %s\n", fd, n > 0 ? target : "?");
    }
    ::closedir(dir);
    return ::close(file) == 0 ? 0 : 1;
}

} // namespace

class TestStartedPrograms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void inheritNothing_data();
    void inheritNothing();

private:
    std::unique_ptr<TestSoundServer> FServer;
    std::unique_ptr<TMixerLayer> FMixer;
    std::unique_ptr<QTemporaryDir> FDir;
    int FHeld = -1;
    QString FHeldPath;
};

void TestStartedPrograms::initTestCase()
{
    QString why;
    FServer = TestSoundServer::startForThisProcess(why);
    if (!FServer)
        QFAIL(qPrintable(why));
    // A live connection to the server, as the window holds one.
    FMixer = createSystemMixer();
    QVERIFY(FMixer->open(TMixerLayer::kDevice, [] {}));
    uint32_t volume = 0;
    const uint32_t line = FMixer->lineByComponentType(TMixerLayer::kComponentTypeDstSpeakers);
    QVERIFY(FMixer->getDetail(FMixer->controlByType(line, TMixerLayer::kControlTypeVolume),
                              volume));

    FDir = std::make_unique<QTemporaryDir>();
    FHeldPath = FDir->filePath(QStringLiteral("held-by-kelvaro"));
    FHeld = ::open(QFile::encodeName(FHeldPath).constData(), O_CREAT | O_RDWR, 0600);
    QVERIFY(FHeld >= 0);
    for (const char* name : {"lister", "xdg-open"})
        QVERIFY(QFile::link(QCoreApplication::applicationFilePath(),
                            FDir->filePath(QLatin1String(name))));
    qputenv("PATH", QFile::encodeName(FDir->path()) + ":/usr/bin:/bin");
}

void TestStartedPrograms::cleanupTestCase()
{
    if (FHeld >= 0)
        ::close(FHeld);
    if (FMixer)
        FMixer->close();
}

void TestStartedPrograms::inheritNothing_data()
{
    QTest::addColumn<bool>("throughOpenUrl");
    QTest::newRow("a program (Mixer...)") << false;
    QTest::newRow("a document (Help)") << true;
}

void TestStartedPrograms::inheritNothing()
{
    QFETCH(bool, throughOpenUrl);
    const QString listing = FDir->filePath(throughOpenUrl ? QStringLiteral("url.txt")
                                                          : QStringLiteral("program.txt"));
    TSystemOpener opener;
    if (throughOpenUrl) {
        qputenv("LIST", QFile::encodeName(listing));
        QVERIFY(opener.openUrl(QUrl::fromLocalFile(FDir->filePath(QStringLiteral("readme.txt")))));
    } else {
        qunsetenv("LIST");
        QVERIFY(opener.startDetached(opener.findProgram(QStringLiteral("lister")), {listing}));
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(listing) && QFileInfo(listing).size() > 0, 5000);
    QFile f(listing);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    const pid_t pid = lines.takeFirst().toInt();
    QTRY_VERIFY_WITH_TIMEOUT(pid <= 0 || ::kill(pid, 0) != 0, 5000);
    if (pid > 0 && ::kill(pid, 0) == 0)
        ::kill(pid, SIGKILL);

    // Nothing beyond standard input, output and error: not the server's socket, not its
    // shared memory, not the test's own file.
    QVERIFY2(lines.isEmpty(), qPrintable(lines.join(QLatin1String("; "))));
}

int main(int argc, char** argv)
{
    const std::string self = std::filesystem::path(argv[0]).filename();
    if (self == "lister" && argc == 2)
        return listDescriptors(argv[1]);
    if (self == "xdg-open" && std::getenv("LIST"))
        return listDescriptors(std::getenv("LIST"));
    QCoreApplication app(argc, argv);
    TestStartedPrograms test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startedprograms.moc"

// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/MainWindowFixture.h"

#include "mixer/MixerBackends.h"
#include "support/SinkLevels.h"
#include "app/Translations.h"
#include "ui/desktop/DesktopMixers.h"

#include <QApplication>
#include <QFile>
#include <QTest>

// Fills the window's services and hands them over whole: the mixer and the recording sound move
// into the window, while the opener goes in as a bare pointer.
std::unique_ptr<TfrmMain> createMainWindow(std::unique_ptr<TMixerLayer> mixer, TOpener& opener,
                                           std::shared_ptr<RecordingSound::Log> soundLog,
                                           const QString& settingsFile,
                                           const QString& documentFolder)
{
    TMainWindowServices services;
    services.mixer = std::move(mixer);
    services.sound = std::make_unique<RecordingSound>(std::move(soundLog));
    services.opener = &opener;
    // The desktop's own choice of mixer, asked of the test's opener.
    services.startMixer = [&opener] { return startDesktopMixer(opener); };
    // Captured by copy, unlike the opener, because settingsFile is a reference whose string may be
    // gone by the time the window asks for its path.
    services.settingsPath = [settingsFile] { return settingsFile; };
    services.documentFolder = documentFolder;
    return std::make_unique<TfrmMain>(std::move(services));
}

void MainWindowFixture::initTestCase()
{
    QApplication::setApplicationDisplayName(QStringLiteral("Kelvaro"));
    // The texts in the language of the test's environment, as the program loads them.
    Translations::install();
    // QFAIL returns from initTestCase, so the server is exported only once it has started.
    if (!FServer.start())
        QFAIL(qPrintable(FServer.errorString()));
    FServer.exportToThisProcess();
}

void MainWindowFixture::init()
{
    // Replacing the previous case's folder deletes it with its files, so no case sees another's
    // settings.
    FDir = std::make_unique<QTemporaryDir>();
    FSettingsFile = FDir->filePath(QStringLiteral("kelvaro.ini"));
    // "Mixer..." also looks through the installed desktop entries: none but the case's own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(FDir->filePath(QStringLiteral("data"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(FDir->filePath(QStringLiteral("data-dirs"))));
    FSound = std::make_shared<RecordingSound::Log>();
    // Reads the server at the moment of each play, so a test can tell the volume the sound played
    // at.
    FSound->probe = [this] { return serverVolume(); };
    FOpener = std::make_shared<RecordingOpener::Log>();
    FRecordingOpener = std::make_unique<RecordingOpener>(FOpener);
    // Cleared so a folder set by one case does not carry over; a case sets it before makeWindow.
    FDocumentFolder.clear();
    setServer(FStartLevel, false);
}

void MainWindowFixture::cleanup()
{
    // The window goes first because it holds a bare pointer to the opener.
    FWindow.reset();
    FRecordingOpener.reset();
}

std::unique_ptr<TfrmMain> MainWindowFixture::makeWindow(Showing showing)
{
    auto window = createMainWindow(createSystemMixer(), *FRecordingOpener, FSound, FSettingsFile,
                                   FDocumentFolder);
    if (showing != Showing::Hidden)
        window->show();
    // A window that never becomes active only produces a warning; it is still returned and the
    // case goes on.
    if (showing == Showing::Active && !QTest::qWaitForWindowActive(window.get()))
        qWarning("the main window did not become active");
    return window;
}

long MainWindowFixture::serverVolume() const
{
    return sinkVolume(FServer);
}

void MainWindowFixture::setServer(int level, bool muted)
{
    // On failure QVERIFY records it and returns from setServer alone; the caller carries on.
    QVERIFY(setSinkLevel(FServer, level, muted));
}

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/RecordingServices.h"
#include "support/TestServers.h"
#include "ui/maincode.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class TMixerLayer;

// A main window on the given mixer and opener, with a sound that records into soundLog, its
// settings file at settingsFile.
// The opener is not owned and must outlive the window, as the program's own does. An empty
// documentFolder is the current folder, as for a program started from its own folder.
std::unique_ptr<TfrmMain> createMainWindow(std::unique_ptr<TMixerLayer> mixer, TOpener& opener,
                                           std::shared_ptr<RecordingSound::Log> soundLog,
                                           const QString& settingsFile,
                                           const QString& documentFolder = {});

// What the main window's tests share: a private sound server for the whole run, and for each
// case a settings file of its own in a fresh folder, fresh recordings of the sound and the
// opener, and the server set to the level the test starts from. A test class derives from it;
// its init() and cleanup() run before and after each case.
class MainWindowFixture : public QObject
{
    Q_OBJECT

protected:
    // How makeWindow leaves the window: not shown, shown, or shown and waited for until active
    // (on the offscreen platform it becomes active at once).
    enum class Showing
    {
        Hidden,
        Shown,
        Active
    };

    explicit MainWindowFixture(int startLevel = 0) : FStartLevel(startLevel) {}

    // The window on the system's mixer (the test server), the recording services and
    // FSettingsFile.
    std::unique_ptr<TfrmMain> makeWindow(Showing showing = Showing::Active);

    // A control of FWindow by its object name; null without a window.
    template <class T> T* child(const char* name) const
    {
        return FWindow ? FWindow->findChild<T*>(QLatin1String(name)) : nullptr;
    }

    long serverVolume() const;
    void setServer(int level, bool muted = false);

    TestSoundServer FServer;
    std::unique_ptr<QTemporaryDir> FDir;
    QString FSettingsFile;
    // The sound's log probes the server's volume at each play.
    std::shared_ptr<RecordingSound::Log> FSound;
    std::shared_ptr<RecordingOpener::Log> FOpener;
    // The window's opener for the case, recording into FOpener; the About dialog shares it.
    std::unique_ptr<RecordingOpener> FRecordingOpener;
    // Where Help and F1 look, as for an installed program; empty for the current folder.
    QString FDocumentFolder;
    std::unique_ptr<TfrmMain> FWindow;

protected Q_SLOTS:
    virtual void initTestCase();
    virtual void init();
    virtual void cleanup();

private:
    const int FStartLevel;
};

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "mixer/MixerLayer.h"
#include "ui/MainLayout.h"
#include "ui/services/FeedbackSound.h"
#include "ui/services/Opener.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QDialog;
class QTimer;
class TKelvaroModel;

// What the main window works with; tests hand it their own.
struct TMainWindowServices
{
    std::unique_ptr<TMixerLayer> mixer;
    std::unique_ptr<TFeedbackSound> sound;
    // Not owned: the same opener serves the About dialog, and outlives both windows.
    TOpener* opener = nullptr;
    // "Mixer...": starts the desktop's own volume mixer; false when there is none.
    std::function<bool()> startMixer;
    // Full path of the settings file, derived anew for every use.
    std::function<QString()> settingsPath;
    // Where Help and F1 find readme.txt and manual.htm: the installed documentation folder
    // of an installed program; empty for the current folder, as for a program started from
    // its own folder.
    QString documentFolder;
};

// The main window: the volume slider, the number box and the Mute box kept equal to the
// speakers' mixer, the profile controls, and the version label with its menu. Its controls
// and their layout come from TMainLayout; this class holds their handlers.
//
// The components carry the object names used below, so tests and tools find them with
// findChild(). Every handler runs through ErrorDisplay::guard: an error shows the application's
// error box and the program carries on.
class TfrmMain : public QWidget, private TMainLayout
{
    Q_OBJECT

public:
    // The interval the polling timer runs at once the application has been deactivated.
    static constexpr int kPollIntervalMs = 100;

    explicit TfrmMain(TMainWindowServices services, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The About dialog that "About..." shows modally; the window does not own it.
    void setAboutDialog(QDialog* dialog);
    // Or what makes it at the first "About...": its fonts and image then stay off the way to
    // the window's first map. The same dialog serves every later showing.
    void setAboutDialogMaker(std::function<QDialog*()> make);

    // The application's help file, named at start; F1 in the version menu opens it.
    QString helpFile() const { return FHelpFile; }

    // The model the window shows and sends the user's actions to; the other ways in (the
    // session bus, the panel icon) share it. Owned by the window.
    TKelvaroModel& model() const { return *FModel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
    void VolBarChange();
    void FormCreate();
    void txtVolChange();
    void TimerTimer();
    void chkMuteClick();
    void AppDeactivate();
    void Button1Click();
    void cmbProfileSelect();
    void FormClose();
    void Button2Click();
    void lblVersionMouseEnter();
    void lblVersionMouseLeave();
    void lblVersionMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
    void PlayControl1Click();
    void Help1Click();
    void About1Click();

private:
    // The end of a user's adjustment of the slider: the final value is written once more, then
    // the feedback sound plays.
    void VolBarWndProc();

    void wireEvents();
    // The start-up steps that write the settings file, run once from the event loop, or
    // earlier by the first input event or a close.
    void finishStartup();
    // The timer's interval: 0 stops it, a new non-zero value (re)starts it, and setting the
    // value it already has changes nothing.
    void setTimerInterval(int ms);
    // Asks the desktop to open the application's help file (F1 while the version menu is open).
    void showHelpFile();
    // A document named relative to the documentation folder (see TMainWindowServices).
    void openDocument(const QString& name);

    template <class Handler> void run(Handler&& handler);

    // The model's state on the slider, the number box and the Mute box, written nowhere.
    void showModel();
    // What the model says was done from outside the window, in the profile box.
    void showRecalled(const QString& name);
    void showSaved(const QString& name);
    void showDeleted(const QString& name);
    // The name in the profile box, with its entry selected when the list has one, as a pick
    // from the list leaves it; fires nothing.
    void showName(const QString& name);

    // The ways in from outside the window go through the same controls and handlers.
    friend class TWindowRemote;

    TMainWindowServices FServices;

    TKelvaroModel* FModel = nullptr;
    QTimer* Timer = nullptr;
    // Set while the controls show the model's state, so that their handlers write nothing.
    bool FShowingModel = false;

    QDialog* FAbout = nullptr;
    std::function<QDialog*()> FMakeAbout;
    bool FStartupPending = false;
    QString FStartupSettingsFile;
    QString FHelpFile;
    // The application's state as last reported, to tell a deactivation from other changes.
    Qt::ApplicationState FAppState = Qt::ApplicationInactive;
};

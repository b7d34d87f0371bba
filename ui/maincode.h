#pragma once

#include "mixer/MixerLayer.h"
#include "ui/FeedbackSound.h"
#include "ui/Opener.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class TProfileBox;
class TVolumeControl;
class TVolumeSlider;

// What the main window works with; tests hand it their own.
struct TMainWindowServices
{
    std::unique_ptr<TMixerLayer> mixer;
    std::unique_ptr<TFeedbackSound> sound;
    std::unique_ptr<TOpener> opener;
    // Full path of the settings file, derived anew for every use.
    std::function<QString()> settingsPath;
};

// The main window: the volume slider, the number box and the Mute box kept equal to the
// speakers' mixer, the profile controls, and the version label with its menu.
//
// The components carry the object names used below, so tests and tools find them with
// findChild(). Every handler runs through ErrorDisplay::guard: an error shows the application's
// error box and the program carries on.
class TfrmMain : public QWidget
{
    Q_OBJECT

public:
    // The interval the polling timer runs at once the application has been deactivated.
    static constexpr int kPollIntervalMs = 100;

    explicit TfrmMain(TMainWindowServices services, QWidget* parent = nullptr);

    // Whether the settings file can keep a profile under this name as itself.
    static bool isStorableProfileName(const QString& name);
    ~TfrmMain() override;

    // The About dialog that "About..." shows modally; the window does not own it.
    void setAboutDialog(QDialog* dialog);

    TOpener& opener() const { return *FServices.opener; }
    // The application's help file, named at start; F1 in the version menu opens it.
    QString helpFile() const { return FHelpFile; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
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

    // The name Save, Delete and selection work on: the box's text without blanks at its ends.
    QString profileName() const;

    void createComponents();
    void wireEvents();
    // The timer's interval: 0 stops it, a new non-zero value (re)starts it, and setting the
    // value it already has changes nothing.
    void setTimerInterval(int ms);
    // Asks the desktop to open the application's help file (F1 while the version menu is open).
    void showHelpFile();
    // Enter, and the captions' letters typed alone on controls that take no text.
    bool dialogKey(QWidget* control, QKeyEvent* event);
    bool dialogChar(QWidget* control, QKeyEvent* event);

    template <class Handler> void run(Handler&& handler);

    TMainWindowServices FServices;

    TVolumeSlider* VolBar = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    TProfileBox* cmbProfile = nullptr;
    QPushButton* Button1 = nullptr;
    QCheckBox* chkMute = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* Label4 = nullptr;
    TVolumeControl* VC = nullptr;
    QLineEdit* txtVol = nullptr;
    QTimer* Timer = nullptr;
    QLabel* lblVersion = nullptr;
    QMenu* PM1 = nullptr;
    QAction* PlayControl1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Help1 = nullptr;
    QAction* About1 = nullptr;

    QDialog* FAbout = nullptr;
    QString FHelpFile;
    // The application's state as last reported, to tell a deactivation from other changes.
    Qt::ApplicationState FAppState = Qt::ApplicationInactive;
};

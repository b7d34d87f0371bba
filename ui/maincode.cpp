// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/maincode.h"

#include "app/KelvaroModel.h"
#include "settings/IntConversion.h"
#include "settings/ProfileStore.h"
#include "settings/WindowPosition.h"
#include "ui/AccessibleTree.h"
#include "ui/DialogKeys.h"
#include "ui/ErrorDisplay.h"
#include "ui/FixedWindowSize.h"
#include "ui/OutOfResources.h"
#include "ui/ProfileBox.h"
#include "ui/VolumeSlider.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

#include <stdexcept>
#include <utility>

namespace {

// The window manager frames the window only once it is shown: a title bar and borders of a
// common size stand in for its frame when the stored position is checked at start.
constexpr int kTitleBarHeight = 24;
constexpr int kFrameBorder = 4;

QList<QRect> availableScreenAreas()
{
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

// A native Wayland client is never told where its window is, so what Qt reports there is no
// position the user chose.
bool platformReportsWindowPosition()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

template <class Handler> void TfrmMain::run(Handler&& handler)
{
    ErrorDisplay::guard(std::forward<Handler>(handler), this);
}

TfrmMain::TfrmMain(TMainWindowServices services, QWidget* parent)
    : QWidget(parent), FServices(std::move(services))
{
    Q_ASSERT(FServices.mixer && FServices.opener && FServices.startMixer && FServices.settingsPath);
    setupUi(this);
    new TFixedWindowSize(this);

    // The model opens the mixer (its volume control component VC belongs to the window) and
    // reads the volume and mute.
    FModel = new TKelvaroModel(
        [this] { return std::move(FServices.mixer); }, FServices.settingsPath, this);
    FModel->open();

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(0); // not running

    wireEvents();
    run([this] { FormCreate(); });
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::wireEvents()
{
    // Each event reaches its handler through the guard.
    const auto handler = [this](void (TfrmMain::*method)()) {
        return [this, method] { run([this, method] { (this->*method)(); }); };
    };

    connect(VolBar, &QSlider::valueChanged, this, handler(&TfrmMain::VolBarChange));
    // What the other ways in and other programs change, the window shows.
    using Origin = TKelvaroModel::Origin;
    connect(FModel, &TKelvaroModel::stateChanged, this, [this](Origin origin) {
        if (origin != Origin::Window)
            run([this] { showModel(); });
    });
    connect(FModel, &TKelvaroModel::profileRecalled, this, [this](const QString& name, Origin o) {
        if (o != Origin::Window)
            run([&] { showRecalled(name); });
    });
    connect(FModel, &TKelvaroModel::profileSaved, this, [this](const QString& name, Origin o) {
        if (o != Origin::Window)
            run([&] { showSaved(name); });
    });
    connect(FModel, &TKelvaroModel::profileDeleted, this, [this](const QString& name, Origin o) {
        if (o != Origin::Window)
            run([&] { showDeleted(name); });
    });
    connect(txtVol, &QLineEdit::textChanged, this, handler(&TfrmMain::txtVolChange));
    connect(chkMute, &QCheckBox::toggled, this, handler(&TfrmMain::chkMuteClick));
    connect(Timer, &QTimer::timeout, this, handler(&TfrmMain::TimerTimer));
    connect(cmbProfile, &TProfileBox::Select, this, handler(&TfrmMain::cmbProfileSelect));
    connect(Button1, &QPushButton::clicked, this, handler(&TfrmMain::Button1Click));
    connect(Button2, &QPushButton::clicked, this, handler(&TfrmMain::Button2Click));
    connect(PlayControl1, &QAction::triggered, this, handler(&TfrmMain::PlayControl1Click));
    connect(Help1, &QAction::triggered, this, handler(&TfrmMain::Help1Click));
    connect(About1, &QAction::triggered, this, handler(&TfrmMain::About1Click));

    lblVersion->installEventFilter(this);
    PM1->installEventFilter(this);
    // The menu from the keyboard and from assistive technology (the label's accessible
    // action), under the label and with its first command active, as a context menu opened
    // from the keyboard is, so that a screen reader names it at once; the mouse opens it at the
    // pointer with none active.
    auto* openMenuAction = new QAction(QStringLiteral("Open the menu"), lblVersion);
    openMenuAction->setObjectName(QStringLiteral("openMenuAction"));
    connect(openMenuAction, &QAction::triggered, this, [this] {
        run([this] {
            PM1->popup(lblVersion->mapToGlobal(lblVersion->rect().bottomLeft()));
            for (QAction* item : PM1->actions()) {
                if (!item->isSeparator() && item->isEnabled() && item->isVisible()) {
                    PM1->setActiveAction(item);
                    break;
                }
            }
        });
    });
    AccessibleTree::setLabelAction(lblVersion, openMenuAction,
                                   AccessibleTree::LabelKind::MenuOpener);
    auto* openMenu = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
    openMenu->setObjectName(QStringLiteral("openMenuShortcut"));
    connect(openMenu, &QShortcut::activated, openMenuAction, &QAction::trigger);

    // Enter and the captions' letters, as in a dialog.
    auto* keys = new TDialogKeys(this, Button1);
    for (QWidget* control : {static_cast<QWidget*>(txtVol), static_cast<QWidget*>(chkMute),
                             static_cast<QWidget*>(VolBar), static_cast<QWidget*>(cmbProfile),
                             static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2)})
        keys->watch(control);
    if (QLineEdit* edit = cmbProfile->lineEdit())
        keys->watch(edit);
}

void TfrmMain::setAboutDialog(QDialog* dialog)
{
    FAbout = dialog;
    FMakeAbout = nullptr;
}

void TfrmMain::setAboutDialogMaker(std::function<QDialog*()> make)
{
    FAbout = nullptr;
    FMakeAbout = std::move(make);
}

// ---- events --------------------------------------------------------------------------------

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    // Watching the whole application only while the start-up write is pending: no input is
    // handled before it.
    if (FStartupPending && (event->isInputEvent() || event->type() == QEvent::InputMethod ||
                            event->type() == QEvent::Shortcut || event->type() == QEvent::Close))
        run([this] { finishStartup(); });

    if (watched == lblVersion) {
        switch (event->type()) {
        case QEvent::Enter:
            run([this] { lblVersionMouseEnter(); });
            break;
        case QEvent::Leave:
            run([this] { lblVersionMouseLeave(); });
            break;
        case QEvent::MouseButtonPress: {
            const auto* me = static_cast<QMouseEvent*>(event);
            const QPoint at = me->position().toPoint();
            run([&] { lblVersionMouseDown(me->button(), me->modifiers(), at.x(), at.y()); });
            return true;
        }
        default:
            break;
        }
        return false;
    }

    if (watched == PM1) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
                run([this] { showHelpFile(); });
                return true;
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            // Only the left button chooses an item; other buttons outside the menu still
            // close it.
            const auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() != Qt::LeftButton && PM1->rect().contains(me->position().toPoint()))
                return true;
            break;
        }
        default:
            break;
        }
        return false;
    }

    return QWidget::eventFilter(watched, event);
}

void TfrmMain::changeEvent(QEvent* event)
{
    // A new palette (the desktop's theme changed) decides anew what reads on the window.
    if (event->type() == QEvent::PaletteChange)
        setTextColor(lblVersion, versionLabelColor(palette(), lblVersion->underMouse()));
    QWidget::changeEvent(event);
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    run([this] { finishStartup(); });
    run([this] { FormClose(); });
    event->accept();
}

// ---- start-up ------------------------------------------------------------------------------

void TfrmMain::FormCreate()
{
    // 1. The slider reports the end of each adjustment to VolBarWndProc.
    connect(VolBar, &TVolumeSlider::endTrack, this, [this] { run([this] { VolBarWndProc(); }); });

    // 2. The application's help file.
    FHelpFile = QStringLiteral("manual.htm");

    // 3. Open the settings file and move the window to the stored position. The same file
    // serves the profile steps below.
    FStartupSettingsFile = FServices.settingsPath();
    const TWindowPosition windowPosition(FStartupSettingsFile);
    // A position whose title bar is on no screen (the monitor it was on is gone) is brought
    // back onto the nearest one; every other one is applied as it stands.
    move(reachablePosition(windowPosition.restore(),
                           size() + QSize(2 * kFrameBorder, kTitleBarHeight + kFrameBorder),
                           kTitleBarHeight, availableScreenAreas()));

    // 4. The mixer's volume on the slider; a change writes it back through VolBarChange. The
    // box shows the position also when the slider stays where it was.
    // The model has just read them, so nothing is written back.
    FShowingModel = true;
    VolBar->setValue(FModel->volume());
    const QString position = QString::number(VolBar->value());
    if (txtVol->text() != position)
        txtVol->setText(position);

    // 5. The mixer's mute state in the check box.
    chkMute->setChecked(FModel->muted());
    FShowingModel = false;

    // 6. Polling starts when the application is first deactivated.
    FAppState = QGuiApplication::applicationState();
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                const bool wasActive = FAppState == Qt::ApplicationActive;
                FAppState = state;
                if (wasActive && state != Qt::ApplicationActive)
                    run([this] { AppDeactivate(); });
            });

    // 7. and 8. wait for the event loop: the write's fsyncs are kept off the way to the first
    // map. Until then the file is untouched, so a crash loses nothing, and the first input
    // event or a close runs them before it is handled (see finishStartup).
    FStartupPending = true;
    qApp->installEventFilter(this);
    QMetaObject::invokeMethod(
        this, [this] { run([this] { finishStartup(); }); }, Qt::QueuedConnection);
}

void TfrmMain::finishStartup()
{
    if (!FStartupPending)
        return;
    // Cleared first: an error box shown below runs an event loop of its own.
    FStartupPending = false;
    qApp->removeEventFilter(this);

    // 7. Record the slider's position as the profile "Default". A refused write ends the
    // steps here, and the list stays empty.
    TProfileStore profiles(std::exchange(FStartupSettingsFile, QString()));
    FModel->recordProfile(QLatin1String(TProfileStore::kDefaultName), VolBar->value());

    // 8. Fill the profile list with the stored names, in file order; the box's text stays.
    const QStringList names = profiles.names();
    cmbProfile->clear();
    cmbProfile->addItems(names);

    // 9. The settings file object is released as the steps end.
}

// ---- volume and mute -----------------------------------------------------------------------

void TfrmMain::VolBarChange()
{
    // The box's text is set only when it differs, so the caret stays where the user typed.
    const QString text = QString::number(VolBar->value());
    if (txtVol->text() != text)
        txtVol->setText(text);
    if (FShowingModel)
        return;
    FModel->setVolume(VolBar->value(), TKelvaroModel::Origin::Window);
    // The output's limit stopped the write short: the slider and the box show the level set.
    if (FModel->volume() != VolBar->value())
        showModel();
}

void TfrmMain::txtVolChange()
{
    int value = 0;
    // A text that does not convert is ignored without a word.
    if (!TryStrToInt(txtVol->text(), value))
        return;
    VolBar->setValue(value); // clamped into the volume range by the slider
}

void TfrmMain::TimerTimer()
{
    FModel->refresh();
    showModel();
}

void TfrmMain::chkMuteClick()
{
    if (!FShowingModel)
        FModel->setMuted(chkMute->isChecked(), TKelvaroModel::Origin::Window);
}

void TfrmMain::showModel()
{
    const bool before = std::exchange(FShowingModel, true);
    // The box follows through the slider's change handler.
    VolBar->setValue(FModel->volume());
    chkMute->setChecked(FModel->muted());
    FShowingModel = before;
}

void TfrmMain::AppDeactivate()
{
    setTimerInterval(kPollIntervalMs);
}

void TfrmMain::VolBarWndProc()
{
    // The end of an adjustment passes through the change handler once more, then the sound
    // plays at the volume just written.
    VolBarChange();
    if (FServices.sound)
        FServices.sound->play();
}

void TfrmMain::setTimerInterval(int ms)
{
    if (Timer->interval() == ms)
        return;
    Timer->setInterval(ms);
    if (ms == 0) {
        Timer->stop();
        return;
    }
    // The interval is kept, so a refused timer stays off: later calls see nothing to change.
    Timer->start();
    // A timer the system refused has the id 0 (and still counts as active).
    if (Timer->timerId() <= 0)
        throw EOutOfResources::noTimer();
}

// ---- profiles ------------------------------------------------------------------------------

void TfrmMain::Button1Click()
{
    // A name the settings file cannot keep is refused before anything is written; the name
    // listed is the one stored.
    const QString name =
        FModel->saveProfile(cmbProfile->currentText(), TKelvaroModel::Origin::Window);
    // A name equal to a listed one but for letter case is that profile.
    if (cmbProfile->findExact(name) < 0)
        cmbProfile->addItem(name);
}

void TfrmMain::cmbProfileSelect()
{
    // A name with no stored level reads as 0; a level edited by hand is clamped by the slider.
    VolBar->setValue(FModel->selectProfile(cmbProfile->currentText()));
}

void TfrmMain::Button2Click()
{
    FModel->deleteProfile(cmbProfile->currentText(), TKelvaroModel::Origin::Window);
    // The entry goes by the selection, not by the text: after a Backspace none is removed.
    const int index = cmbProfile->itemIndex();
    if (index != -1)
        cmbProfile->removeItem(index);
}

void TfrmMain::showName(const QString& name)
{
    const int row = cmbProfile->findExact(name);
    if (row >= 0) {
        cmbProfile->setItemIndex(row);
    } else {
        cmbProfile->setItemIndex(-1);
        cmbProfile->setEditText(name);
    }
}

void TfrmMain::showRecalled(const QString& name)
{
    showName(name);
}

void TfrmMain::showSaved(const QString& name)
{
    showName(name);
    // A name equal to a listed one but for letter case is that profile.
    if (cmbProfile->findExact(name) < 0)
        cmbProfile->addItem(name);
}

void TfrmMain::showDeleted(const QString& name)
{
    // As the window's own Delete leaves the box: the name shown, then its entry removed.
    const int row = cmbProfile->findExact(name);
    showName(row >= 0 ? cmbProfile->itemText(row) : name);
    const int index = cmbProfile->itemIndex();
    if (index != -1)
        cmbProfile->removeItem(index);
}

// ---- window position -----------------------------------------------------------------------

void TfrmMain::FormClose()
{
    // The file keeps the position it had rather than one the platform made up.
    if (!platformReportsWindowPosition())
        return;
    TWindowPosition(FServices.settingsPath()).store(pos());
}

// ---- version label and its menu ------------------------------------------------------------

void TfrmMain::lblVersionMouseEnter()
{
    setTextColor(lblVersion, versionLabelColor(palette(), true));
}

void TfrmMain::lblVersionMouseLeave()
{
    setTextColor(lblVersion, versionLabelColor(palette(), false));
}

void TfrmMain::lblVersionMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X,
                                   int Y)
{
    Q_UNUSED(shift);
    if (button != Qt::LeftButton)
        return;
    PM1->popup(lblVersion->mapToGlobal(QPoint(X, Y)));
}

void TfrmMain::PlayControl1Click()
{
    FServices.startMixer();
}

void TfrmMain::Help1Click()
{
    openDocument(QStringLiteral("readme.txt"));
}

void TfrmMain::About1Click()
{
    if (!FAbout && FMakeAbout)
        FAbout = std::exchange(FMakeAbout, nullptr)();
    if (FAbout)
        FAbout->exec();
}

void TfrmMain::showHelpFile()
{
    if (!FHelpFile.isEmpty())
        openDocument(FHelpFile);
}

void TfrmMain::openDocument(const QString& name)
{
    // Relative to the current folder, not the program's, unless the program is installed.
    const QDir folder =
        FServices.documentFolder.isEmpty() ? QDir::current() : QDir(FServices.documentFolder);
    const QString path = folder.absoluteFilePath(name);
    // Nothing can open it (no xdg-open, and Qt's own services found no program): the user is
    // told, where before the command did nothing at all.
    if (!FServices.opener->openUrl(QUrl::fromLocalFile(path)))
        throw std::runtime_error(
            tr("Nothing on this system can open %1 (xdg-open, of the package xdg-utils, is "
               "missing)")
                .arg(path)
                .toStdString());
}

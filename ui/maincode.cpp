#include "ui/maincode.h"

#include "mixer/MixerLayer.h"
#include "mixer/NullMixer.h"
#include "mixer/VolumeControl.h"
#include "settings/IniFile.h"
#include "settings/IntConversion.h"
#include "ui/DesignFonts.h"
#include "ui/ErrorDisplay.h"
#include "ui/FeedbackSound.h"
#include "ui/Opener.h"
#include "ui/ProfileBox.h"
#include "ui/VolumeSlider.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

const QString kProfileSection = QStringLiteral("Profile");

// The light caption blue the version label shows while the pointer is elsewhere.
const QColor clGradientInactiveCaption(215, 228, 242);

QColor clBtnText()
{
    return QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QLabel* makeLabel(const QString& text, const char* name, QRect geometry, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QPushButton* makeButton(const QString& text, const char* name, QRect geometry, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    // Enter is handled by the window itself, the same for every control.
    button->setAutoDefault(false);
    return button;
}

// The designed sizes fit the designed faces. Where this system's face or style needs more room,
// the control grows to its contents, so that no caption or number is cut off: to the right, or
// to the left as far as the next control (rightLimit) makes necessary, and evenly up and down.
void growToFit(QWidget* control, QSize needed, int rightLimit)
{
    QRect r = control->geometry();
    if (needed.width() > r.width()) {
        r.setWidth(needed.width());
        if (r.x() + r.width() > rightLimit)
            r.moveLeft(std::max(0, rightLimit - r.width()));
    }
    if (needed.height() > r.height()) {
        const int extra = needed.height() - r.height();
        r.adjust(0, -(extra / 2), 0, extra - extra / 2);
    }
    control->setGeometry(r);
}

// The room a line edit needs for a text in its font: the text, the frame and QLineEdit's own
// horizontal margins (2 pixels each side) and the cursor.
QSize lineEditRoomFor(QLineEdit* edit, const QString& text)
{
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.rect = QRect(QPoint(0, 0), edit->size());
    opt.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit);
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
    const QMargins margins = edit->textMargins();
    const int room = contents.width() - margins.left() - margins.right() - 2 * 2 - 1;
    const int needed = edit->fontMetrics().horizontalAdvance(text);
    return {edit->width() + std::max(0, needed - room), edit->height()};
}

// The underlined letter of a caption ("&Save" gives S), or a null character.
QChar mnemonicOf(const QString& caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) != QLatin1Char('&'))
            continue;
        if (caption.at(i + 1) != QLatin1Char('&'))
            return caption.at(i + 1).toUpper();
        ++i;
    }
    return {};
}

bool isEnterKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

template <class Handler> void TfrmMain::run(Handler&& handler)
{
    ErrorDisplay::guard(std::forward<Handler>(handler), this);
}

TfrmMain::TfrmMain(TMainWindowServices services, QWidget* parent)
    : QWidget(parent), FServices(std::move(services))
{
    Q_ASSERT(FServices.opener && FServices.settingsPath);
    if (!FServices.mixer)
        FServices.mixer = std::make_unique<TNullMixer>();

    createComponents();
    wireEvents();
    run([this] { FormCreate(); });
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::createComponents()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Kelvaro"));
    // A fixed window with the system menu and the minimize box, no maximize box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(389, 109);
    setFont(DesignFonts::gothic(12));
    // The designed position; the stored one replaces it at start.
    move(240, 108);

    VolBar = new TVolumeSlider(this);
    VolBar->setObjectName(QStringLiteral("VolBar"));
    VolBar->setGeometry(8, 28, 373, 29);
    VolBar->setRange(0, 65535);
    VolBar->setSingleStep(1000);
    VolBar->setPageStep(3000);
    VolBar->setTickPosition(QSlider::TicksAbove);
    // Only the two end ticks are drawn.
    VolBar->setTickInterval(65535);

    Label1 = makeLabel(QStringLiteral("Min"), "Label1", {8, 60, 18, 12}, this);
    Label2 = makeLabel(QStringLiteral("Max"), "Label2", {356, 60, 21, 12}, this);
    Label3 = makeLabel(QStringLiteral("&Volume:"), "Label3", {8, 9, 40, 12}, this);

    cmbProfile = new TProfileBox(this);
    cmbProfile->setObjectName(QStringLiteral("cmbProfile"));
    cmbProfile->setGeometry(44, 80, 225, 20);

    Button1 = makeButton(QStringLiteral("&Save"), "Button1", {272, 80, 53, 21}, this);
    // The window's default button: drawn as such, and Enter clicks it (see dialogKey).
    Button1->setDefault(true);

    chkMute = new QCheckBox(QStringLiteral("&Mute"), this);
    chkMute->setObjectName(QStringLiteral("chkMute"));
    chkMute->setGeometry(336, 8, 45, 13);

    Button2 = makeButton(QStringLiteral("&Delete"), "Button2", {328, 80, 53, 21}, this);

    Label4 = makeLabel(QStringLiteral("&Profile:"), "Label4", {7, 84, 35, 12}, this);

    // Opens the mixer and reads the volume and mute.
    VC = new TVolumeControl(this, std::move(FServices.mixer));
    VC->setObjectName(QStringLiteral("VC"));

    txtVol = new QLineEdit(this);
    txtVol->setObjectName(QStringLiteral("txtVol"));
    txtVol->setGeometry(50, 3, 46, 24);
    txtVol->setFont(DesignFonts::gothic(16));
    txtVol->setMaxLength(5);
    txtVol->setText(QStringLiteral("65535"));
    txtVol->setAttribute(Qt::WA_InputMethodEnabled, false);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(0); // not running

    lblVersion =
        makeLabel(QStringLiteral("Kelvaro  ver.1.00"), "lblVersion", {116, 4, 190, 20}, this);
    QFont versionFont = DesignFonts::sansSerif(16);
    versionFont.setBold(true);
    versionFont.setItalic(true);
    lblVersion->setFont(versionFont);
    setTextColor(lblVersion, clGradientInactiveCaption);
    // The menu opens on a left press only, never as a context menu.
    lblVersion->setContextMenuPolicy(Qt::NoContextMenu);

    PM1 = new QMenu(this);
    PM1->setObjectName(QStringLiteral("PM1"));
    PlayControl1 = PM1->addAction(QStringLiteral("&Mixer..."));
    PlayControl1->setObjectName(QStringLiteral("PlayControl1"));
    N1 = PM1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Help1 = PM1->addAction(QStringLiteral("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    About1 = PM1->addAction(QStringLiteral("&About..."));
    About1->setObjectName(QStringLiteral("About1"));

    Label3->setBuddy(txtVol);
    Label4->setBuddy(cmbProfile);

    growToFit(txtVol, lineEditRoomFor(txtVol, QStringLiteral("65535")), lblVersion->x());
    growToFit(Label3, Label3->sizeHint(), txtVol->x());
    growToFit(Label4, Label4->sizeHint(), cmbProfile->x());
    growToFit(Label1, Label1->sizeHint(), Label2->x());
    growToFit(Label2, Label2->sizeHint(), width());
    growToFit(lblVersion, lblVersion->sizeHint(), chkMute->x());
    growToFit(chkMute, chkMute->sizeHint(), width());

    setTabOrder(txtVol, chkMute);
    setTabOrder(chkMute, VolBar);
    setTabOrder(VolBar, cmbProfile);
    setTabOrder(cmbProfile, Button1);
    setTabOrder(Button1, Button2);

    // The window starts with the focus on the slider.
    VolBar->setFocus(Qt::OtherFocusReason);
}

void TfrmMain::wireEvents()
{
    // Each event reaches its handler through the guard.
    const auto handler = [this](void (TfrmMain::*method)()) {
        return [this, method] { run([this, method] { (this->*method)(); }); };
    };

    connect(VolBar, &QSlider::valueChanged, this, handler(&TfrmMain::VolBarChange));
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
    for (QWidget* control : {static_cast<QWidget*>(txtVol), static_cast<QWidget*>(chkMute),
                             static_cast<QWidget*>(VolBar), static_cast<QWidget*>(cmbProfile),
                             static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2)})
        control->installEventFilter(this);
    if (QLineEdit* edit = cmbProfile->lineEdit())
        edit->installEventFilter(this);
}

void TfrmMain::setAboutDialog(QDialog* dialog)
{
    FAbout = dialog;
}

// ---- events --------------------------------------------------------------------------------

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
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

    if (event->type() == QEvent::KeyPress) {
        auto* control = qobject_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        if (control && (dialogKey(control, key) || dialogChar(control, key)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Enter clicks Save, or Delete while Delete has the focus; with Shift, Ctrl or Alt it does
// nothing. The open list of the profile box is a window of its own and keeps its Enter.
bool TfrmMain::dialogKey(QWidget* control, QKeyEvent* event)
{
    if (!isEnterKey(event->key()))
        return false;
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return true;
    QPushButton* target = control == Button2 ? Button2 : Button1;
    if (target->isEnabled())
        target->click();
    return true;
}

// On the controls that take no typed text, a caption's underlined letter typed alone does
// what Alt with the letter does: buttons and the check box are clicked, a label's buddy takes
// the focus.
bool TfrmMain::dialogChar(QWidget* control, QKeyEvent* event)
{
    if (control != VolBar && control != chkMute && control != Button1 && control != Button2)
        return false;
    if ((event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) != Qt::NoModifier)
        return false;
    const QString text = event->text();
    if (text.size() != 1 || !text.at(0).isLetterOrNumber())
        return false;
    const QChar typed = text.at(0).toUpper();

    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(Button1), static_cast<QAbstractButton*>(Button2),
          static_cast<QAbstractButton*>(chkMute)}) {
        if (mnemonicOf(button->text()) == typed && button->isEnabled()) {
            button->animateClick();
            return true;
        }
    }
    for (QLabel* label : {Label3, Label4}) {
        if (mnemonicOf(label->text()) == typed && label->buddy() && label->buddy()->isEnabled()) {
            label->buddy()->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
    }
    return false;
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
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

    // 3. Open the settings file and move the window to the stored position. The object serves
    // the profile steps below too and is released at the end.
    TIniFile ini(FServices.settingsPath());
    move(x(), ini.ReadInteger(QStringLiteral("Window"), QStringLiteral("Top"), 0));
    move(ini.ReadInteger(QStringLiteral("Window"), QStringLiteral("Left"), 0), y());

    // 4. The mixer's volume on the slider; a change writes it back through VolBarChange. The
    // box shows the position also when the slider stays where it was.
    VolBar->setValue(VC->Volume());
    const QString position = QString::number(VolBar->value());
    if (txtVol->text() != position)
        txtVol->setText(position);

    // 5. The mixer's mute state in the check box.
    chkMute->setChecked(VC->Mute());

    // 6. Polling starts when the application is first deactivated.
    FAppState = QGuiApplication::applicationState();
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                const bool wasActive = FAppState == Qt::ApplicationActive;
                FAppState = state;
                if (wasActive && state != Qt::ApplicationActive)
                    run([this] { AppDeactivate(); });
            });

    // 7. Record the slider's position as the profile "Default". A refused write ends the
    // steps here, and the list stays empty.
    ini.WriteInteger(kProfileSection, QStringLiteral("Default"), VolBar->value());

    // 8. Fill the profile list with the stored names, in file order; the box's text stays.
    QStringList names;
    ini.ReadSection(kProfileSection, names);
    cmbProfile->clear();
    cmbProfile->addItems(names);

    // 9. The settings file object is released as FormCreate returns.
}

// ---- volume and mute -----------------------------------------------------------------------

void TfrmMain::VolBarChange()
{
    // The box's text is set only when it differs, so the caret stays where the user typed.
    const QString text = QString::number(VolBar->value());
    if (txtVol->text() != text)
        txtVol->setText(text);
    VC->SetVolume(static_cast<uint16_t>(VolBar->value()));
}

void TfrmMain::txtVolChange()
{
    int value = 0;
    // A text that does not convert is ignored without a word.
    if (!TryStrToInt(txtVol->text(), value))
        return;
    VolBar->setValue(value); // clamped into 0..65535 by the slider
}

void TfrmMain::TimerTimer()
{
    VolBar->setValue(VC->Volume());
    chkMute->setChecked(VC->Mute());
}

void TfrmMain::chkMuteClick()
{
    VC->SetMute(chkMute->isChecked());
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
    if (ms == 0)
        Timer->stop();
    else
        Timer->start();
}

// ---- profiles ------------------------------------------------------------------------------

QString TfrmMain::profileName() const
{
    // The settings file keeps no blanks around a key's name, so neither does the profile: a
    // name saved with them would read back as another name.
    return cmbProfile->currentText().trimmed();
}

void TfrmMain::Button1Click()
{
    const QString name = profileName();
    // A name the settings file cannot hold as itself would come back as another key or value
    // and the profile would be lost: refuse it before anything is written.
    if (!isStorableProfileName(name))
        throw std::runtime_error(
            QStringLiteral("The profile name \"%1\" cannot be saved: a name may not contain \"=\" "
                           "or a line break, nor begin with \"[\" or \";\"")
                .arg(QString(name)
                         .replace(QLatin1Char('\n'), QLatin1Char(' '))
                         .replace(QLatin1Char('\r'), QLatin1Char(' ')))
                .toStdString());
    {
        TIniFile ini(FServices.settingsPath());
        ini.WriteInteger(kProfileSection, name, VolBar->value());
    }
    // A name equal to a listed one but for letter case is that profile.
    if (cmbProfile->findExact(name) < 0)
        cmbProfile->addItem(name);
}

bool TfrmMain::isStorableProfileName(const QString& name)
{
    if (name.startsWith(QLatin1Char('[')) || name.startsWith(QLatin1Char(';')))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('=') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
            c == QChar(0) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    return true;
}

void TfrmMain::cmbProfileSelect()
{
    TIniFile ini(FServices.settingsPath());
    // A name with no stored level reads as 0; a level edited by hand is clamped by the slider.
    VolBar->setValue(ini.ReadInteger(kProfileSection, profileName(), 0));
}

void TfrmMain::Button2Click()
{
    {
        TIniFile ini(FServices.settingsPath());
        ini.DeleteKey(kProfileSection, profileName());
    }
    // The entry goes by the selection, not by the text: after a Backspace none is removed.
    const int index = cmbProfile->itemIndex();
    if (index != -1)
        cmbProfile->removeItem(index);
}

// ---- window position -----------------------------------------------------------------------

void TfrmMain::FormClose()
{
    TIniFile ini(FServices.settingsPath());
    ini.WriteInteger(QStringLiteral("Window"), QStringLiteral("Top"), y());
    ini.WriteInteger(QStringLiteral("Window"), QStringLiteral("Left"), x());
}

// ---- version label and its menu ------------------------------------------------------------

void TfrmMain::lblVersionMouseEnter()
{
    setTextColor(lblVersion, clBtnText());
}

void TfrmMain::lblVersionMouseLeave()
{
    setTextColor(lblVersion, clGradientInactiveCaption);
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
    // The desktop's own volume mixer: the first one installed.
    struct Candidate
    {
        const char* program;
        QStringList arguments;
    };
    const Candidate candidates[] = {
        {"pavucontrol", {}},
        {"pwvucontrol", {}},
        {"pavucontrol-qt", {}},
        {"gnome-control-center", {QStringLiteral("sound")}},
    };
    for (const Candidate& candidate : candidates) {
        const QString path = opener().findProgram(QLatin1String(candidate.program));
        if (!path.isEmpty()) {
            opener().startDetached(path, candidate.arguments);
            return;
        }
    }
}

void TfrmMain::Help1Click()
{
    // Relative to the current directory, not the program's folder.
    opener().openUrl(
        QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("readme.txt"))));
}

void TfrmMain::About1Click()
{
    if (FAbout)
        FAbout->exec();
}

void TfrmMain::showHelpFile()
{
    if (!FHelpFile.isEmpty())
        opener().openUrl(QUrl::fromLocalFile(QDir::current().absoluteFilePath(FHelpFile)));
}

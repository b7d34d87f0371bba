// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/MainLayout.h"

#include "mixer/MixerLayer.h"

#include "ui/AccessibleTree.h"
#include "ui/DesignFonts.h"
#include "ui/ProfileBox.h"
#include "ui/ReadableColour.h"
#include "ui/VolumeSlider.h"
#include "ui/WholeCharacters.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>

#include <algorithm>

namespace {

QLabel* makeLabel(const QString& text, const char* name, QRect geometry, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// A push button whose keyboard focus always shows. Some styles (Fusion among them) draw a
// focused button as they draw the default button, so that the default Save looks the same
// with and without the focus, and with the focus on Delete both buttons look focused; or, the
// focus given otherwise than by a key, not at all. Where the style draws the focus so, the
// button adds a dotted rectangle in its text colour inside its bevel; where the style's focus
// shows (Windows' own dotted rectangle), nothing is added, and a button without the focus is
// drawn by the style alone.
class TFocusShowingButton final : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPushButton::paintEvent(event);
        if (!hasFocus())
            return;
        QStyleOptionButton focused;
        initStyleOption(&focused);
        QStyleOptionButton unfocused = focused;
        unfocused.state &= ~QStyle::State_HasFocus;
        QStyleOptionButton asDefault = unfocused;
        asDefault.features |= QStyleOptionButton::DefaultButton;
        const QImage shown = drawn(focused);
        if (shown != drawn(unfocused) && shown != drawn(asDefault))
            return;
        QPainter painter(this);
        QPen pen(palette().color(QPalette::ButtonText));
        pen.setStyle(Qt::DotLine);
        pen.setWidth(1);
        painter.setPen(pen);
        const QRect inside =
            style()->subElementRect(QStyle::SE_PushButtonFocusRect, &focused, this);
        painter.drawRect(inside.adjusted(0, 0, -1, -1));
    }

private:
    QImage drawn(const QStyleOptionButton& option) const
    {
        QImage image(size() * devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(devicePixelRatio());
        image.fill(Qt::transparent);
        QPainter painter(&image);
        style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
        return image;
    }
};

QPushButton* makeButton(const QString& text, const char* name, QRect geometry, QWidget* parent)
{
    QPushButton* button = new TFocusShowingButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    // Enter is handled by the window's dialog keys, the same for every control.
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
// horizontal margins (2 pixels each side) and the cursor, with the margins the style gives the
// edit (Adwaita's text margins, its frame inside the contents) as the edit will be drawn.
QSize lineEditRoomFor(QLineEdit* edit, const QString& text)
{
    // The style sets its margins as it polishes the edit, which would come only at the first
    // showing.
    edit->ensurePolished();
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

} // namespace

QColor TMainLayout::clGradientInactiveCaption()
{
    return {215, 228, 242};
}

QColor TMainLayout::clBtnText()
{
    return QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
}

QColor TMainLayout::versionLabelColor(const QPalette& palette, bool underPointer)
{
    return underPointer ? ReadableColour::readable(clBtnText(), palette, QPalette::WindowText)
                        : ReadableColour::readable(clGradientInactiveCaption(), palette,
                                                   QPalette::PlaceholderText);
}

void TMainLayout::setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

void TMainLayout::setupUi(QWidget* frmMain)
{
    // Before anything reports a change to assistive technology, which makes the window's
    // accessible interface.
    AccessibleTree::orderByTabChain(frmMain);
    frmMain->setObjectName(QStringLiteral("frmMain"));
    frmMain->setWindowTitle(tr("Kelvaro"));
    // A fixed window with the system menu and the minimize box, no maximize box.
    frmMain->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                            Qt::WindowCloseButtonHint);
    frmMain->setFixedSize(389, 109);
    frmMain->setFont(DesignFonts::gothic(12));
    // The designed position; the stored one replaces it at start.
    frmMain->move(240, 108);

    VolBar = new TVolumeSlider(frmMain);
    VolBar->setObjectName(QStringLiteral("VolBar"));
    VolBar->setGeometry(8, 28, 373, 29);
    VolBar->setRange(TMixerLayer::kVolumeMin, TMixerLayer::kVolumeMax);
    VolBar->setSingleStep(1000);
    VolBar->setPageStep(3000);
    VolBar->setTickPosition(QSlider::TicksAbove);
    // Only the two end ticks are drawn.
    VolBar->setTickInterval(TMixerLayer::kVolumeMax - TMixerLayer::kVolumeMin);

    Label1 = makeLabel(tr("Min"), "Label1", {8, 60, 18, 12}, frmMain);
    Label2 = makeLabel(tr("Max"), "Label2", {356, 60, 21, 12}, frmMain);
    Label3 = makeLabel(tr("&Volume:"), "Label3", {8, 9, 40, 12}, frmMain);

    cmbProfile = new TProfileBox(frmMain);
    cmbProfile->setObjectName(QStringLiteral("cmbProfile"));
    cmbProfile->setGeometry(44, 80, 225, 20);

    Button1 = makeButton(tr("&Save"), "Button1", {272, 80, 53, 21}, frmMain);
    // The window's default button: drawn as such, and Enter clicks it (TDialogKeys).
    Button1->setDefault(true);

    chkMute = new QCheckBox(tr("&Mute"), frmMain);
    chkMute->setObjectName(QStringLiteral("chkMute"));
    chkMute->setGeometry(336, 8, 45, 13);

    Button2 = makeButton(tr("&Delete"), "Button2", {328, 80, 53, 21}, frmMain);

    Label4 = makeLabel(tr("&Profile:"), "Label4", {7, 84, 35, 12}, frmMain);

    txtVol = new QLineEdit(frmMain);
    txtVol->setObjectName(QStringLiteral("txtVol"));
    txtVol->setGeometry(50, 3, 46, 24);
    txtVol->setFont(DesignFonts::gothic(16));
    txtVol->setMaxLength(5);
    txtVol->setText(QString::number(TMixerLayer::kVolumeMax));
    txtVol->setAttribute(Qt::WA_InputMethodEnabled, false);
    keepWholeCharacters(txtVol);
    AccessibleTree::answerTextQueries(txtVol);

    lblVersion = makeLabel(tr("Kelvaro  ver.1.00"), "lblVersion", {116, 4, 190, 20}, frmMain);
    QFont versionFont = DesignFonts::sansSerif(16);
    versionFont.setBold(true);
    versionFont.setItalic(true);
    lblVersion->setFont(versionFont);
    setTextColor(lblVersion, versionLabelColor(frmMain->palette(), false));
    // The menu opens on a left press only, never as a context menu.
    lblVersion->setContextMenuPolicy(Qt::NoContextMenu);

    PM1 = new QMenu(frmMain);
    PM1->setObjectName(QStringLiteral("PM1"));
    PlayControl1 = PM1->addAction(tr("&Mixer..."));
    PlayControl1->setObjectName(QStringLiteral("PlayControl1"));
    N1 = PM1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Help1 = PM1->addAction(tr("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    About1 = PM1->addAction(tr("&About..."));
    About1->setObjectName(QStringLiteral("About1"));

    Label3->setBuddy(txtVol);
    Label4->setBuddy(cmbProfile);

    // What assistive technology reads out; the slider's value and range come with it.
    VolBar->setAccessibleName(tr("Volume"));
    VolBar->setAccessibleDescription(
        tr("The speakers' master volume, %1 to %2", "accessible description")
            .arg(TMixerLayer::kVolumeMin)
            .arg(TMixerLayer::kVolumeMax));
    txtVol->setAccessibleName(tr("Volume level"));
    txtVol->setAccessibleDescription(
        tr("The volume as a number, %1 to %2", "accessible description")
            .arg(TMixerLayer::kVolumeMin)
            .arg(TMixerLayer::kVolumeMax));
    chkMute->setAccessibleName(tr("Mute"));
    chkMute->setAccessibleDescription(
        tr("Turns the speakers off and on", "accessible description"));
    cmbProfile->setAccessibleName(tr("Profile"));
    cmbProfile->setAccessibleDescription(
        tr("The name of a saved volume level; choosing one recalls its level",
           "accessible description"));
    Button1->setAccessibleName(tr("Save"));
    Button1->setAccessibleDescription(
        tr("Saves the current volume under the profile's name", "accessible description"));
    Button2->setAccessibleName(tr("Delete"));
    Button2->setAccessibleDescription(
        tr("Forgets the profile of that name", "accessible description"));
    lblVersion->setAccessibleName(tr("Kelvaro version 1.00"));
    lblVersion->setAccessibleDescription(
        tr("Opens the menu with Mixer, Help and About; Shift+F10 opens it too",
           "accessible description"));
    PM1->setAccessibleName(tr("Kelvaro menu"));

    growToFit(txtVol, lineEditRoomFor(txtVol, QString::number(TMixerLayer::kVolumeMax)),
              lblVersion->x());
    growToFit(Label3, Label3->sizeHint(), txtVol->x());
    growToFit(Label4, Label4->sizeHint(), cmbProfile->x());
    growToFit(Label1, Label1->sizeHint(), Label2->x());
    growToFit(Label2, Label2->sizeHint(), frmMain->width());
    growToFit(lblVersion, lblVersion->sizeHint(), chkMute->x());
    growToFit(chkMute, chkMute->sizeHint(), frmMain->width());

    QWidget::setTabOrder(txtVol, chkMute);
    QWidget::setTabOrder(chkMute, VolBar);
    QWidget::setTabOrder(VolBar, cmbProfile);
    QWidget::setTabOrder(cmbProfile, Button1);
    QWidget::setTabOrder(Button1, Button2);

    // The window starts with the focus on the slider.
    VolBar->setFocus(Qt::OtherFocusReason);
}

// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/about.h"

#include "res/version.h"
#include "ui/AccessibleTree.h"
#include "ui/AppIcon.h"
#include "ui/DesignFonts.h"
#include "ui/DialogKeys.h"
#include "ui/ReadableColour.h"
#include "ui/services/Opener.h"

#include <QAction>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStringList>

namespace {

// A label sized to its text, as the designed labels are: at its designed place and size, grown
// where this system's substitute font needs more room, so that no text is cut off.
void placeLabel(QLabel* label, const QString& text, const QRect& designed)
{
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(text);
    const QFontMetrics metrics(label->font());
    const QSize needed(metrics.horizontalAdvance(text), metrics.height());
    label->setGeometry(QRect(designed.topLeft(), designed.size().expandedTo(needed)));
}

// The link's colour, and its font with underline alone or no style at all.
void setLinkLook(QLabel* link, const QColor& color, bool underline)
{
    QPalette palette = link->palette();
    palette.setColor(QPalette::WindowText, color);
    link->setPalette(palette);
    QFont font = link->font();
    font.setBold(false);
    font.setItalic(false);
    font.setStrikeOut(false);
    font.setUnderline(underline);
    link->setFont(font);
}

} // namespace

TfrmAbout::TfrmAbout(TOpener& opener, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      Button1(new QPushButton(this)), Image1(new QLabel(this)), Label1(new QLabel(this)),
      Label2(new QLabel(this)), Label3(new QLabel(this)), lblHT(new QLabel(this)), FOpener(opener)
{
    // A title bar without minimise and maximise buttons. The close function stays: window
    // managers that honour a request for a bare title bar (GNOME's, KDE's, Xfce's) then also
    // refuse to close the window and swallow Alt+F4, so it could not be closed that way there.
    // They draw a close box instead, which does what Alt+F4 does. Where no window manager takes
    // Alt+F4, keyPressEvent does. Every way of closing ends in closeEvent, which hides the dialog.
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(tr("About"));
    setFont(DesignFonts::gothic(12));
    setFixedSize(302, 100);

    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setText(tr("&OK"));
    Button1->setGeometry(232, 12, 61, 21);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TfrmAbout::Button1Click);
    // Enter clicks OK; OK takes no typed characters, so its underlined letter alone clicks it.
    (new TDialogKeys(this, Button1))->watch(Button1);

    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(12, 12, 33, 33);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(kelvaroIcon().pixmap(QSize(32, 32), devicePixelRatioF()));
    Image1->setAccessibleName(QStringLiteral("Kelvaro icon"));

    Label1->setObjectName(QStringLiteral("Label1"));
    QFont titleFont = DesignFonts::sansSerif(19);
    titleFont.setBold(true);
    Label1->setFont(titleFont);
    placeLabel(Label1, tr("Kelvaro"), QRect(64, 8, 126, 24));

    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(DesignFonts::gothic(13));
    placeLabel(Label2,
               tr("Version %1.%2")
                   .arg(KELVARO_VERSION_MAJOR)
                   .arg(KELVARO_VERSION_MINOR, 2, 10, QLatin1Char('0')),
               QRect(64, 32, 71, 13));

    Label3->setObjectName(QStringLiteral("Label3"));
    placeLabel(Label3, tr("© 2026 Kelvaro team"), QRect(64, 56, 123, 12));

    // Until the pointer first enters it, the link looks like the other labels: the dialog's
    // font in the window-text colour, with the normal cursor.
    lblHT->setObjectName(QStringLiteral("lblHT"));
    placeLabel(lblHT, homePage().toString(), QRect(64, 80, 167, 12));
    lblHT->installEventFilter(this);
    // A link to assistive technology and the keyboard as well: Tab reaches it after OK, and
    // Space or Enter there opens the page, as its accessible press action does.
    auto* openHomePage = new QAction(QStringLiteral("Open the home page"), lblHT);
    openHomePage->setObjectName(QStringLiteral("openHomePage"));
    connect(openHomePage, &QAction::triggered, this, &TfrmAbout::lblHTClick);
    AccessibleTree::setLabelAction(lblHT, openHomePage, AccessibleTree::LabelKind::Link);

    // A screen reader opening the dialog reads its title and the focused OK; the name, version
    // and notice beside OK it would take for OK's labels, and not read. The dialog's
    // description says them.
    setAccessibleDescription(
        QStringList{Label1->text(), Label2->text(), Label3->text()}.join(QStringLiteral(", ")));

    Button1->setFocus();
}

QUrl TfrmAbout::homePage()
{
    return QUrl(QStringLiteral("https://kelvaro.org/"));
}

void TfrmAbout::Button1Click()
{
    // Ends the modal loop with the cancel result and hides the dialog.
    close();
}

void TfrmAbout::lblHTMouseEnter()
{
    // The designed blue and black where they read on the dialog, else the palette's link
    // colours (made readable where they are not).
    setLinkLook(lblHT, ReadableColour::readable(QColor(0, 0, 255), palette(), QPalette::Link),
                true);
    lblHT->setCursor(Qt::PointingHandCursor);
}

void TfrmAbout::lblHTMouseLeave()
{
    // The hand cursor stays set; it only shows while the pointer is over the link anyway.
    setLinkLook(lblHT, ReadableColour::readable(QColor(0, 0, 0), palette(), QPalette::LinkVisited),
                false);
}

void TfrmAbout::lblHTClick()
{
    // The browser opens the page; the dialog stays open. A failure to open it is not reported.
    FOpener.openUrl(homePage());
}

void TfrmAbout::setVisible(bool visible)
{
    if (visible && !isVisible())
        centreOverOwner();
    QDialog::setVisible(visible);
}

void TfrmAbout::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;

    // No button is a cancel button, so Esc does nothing (a dialog would otherwise reject).
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    // Alt+F4 reaches the dialog where the window manager does not take the key itself.
    if (event->key() == Qt::Key_F4 && modifiers == Qt::AltModifier) {
        event->accept();
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != lblHT)
        return QDialog::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::Enter:
        lblHTMouseEnter();
        break;
    case QEvent::Leave:
        lblHTMouseLeave();
        break;
    // The keyboard's focus shows as the pointer's does.
    case QEvent::FocusIn:
        lblHTMouseEnter();
        break;
    case QEvent::FocusOut:
        if (!lblHT->underMouse())
            lblHTMouseLeave();
        break;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool opens = key->key() == Qt::Key_Space || key->key() == Qt::Key_Return ||
                           key->key() == Qt::Key_Enter;
        if (opens && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (!key->isAutoRepeat())
                lblHTClick();
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            FlblHTPressed = true;
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && FlblHTPressed) {
            FlblHTPressed = false;
            // A click is a press and a release on the link; letting go elsewhere cancels it.
            // The second press of a double click arrives as a double-click event, which is no
            // press here, so a double click opens the page once.
            if (lblHT->rect().contains(mouse->position().toPoint()))
                lblHTClick();
            event->accept();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmAbout::centreOverOwner()
{
    // Every showing centres the dialog's outer frame over the owner's, kept on the owner's screen.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen* screen = owner ? owner->screen() : this->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QRect ownerFrame = owner ? owner->frameGeometry() : area;
    if (ownerFrame.isEmpty())
        return;

    // The window manager decorates the dialog only when it is first mapped; until then its own
    // frame is unknown and the owner's stands in for it.
    QSize decoration = frameGeometry().size() - geometry().size();
    if (decoration.isNull() && owner)
        decoration = owner->frameGeometry().size() - owner->geometry().size();
    const QSize outer = size() + decoration;

    QPoint topLeft(ownerFrame.x() + (ownerFrame.width() - outer.width()) / 2,
                   ownerFrame.y() + (ownerFrame.height() - outer.height()) / 2);
    if (!area.isEmpty()) {
        // Where it does not fit, the top-left corner (with the title bar) stays visible.
        topLeft.setX(qMax(area.left(), qMin(topLeft.x(), area.right() + 1 - outer.width())));
        topLeft.setY(qMax(area.top(), qMin(topLeft.y(), area.bottom() + 1 - outer.height())));
    }
    move(topLeft);
}

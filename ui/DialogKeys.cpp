// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/DialogKeys.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>

namespace {

// Whether the key is the caption's underlined letter ("&Save" gives S; "&&" is a plain "&").
bool isMnemonicOf(const QString& caption, int key)
{
    // An empty sequence means the caption has no underlined letter. A letter's key code is the
    // same with and without Shift, so "&Save" matches both s and S.
    const QKeySequence mnemonic = QKeySequence::mnemonic(caption);
    return !mnemonic.isEmpty() && mnemonic[0].key() == key;
}

} // namespace

// The window is the parent, so the keeper is deleted with the window.
TDialogKeys::TDialogKeys(QWidget* window, QPushButton* defaultButton)
    : QObject(window), FWindow(window), FDefaultButton(defaultButton)
{
}

void TDialogKeys::watch(QWidget* control)
{
    control->installEventFilter(this);
}

bool TDialogKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* control = qobject_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter is tried first; the letter test runs only for other keys, and false lets the key reach
    // the control.
    return control && (enter(control, key) || mnemonicAlone(control, key));
}

bool TDialogKeys::enter(QWidget* control, QKeyEvent* event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // Enter with Shift, Ctrl or Alt is swallowed, so neither a button nor the control sees it.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return true;
    auto* focusedButton = qobject_cast<QPushButton*>(control);
    // With the focus on Delete, Enter clicks Delete; on any other control it clicks the default
    // button.
    QPushButton* target = focusedButton ? focusedButton : FDefaultButton;
    if (target && target->isEnabled())
        target->click();
    // Enter is consumed even when no enabled target exists.
    return true;
}

bool TDialogKeys::mnemonicAlone(QWidget* control, QKeyEvent* event)
{
    // Controls that take typed text, such as line edits, are excluded so that letters typed into
    // them stay text.
    if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QAbstractSlider*>(control))
        return false;
    // Shift is allowed; with Ctrl or Alt the key is left to Qt.
    if ((event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) != Qt::NoModifier)
        return false;
    const QString text = event->text();
    if (text.size() != 1 || !text.at(0).isLetterOrNumber())
        return false;

    // Buttons are searched before labels, and the first enabled, visible match in findChildren
    // order wins.
    for (QAbstractButton* button : FWindow->findChildren<QAbstractButton*>()) {
        if (isMnemonicOf(button->text(), event->key()) && button->isEnabled() &&
            button->isVisible()) {
            button->animateClick();
            return true;
        }
    }
    for (QLabel* label : FWindow->findChildren<QLabel*>()) {
        QWidget* buddy = label->buddy();
        // A label matches only when its buddy is enabled.
        if (buddy && buddy->isEnabled() && isMnemonicOf(label->text(), event->key())) {
            buddy->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
    }
    return false;
}

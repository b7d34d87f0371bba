// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

class QKeyEvent;
class QPushButton;
class QWidget;

// The keys of a dialog-like window, for the controls it watches:
//  - Enter (also the keypad's) clicks the focused button, or else the window's default
//    button; with Shift, Ctrl or Alt it does nothing;
//  - on a control that takes no typed text (a button, a check box, a slider), a caption's
//    underlined letter typed alone does what Alt with the letter does: the button or check box
//    is clicked, a label's buddy takes the focus.
// Alt with the letter itself is Qt's own mnemonic handling.
class TDialogKeys : public QObject
{
    Q_OBJECT

public:
    TDialogKeys(QWidget* window, QPushButton* defaultButton);

    // Handles the keys above for this control.
    void watch(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool enter(QWidget* control, QKeyEvent* event);
    bool mnemonicAlone(QWidget* control, QKeyEvent* event);

    QWidget* FWindow;
    QPushButton* FDefaultButton;
};

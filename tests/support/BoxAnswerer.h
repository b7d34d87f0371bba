// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

// Answers the next modal message box from inside its own event loop: notes what it showed and
// presses OK. Should no box come, nothing is pressed and seen stays false.
class BoxAnswerer : public QObject
{
public:
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> buttons;

    BoxAnswerer()
    {
        FTimer.setInterval(20);
        connect(&FTimer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen = true;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            for (QAbstractButton* b : box->buttons())
                buttons << box->standardButton(b);
            FTimer.stop();
            box->button(QMessageBox::Ok)->click();
        });
        FTimer.start();
    }

private:
    QTimer FTimer;
};

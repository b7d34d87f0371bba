// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDialog>
#include <QUrl>

class TOpener;
class QLabel;
class QPushButton;

// The About dialog: the program's icon, name, version, copyright notice and a link to the home
// page. It is made hidden when first asked for and shown modally from the version label's menu;
// closing it hides it, so the same object serves every showing until the program ends.
class TfrmAbout : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmAbout(TOpener& opener, QWidget* parent = nullptr);

    // The address lblHT shows and opens.
    static QUrl homePage();

    // The dialog's controls, named as their object names.
    QPushButton* Button1;
    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* lblHT;

public Q_SLOTS:
    void Button1Click();
    void lblHTMouseEnter();
    void lblHTMouseLeave();
    void lblHTClick();

public:
    void setVisible(bool visible) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void centreOverOwner();

    TOpener& FOpener;
    bool FlblHTPressed = false; // a left press on lblHT that its release may turn into a click
};

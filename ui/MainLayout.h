// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QPalette>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QWidget;
class TProfileBox;
class TVolumeSlider;

// The main window's controls at their designed places, sizes, fonts, colours and tab order:
// what a Designer form's generated class would be. The window derives from it, so the
// controls are the window's own fields, under their designed names.
class TMainLayout
{
    Q_DECLARE_TR_FUNCTIONS(TMainLayout)

public:
    // The light caption blue the version label shows while the pointer is elsewhere.
    static QColor clGradientInactiveCaption();
    // The palette's button text colour, which the version label shows under the pointer.
    static QColor clBtnText();
    // The version label's colour in this palette: the designed one (clBtnText under the
    // pointer, clGradientInactiveCaption elsewhere) where it reads on the window, otherwise
    // the palette's own text, or its subdued text for the label at rest.
    static QColor versionLabelColor(const QPalette& palette, bool underPointer);
    static void setTextColor(QLabel* label, const QColor& color);

protected:
    // Creates the controls as children of the window and lays them out.
    void setupUi(QWidget* frmMain);

    TVolumeSlider* VolBar = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    TProfileBox* cmbProfile = nullptr;
    QPushButton* Button1 = nullptr;
    QCheckBox* chkMute = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* txtVol = nullptr;
    QLabel* lblVersion = nullptr;
    QMenu* PM1 = nullptr;
    QAction* PlayControl1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Help1 = nullptr;
    QAction* About1 = nullptr;
};

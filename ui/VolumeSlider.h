// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QSet>
#include <QSlider>
#include <QTimer>

// The volume slider. Besides QSlider's valueChanged for every step, it reports the end of each
// adjustment the user makes, so that the window can write the final value once more and play
// the feedback sound exactly once:
//  - the mouse button is released after a press on the slider (drag, click in the groove);
//  - a key that moves the slider (arrows, Page Up/Down, Home/End) is released; the releases of
//    the keyboard's auto-repeat do not count;
//  - a burst of wheel steps is followed by a short quiet pause.
class TVolumeSlider : public QSlider
{
    Q_OBJECT

public:
    // Quiet time after the last wheel step that ends a burst of them.
    static constexpr int kWheelQuietMs = 250;

    explicit TVolumeSlider(QWidget* parent = nullptr);

Q_SIGNALS:
    void endTrack();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // The style draws the groove and the handle; the tick marks are drawn here, in a colour
    // that stands out from the window (the style's own, a shade of the window, may not).
    void paintEvent(QPaintEvent* event) override;

private:
    static bool movesSlider(int key);

    bool FMouseTracking = false;
    QSet<int> FKeysDown;
    QTimer FWheelQuiet;
};

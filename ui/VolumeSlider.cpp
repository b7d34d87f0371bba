// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/VolumeSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

TVolumeSlider::TVolumeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    FWheelQuiet.setSingleShot(true);
    FWheelQuiet.setInterval(kWheelQuietMs);
    connect(&FWheelQuiet, &QTimer::timeout, this, &TVolumeSlider::endTrack);
}

bool TVolumeSlider::movesSlider(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

void TVolumeSlider::mousePressEvent(QMouseEvent* event)
{
    QSlider::mousePressEvent(event);
    // QSlider takes the presses it acts on (groove, handle) and ignores the rest.
    if (event->isAccepted())
        FMouseTracking = true;
}

void TVolumeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    if (FMouseTracking && event->buttons() == Qt::NoButton) {
        FMouseTracking = false;
        Q_EMIT endTrack();
    }
}

void TVolumeSlider::keyPressEvent(QKeyEvent* event)
{
    QSlider::keyPressEvent(event);
    if (event->isAccepted() && movesSlider(event->key()))
        FKeysDown.insert(event->key());
}

void TVolumeSlider::keyReleaseEvent(QKeyEvent* event)
{
    QSlider::keyReleaseEvent(event);
    if (event->isAutoRepeat())
        return;
    if (FKeysDown.remove(event->key()))
        Q_EMIT endTrack();
}

void TVolumeSlider::wheelEvent(QWheelEvent* event)
{
    const int before = value();
    QSlider::wheelEvent(event);
    if (value() != before || FWheelQuiet.isActive())
        FWheelQuiet.start();
}

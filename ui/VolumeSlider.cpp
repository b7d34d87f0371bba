// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/VolumeSlider.h"

#include "ui/ReadableColour.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <algorithm>
#include <optional>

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
    // QSlider acts only on presses on the thin groove or the thumb. Anywhere else in the slider
    // counts as the channel, as in a trackbar: the press goes to the groove at the same place
    // along it, so that it pages toward the press (or takes the thumb in its column).
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QPoint at = event->position().toPoint();
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    std::optional<QMouseEvent> onGroove;
    if (groove.isValid() &&
        style()->hitTestComplexControl(QStyle::CC_Slider, &option, at, this) == QStyle::SC_None) {
        const QPointF shift(std::clamp(at.x(), groove.left(), groove.right()) - at.x(),
                            std::clamp(at.y(), groove.top(), groove.bottom()) - at.y());
        onGroove.emplace(event->type(), event->position() + shift, event->scenePosition() + shift,
                         event->globalPosition() + shift, event->button(), event->buttons(),
                         event->modifiers(), event->pointingDevice());
    }
    QMouseEvent* press = onGroove ? &*onGroove : event;
    QSlider::mousePressEvent(press);
    event->setAccepted(press->isAccepted());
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

void TVolumeSlider::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &painter, this);
    if (tickPosition() == NoTicks)
        return;

    // Where and how long Fusion draws them: one at each end and at each interval between,
    // the end ones a pixel longer, from the edge towards the groove.
    const QPalette& colours = palette();
    painter.setPen(ReadableColour::readable(colours.color(QPalette::Window).darker(140), colours,
                                            QPalette::PlaceholderText,
                                            ReadableColour::kGraphicsContrast));
    const bool horizontal = orientation() == Qt::Horizontal;
    const int length = style()->pixelMetric(QStyle::PM_SliderLength, &opt, this);
    const int tickSize = style()->pixelMetric(QStyle::PM_SliderTickmarkOffset, &opt, this);
    const int span = (horizontal ? width() : height()) - length;
    const int extent = horizontal ? height() : width();
    const int interval = tickInterval() > 0 ? tickInterval() : std::max(1, pageStep());
    for (qint64 v = minimum(); v <= maximum() + qint64(interval) - 1; v += interval) {
        const int at = int(std::min<qint64>(v, maximum()));
        const int pos =
            QStyle::sliderPositionFromValue(minimum(), maximum(), at, span, opt.upsideDown) +
            length / 2;
        const int extra = at == minimum() || at == maximum() ? 1 : 2;
        auto line = [&](int from, int to) {
            if (horizontal)
                painter.drawLine(pos, from, pos, to);
            else
                painter.drawLine(from, pos, to, pos);
        };
        if (tickPosition() & TicksAbove)
            line(extra, tickSize);
        if (tickPosition() & TicksBelow)
            line(extent - extra, extent - tickSize);
        if (at == maximum())
            break;
    }
}

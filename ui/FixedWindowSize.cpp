// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/FixedWindowSize.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace {

constexpr Qt::WindowStates kLarge = Qt::WindowMaximized | Qt::WindowFullScreen;

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

TFixedWindowSize::TFixedWindowSize(QWidget* window)
    : QObject(window), FWindow(window), FSize(window->size())
{
    window->installEventFilter(this);
}

bool TFixedWindowSize::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FWindow) {
        // The native window exists only once the window is shown; FWatching connects the signal at
        // the first Show only, not again on each later showing.
        if (event->type() == QEvent::Show && !FWatching && FWindow->windowHandle()) {
            // Directly: the request is still in Qt's hands while the signal runs.
            connect(FWindow->windowHandle(), &QWindow::windowStateChanged, this,
                    &TFixedWindowSize::stateRequested, Qt::DirectConnection);
            FWatching = true;
        } else if (event->type() == QEvent::WindowStateChange) {
            stateApplied();
        }
    }
    return QObject::eventFilter(watched, event);
}

void TFixedWindowSize::stateRequested(Qt::WindowState state)
{
    // Only a maximize or full-screen request, only the first one until the size comes back, and
    // only on Wayland lifts the limits.
    if (!kLarge.testFlag(state) || FReleased || !onWayland())
        return;
    FReleased = true;
    FWindow->setMinimumSize(0, 0);
    FWindow->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void TFixedWindowSize::stateApplied()
{
    const Qt::WindowStates states = FWindow->windowState();
    if (states & kLarge) {
        // Only the large flags are cleared, so minimized or active stay as they are; the state
        // change this causes comes back here and restores the size.
        FWindow->setWindowState(states & ~kLarge);
    } else if (FReleased) {
        FReleased = false;
        // FSize is the size the window had when the keeper was made.
        FWindow->setFixedSize(FSize);
    }
}

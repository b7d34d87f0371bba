// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QSize>

class QWidget;

// Keeps a fixed-size window at its size when the platform maximizes it anyway. The window's
// smallest and largest size are one, which tells the window manager or compositor that it
// cannot be maximized; yet Qt's own Wayland title bar always offers maximize, and a compositor
// (weston among them) then configures the window maximized and ends the program with a
// protocol error when its next frame is not the configured size. On Wayland the size limits
// are therefore lifted at the moment of such a request, before it leaves, so that the one
// maximized frame fits; once the window is maximized it asks to be normal again, and once it
// is normal its fixed size comes back. Elsewhere a maximized window is simply made normal.
class TFixedWindowSize : public QObject
{
    Q_OBJECT

public:
    // window has its fixed size already; it owns the keeper.
    explicit TFixedWindowSize(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stateRequested(Qt::WindowState state);
    void stateApplied();

    QWidget* FWindow;
    const QSize FSize;
    bool FWatching = false;
    bool FReleased = false;
};

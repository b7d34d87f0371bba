// SPDX-License-Identifier: GPL-3.0-or-later
// The program itself, driven from inside as a click on the title bar's maximize button would
// drive it: once the main window is up, it asks for the maximized state through its window (as
// Qt's own Wayland decoration does), then repaints, opens and closes the version menu, prints the
// window's size limits and state, and closes the main window. A compositor that finds the
// program's surfaces at odds with what it configured ends it with a protocol error instead.

#include "app/kelvaro.h"
#include "ui/module/WindowStart.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

constexpr int kStepMs = 400;

QWidget* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == u"frmMain" && w->isVisible())
            return w;
    return nullptr;
}

void report(const char* what, QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    std::printf("%s min=%dx%d max=%dx%d maximized=%d\n", what, handle->minimumWidth(),
                handle->minimumHeight(), handle->maximumWidth(), handle->maximumHeight(),
                int(window->isMaximized()));
    std::fflush(stdout);
}

void drive()
{
    QWidget* window = mainWindow();
    if (!window) {
        QTimer::singleShot(kStepMs, drive);
        return;
    }
    report("shown", window);
    window->windowHandle()->setWindowStates(Qt::WindowMaximized);
    QTimer::singleShot(kStepMs, window, [window] {
        // A repaint, as the pointer's moving over the version label makes one.
        window->repaint();
        auto* menu = window->findChild<QMenu*>(QStringLiteral("PM1"));
        menu->popup(window->mapToGlobal(QPoint(20, 90)));
        QTimer::singleShot(kStepMs, window, [window, menu] {
            menu->hide();
            QTimer::singleShot(kStepMs, window, [window] {
                report("after", window);
                window->close();
            });
        });
    });
}

void scheduleDriving()
{
    QTimer::singleShot(kStepMs, drive);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(scheduleDriving)

int main(int argc, char** argv)
{
    // The window's start linked in, so that the driving above runs in the same program.
    return kelvaroMain(argc, argv, [](int c, char** v, bool tray) { return startWindow(c, v, tray); });
}

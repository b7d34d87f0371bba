// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/DisplayMain.h"

#include "support/TestDisplay.h"

#include <QApplication>
#include <QTest>

#include <cstdio>

int execOnTestDisplay(int argc, char** argv,
                      const std::function<std::unique_ptr<QObject>(TestDisplay&)>& makeTest)
{
    // Checked before anything starts, and a missing tool returns 1, the same result as a display
    // that will not start.
    if (!TestDisplay::available(false)) {
        std::fprintf(stderr, "Xvfb, xdotool or xwininfo is missing\n");
        return 1;
    }
    TestDisplay display;
    if (!display.start(false)) {
        std::fprintf(stderr, "no X display: %s\n", qPrintable(display.errorString()));
        return 1;
    }
    // Set before QApplication is made, because Qt picks its platform and display when the
    // application starts; with WAYLAND_DISPLAY removed, programs started from this process inherit
    // only the test display.
    qputenv("DISPLAY", display.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    // The application and the test end before the display they are on.
    QApplication app(argc, argv);
    const std::unique_ptr<QObject> test = makeTest(display);
    return QTest::qExec(test.get(), argc, argv);
}

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

#include <functional>
#include <memory>

class TestDisplay;

// The main function of a widget test that needs a real window system: starts an Xvfb display of
// its own, points Qt at it (X11), makes the application and runs the test object that makeTest
// makes for that display. What QTest::qExec returns; 1 when there is no display.
int execOnTestDisplay(int argc, char** argv,
                      const std::function<std::unique_ptr<QObject>(TestDisplay&)>& makeTest);

// SPDX-License-Identifier: GPL-3.0-or-later
// Polling: the window follows changes made by other programs once the application has been
// deactivated for the first time, never before. Deactivation is what the window system
// reports when the focus goes elsewhere, so this test runs on X11 (an Xvfb display of its own)
// and moves the focus to the root window.

#include "support/DisplayMain.h"
#include "support/MainWindowFixture.h"
#include "support/SinkLevels.h"
#include "support/TestDisplay.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <memory>

class TestPolling : public MainWindowFixture
{
    Q_OBJECT

public:
    explicit TestPolling(TestDisplay& display) : MainWindowFixture(10000), FDisplay(display) {}

private Q_SLOTS:
    void init() override;
    void noPollBeforeFirstDeactivation();
    void followsOtherProgramsAfterDeactivation();
    void unmutingElsewhereUnchecksAndWritesNothingNew();
    void laterActivationsChangeNothing();

private:
    bool activate(QWidget* window);
    bool deactivate();

    TestDisplay& FDisplay;
};

// Every case starts with the window shown and activated from outside (see activate).
void TestPolling::init()
{
    MainWindowFixture::init();
    FWindow = makeWindow(Showing::Shown);
    QVERIFY(activate(FWindow.get()));
}

// The focus comes to the window from outside, as when the user clicks it. (Qt's own request
// would carry an X timestamp older than the last focus change and be ignored.)
bool TestPolling::activate(QWidget* window)
{
    if (!QTest::qWaitForWindowExposed(window, 5000))
        return false;
    if (FDisplay
            .run(QStringLiteral("xdotool"),
                 {QStringLiteral("windowfocus"), QString::number(window->winId())})
            .isNull())
        return false;
    return QTest::qWaitForWindowActive(window, 5000) &&
           QTest::qWaitFor(
               [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, 5000);
}

// The focus goes to the root window, as when the user switches to another program.
bool TestPolling::deactivate()
{
    const QString root = FDisplay.rootWindow();
    if (root.isEmpty() ||
        FDisplay.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), root}).isNull())
        return false;
    return QTest::qWaitFor(
        [] { return QGuiApplication::applicationState() == Qt::ApplicationInactive; }, 5000);
}

void TestPolling::noPollBeforeFirstDeactivation()
{
    auto* timer = child<QTimer>("Timer");
    QCOMPARE(child<QSlider>("VolBar")->value(), 10000);
    setServer(20000, true);
    // Several poll periods pass; nothing is shown.
    QTest::qWait(TfrmMain::kPollIntervalMs * 5);
    QCOMPARE(child<QSlider>("VolBar")->value(), 10000);
    QCOMPARE(child<QLineEdit>("txtVol")->text(), QStringLiteral("10000"));
    QVERIFY(!child<QCheckBox>("chkMute")->isChecked());
    QCOMPARE(timer->interval(), 0);
    QVERIFY(!timer->isActive());
    // Nor was anything written back.
    QCOMPARE(serverVolume(), pulseLevel(20000));
    QVERIFY(FServer.sinkMuted());
}

void TestPolling::followsOtherProgramsAfterDeactivation()
{
    auto* timer = child<QTimer>("Timer");
    QVERIFY(deactivate());
    QTRY_VERIFY_WITH_TIMEOUT(timer->isActive(), 2000);
    QCOMPARE(timer->interval(), TfrmMain::kPollIntervalMs);

    setServer(43210, true);
    QTRY_COMPARE_WITH_TIMEOUT(child<QSlider>("VolBar")->value(), 43210, 3000);
    QCOMPARE(child<QLineEdit>("txtVol")->text(), QStringLiteral("43210"));
    QTRY_VERIFY_WITH_TIMEOUT(child<QCheckBox>("chkMute")->isChecked(), 3000);
    // What was written back is what the other program set.
    QCOMPARE(serverVolume(), pulseLevel(43210));
    QVERIFY(FServer.sinkMuted());
}

void TestPolling::unmutingElsewhereUnchecksAndWritesNothingNew()
{
    setServer(10000, true);
    QVERIFY(deactivate());
    QTRY_VERIFY_WITH_TIMEOUT(child<QCheckBox>("chkMute")->isChecked(), 3000);
    setServer(10000, false);
    QTRY_VERIFY_WITH_TIMEOUT(!child<QCheckBox>("chkMute")->isChecked(), 3000);
    QTest::qWait(TfrmMain::kPollIntervalMs * 3);
    QVERIFY(!FServer.sinkMuted());
    QCOMPARE(serverVolume(), pulseLevel(10000));
}

void TestPolling::laterActivationsChangeNothing()
{
    auto* timer = child<QTimer>("Timer");
    QVERIFY(deactivate());
    QTRY_VERIFY_WITH_TIMEOUT(timer->isActive(), 2000);
    // Back in the window: polling goes on, also while it is active.
    QVERIFY(activate(FWindow.get()));
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), TfrmMain::kPollIntervalMs);
    setServer(30000, false);
    QTRY_COMPARE_WITH_TIMEOUT(child<QSlider>("VolBar")->value(), 30000, 3000);
    QVERIFY(deactivate());
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), TfrmMain::kPollIntervalMs);
}

int main(int argc, char** argv)
{
    return execOnTestDisplay(
        argc, argv, [](TestDisplay& display) { return std::make_unique<TestPolling>(display); });
}

#include "tst_polling.moc"

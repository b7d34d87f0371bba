// SPDX-License-Identifier: GPL-3.0-or-later
// The panel icon where no StatusNotifierWatcher runs: QSystemTrayIcon's XEmbed icon in a real X
// tray (trayer) on an Xvfb display of its own, clicked and turned with xdotool as a user would.

#include "support/DisplayMain.h"
#include "support/PopupMenu.h"
#include "support/RecordingRemote.h"
#include "support/TestDisplay.h"
#include "support/TestProcess.h"

#include "ui/desktop/TrayIcon.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Drives one TTrayIcon through a real X tray: initTestCase starts trayer and the icon, and the
// slots then run in declared order on shared state, so the click rows build on one another.
class TestTrayXEmbed : public QObject
{
    Q_OBJECT

public:
    // Keeps a reference only; the display must outlive the test object.
    explicit TestTrayXEmbed(TestDisplay& display) : FDisplay(display) {}

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void iconIsEmbeddedInTheTray();
    void clicksAndWheelReachTheIcon_data();
    void clicksAndWheelReachTheIcon();
    void rightClickShowsTheMenu();
    void toolTipFollowsChanges();

private:
    // Runs xdotool on the test display and counts it as success when FDisplay.run returns a
    // non-null result.
    bool xdotool(const QStringList& args) const
    {
        return !FDisplay.run(QStringLiteral("xdotool"), args).isNull();
    }
    QWidget* iconWidget() const;
    QString iconWindow() const;

    // Display the tray, xdotool and xwininfo all run on.
    TestDisplay& FDisplay;
    // Holds trayer's log for the length of the run.
    QTemporaryDir FDir;
    QProcess* FTrayer = nullptr;
    RecordingRemote FRemote;
    // Counts calls to the icon's notify service; reset before each click row.
    int FNotified = 0;
    // Created last in initTestCase, after the tray is available.
    std::unique_ptr<TTrayIcon> FIcon;
};

void TestTrayXEmbed::initTestCase()
{
    QVERIFY(FDir.isValid());
    QString why;
    // Starts trayer as a 120x32 pixel panel at the top right, with its output logged to the
    // temporary directory; on failure why carries the reason.
    FTrayer = startTestProcess(
        QStringLiteral("trayer"),
        {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
         QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
         QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
         QStringLiteral("32"), QStringLiteral("--SetDockType"), QStringLiteral("false")},
        FDisplay.environment(QProcessEnvironment::systemEnvironment()),
        FDir.filePath(QStringLiteral("trayer.log")), why);
    QVERIFY2(FTrayer, qPrintable(why));
    // The tray takes the system tray selection once it runs.
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);

    // Gives the application a plain 32x32 window icon before the tray icon is built.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::darkGreen);
    QApplication::setWindowIcon(QIcon(pixmap));
    // Starting state the later slots rely on: level 20000 so the wheel rows step to 21000 and
    // back, window not shown so the first left click shows it, and Night stored at 8000 for the
    // menu test.
    FRemote.level = 20000;
    FRemote.shown = false;
    FRemote.stored = {{QStringLiteral("Day"), 40000}, {QStringLiteral("Night"), 8000}};
    TTrayIcon::Services services;
    // Stubbed so no real mixer is started.
    services.startMixer = [] { return true; };
    services.notify = [this] { ++FNotified; };
    FIcon = std::make_unique<TTrayIcon>(FRemote, std::move(services));
    // With no session bus (see main), show must fall back to the XEmbed mode.
    QCOMPARE(FIcon->show(&why), TTrayIcon::Mode::XEmbed);
}

void TestTrayXEmbed::cleanupTestCase()
{
    // The icon goes before its tray is stopped.
    FIcon.reset();
    endTestProcess(FTrayer);
    delete FTrayer;
}

QWidget* TestTrayXEmbed::iconWidget() const
{
    // Finds Qt's internal tray widget by class name, returning the first match, or null while none
    // exists yet.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (QLatin1String(widget->metaObject()->className()) == QLatin1String("QSystemTrayIconSys"))
            return widget;
    return nullptr;
}

QString TestTrayXEmbed::iconWindow() const
{
    QWidget* widget = iconWidget();
    // Window id as a decimal string, the form passed to xdotool and xwininfo.
    return widget ? QString::number(widget->winId()) : QString();
}

void TestTrayXEmbed::iconIsEmbeddedInTheTray()
{
    // Waits for the tray widget to exist before reading its window.
    QTRY_VERIFY_WITH_TIMEOUT(!iconWindow().isEmpty(), 5000);
    const QString icon = iconWindow();
    // Once the tray has taken it, the icon's window is inside trayer's panel: its top-level
    // ancestor is trayer's.
    const auto topLevelClass = [&]() -> QString {
        static const QRegularExpression parentLine(
            QStringLiteral("Parent window id: (0x[0-9a-f]+)"));
        static const QRegularExpression rootLine(QStringLiteral("Root window id: (0x[0-9a-f]+)"));
        QString window = icon;
        // Walks up at most ten parents; the ancestor whose parent is the root is the top level,
        // and its WM_CLASS is returned. If the icon itself sits under the root, it is not embedded
        // and the result is empty.
        for (int depth = 0; depth < 10; ++depth) {
            const QString info =
                FDisplay.run(QStringLiteral("xwininfo"),
                             {QStringLiteral("-children"), QStringLiteral("-id"), window});
            const QString parent = parentLine.match(info).captured(1);
            const QString root = rootLine.match(info).captured(1);
            // An unparsed reply gives an empty result, so the QTRY below simply asks again.
            if (parent.isEmpty() || root.isEmpty())
                return {};
            if (parent == root)
                return depth == 0
                           ? QString() // not embedded at all
                           : FDisplay.run(QStringLiteral("xprop"), {QStringLiteral("-id"), window,
                                                                    QStringLiteral("WM_CLASS")});
            window = parent;
        }
        return {};
    };
    // Matches the quoted class name, so only a trayer top level passes.
    QTRY_VERIFY_WITH_TIMEOUT(topLevelClass().contains(QLatin1String("\"trayer\"")), 10000);
    // And it is shown there.
    const QString info = FDisplay.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), icon});
    QVERIFY2(info.contains(QLatin1String("IsViewable")), qPrintable(info));
    // The tray lays its icons out after taking them: clicks wait until the icon stays put.
    const auto place = [&] {
        static const QRegularExpression corner(
            QStringLiteral(
                "Absolute upper-left X:\\s+(-?\\d+).*Absolute upper-left Y:\\s+(-?\\d+)"),
            QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch m =
            corner.match(FDisplay.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), icon}));
        // Gives "x,y"; if xwininfo fails, both captures are empty and the result is ",".
        return m.captured(1) + QLatin1Char(',') + m.captured(2);
    };
    QString before = place();
    // Compares two samples 300 ms apart and keeps the newer one, so it passes only once the
    // position has not moved between them.
    const auto settled = [&] {
        QTest::qWait(300);
        const QString now = place();
        const bool same = now == before;
        before = now;
        return same;
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
}

void TestTrayXEmbed::clicksAndWheelReachTheIcon_data()
{
    // button is an X button number (1 left, 2 middle, 4 wheel up, 5 wheel down); call is the one
    // remote call expected; notifications is how many notify calls follow.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("notifications");

    // Rows depend on order: show then hide, mute on then off, volume 20000 to 21000 and back to
    // 20000.
    QTest::newRow("left click shows the window")
        << QStringLiteral("1") << QStringLiteral("show") << 0;
    QTest::newRow("left click again hides it")
        << QStringLiteral("1") << QStringLiteral("hide") << 0;
    QTest::newRow("middle click mutes") << QStringLiteral("2") << QStringLiteral("mute on") << 1;
    QTest::newRow("middle click again unmutes")
        << QStringLiteral("2") << QStringLiteral("mute off") << 1;
    QTest::newRow("wheel up is louder")
        << QStringLiteral("4") << QStringLiteral("volume 21000") << 1;
    QTest::newRow("wheel down is softer")
        << QStringLiteral("5") << QStringLiteral("volume 20000") << 1;
}

void TestTrayXEmbed::clicksAndWheelReachTheIcon()
{
    QFETCH(QString, button);
    QFETCH(QString, call);
    QFETCH(int, notifications);

    const QString icon = iconWindow();
    QVERIFY(!icon.isEmpty());
    // Cleared so each row sees only its own call and notifications.
    FRemote.calls.clear();
    FNotified = 0;
    // From elsewhere onto the icon, as a hand would come.
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("400")}));
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), icon,
                     QStringLiteral("4"), QStringLiteral("4")}));
    QVERIFY(xdotool({QStringLiteral("click"), button}));
    // Exactly one call must arrive; an extra or repeated call fails the comparison.
    QTRY_COMPARE_WITH_TIMEOUT(FRemote.calls, QStringList{call}, 5000);
    QCOMPARE(FNotified, notifications);
    // Apart from the next click, so that two are not taken for a double click.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
}

void TestTrayXEmbed::rightClickShowsTheMenu()
{
    const QString icon = iconWindow();
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), icon,
                     QStringLiteral("4"), QStringLiteral("4")}));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    // The menu shows up asynchronously after the click.
    QTRY_VERIFY_WITH_TIMEOUT(poppedUpMenu(), 5000);
    QMenu* menu = poppedUpMenu();
    const QStringList texts = entryTexts(menu);
    // Order matters: the Night action is taken by index 1 below.
    QCOMPARE(texts,
             (QStringList{QStringLiteral("Day"), QStringLiteral("Night"), QStringLiteral("Mute"),
                          QStringLiteral("Mixer..."), QStringLiteral("Show Kelvaro"),
                          QStringLiteral("Start at login"), QStringLiteral("Quit")}));
    // A click on "Night" recalls it.
    QAction* night = menu->actions().at(1);
    // The menu must be exposed before its action geometry is mapped to screen coordinates.
    QVERIFY(QTest::qWaitForWindowExposed(menu, 5000));
    const QPoint at = menu->mapToGlobal(menu->actionGeometry(night).center());
    FRemote.calls.clear();
    QVERIFY(
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QTRY_COMPARE_WITH_TIMEOUT(FRemote.calls, QStringList{QStringLiteral("recall Night")}, 5000);
    // Recalling Night sets the level to its stored 8000.
    QCOMPARE(FRemote.level, 8000);
}

void TestTrayXEmbed::toolTipFollowsChanges()
{
    // The QSystemTrayIcon is looked up as a child object of TTrayIcon.
    auto* tray = FIcon->findChild<QSystemTrayIcon*>();
    QVERIFY(tray);
    // Mute is cleared so the tooltip is checked while unmuted.
    FRemote.mute = false;
    // The tooltip is compared right after each change, with no wait, so it must update
    // synchronously; 40000 equals Day's stored level and names it, while 12345 matches no preset
    // and shows only the percentage.
    FRemote.change([&] { FRemote.level = 40000; });
    QCOMPARE(tray->toolTip(), QStringLiteral("Kelvaro: 61% — Day"));
    FRemote.change([&] { FRemote.level = 12345; });
    QCOMPARE(tray->toolTip(), QStringLiteral("Kelvaro: 19%"));
}

int main(int argc, char** argv)
{
    // No session bus: the icon goes to the X tray.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvaro-test-bus");
    // Builds the test object against its own display and runs it there.
    return execOnTestDisplay(
        argc, argv, [](TestDisplay& display) { return std::make_unique<TestTrayXEmbed>(display); });
}

#include "tst_trayxembed.moc"

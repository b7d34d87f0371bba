// SPDX-License-Identifier: GPL-3.0-or-later
// The window's position in the settings file: restored at start, at the corner the first time,
// brought back onto a screen only when its title bar would be on none, stored on closing, and
// the error when it cannot be stored.

#include "support/BoxAnswerer.h"
#include "support/MainWindowFixture.h"

#include "settings/IniFile.h"
#include "settings/WindowPosition.h"

#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

#include <climits>

using Areas = QList<QRect>;

// Each slot is a Qt Test case, run in declaration order; a slot ending in _data supplies the rows
// for the slot of the same name without that suffix.
class TestWindowPosition : public MainWindowFixture
{
    Q_OBJECT

private Q_SLOTS:
    void restoresStoredPosition();
    void reachablePosition_data();
    void reachablePosition();
    void storedPositionOnScreenStaysExact_data();
    void storedPositionOnScreenStaysExact();
    void storedPositionOffScreenComesBack_data();
    void storedPositionOffScreenComesBack();
    void firstStartOpensAtCorner();
    void closeStoresPosition();
    void failedStoreShowsErrorAndCloses();
};

void TestWindowPosition::restoresStoredPosition()
{
    {
        // The inner scope ends this TIniFile before makeWindow reads the same file; Left becomes x
        // and Top becomes y, so the window should come up at (50, 100).
        TIniFile ini(FSettingsFile);
        ini.WriteInteger(QStringLiteral("Window"), QStringLiteral("Top"), 100);
        ini.WriteInteger(QStringLiteral("Window"), QStringLiteral("Left"), 50);
    }
    FWindow = makeWindow();
    QCOMPARE(FWindow->pos(), QPoint(50, 100));
}

void TestWindowPosition::reachablePosition_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<Areas>("areas");
    QTest::addColumn<QPoint>("placed");
    // A window of 397x137 with its frame, a title bar 24 high.
    const Areas laptop{QRect(0, 0, 1280, 800)};
    QTest::newRow("on the screen") << QPoint(240, 108) << laptop << QPoint(240, 108);
    QTest::newRow("left edge beyond the screen, title bar partly on it")
        << QPoint(-300, 100) << laptop << QPoint(-300, 100);
    QTest::newRow("top beyond the screen, title bar's foot on it")
        << QPoint(10, -23) << laptop << QPoint(10, -23);
    // At y -24 the 24-pixel title bar covers rows -24 to -1, none of them on the screen, so the
    // window moves down to 0; at -23, in the row above, its lowest row 0 is on the screen and the
    // window stays.
    QTest::newRow("title bar just above the screen")
        << QPoint(100, -24) << laptop << QPoint(100, 0);
    // The far corner is the screen's size less the window's: 1280 - 397 = 883 and 800 - 137 = 663.
    QTest::newRow("far right and below") << QPoint(3000, 2000) << laptop << QPoint(883, 663);
    QTest::newRow("far left and above") << QPoint(-900, -500) << laptop << QPoint(0, 0);
    QTest::newRow("made up by a session that knew no position")
        << QPoint(-3, -30) << laptop << QPoint(0, 0);
    // The int extremes land on the same edges as any far position: x past the right gives 883 and
    // y above the top gives 0.
    QTest::newRow("the int range's ends") << QPoint(INT_MAX, INT_MIN) << laptop << QPoint(883, 0);
    QTest::newRow("the int range's other ends")
        << QPoint(INT_MIN, INT_MAX) << laptop << QPoint(0, 663);

    // A monitor left of the primary one, and one above it.
    const Areas leftAndPrimary{QRect(0, 0, 1920, 1080), QRect(-1280, 56, 1280, 1024)};
    QTest::newRow("on the left monitor")
        << QPoint(-1000, 500) << leftAndPrimary << QPoint(-1000, 500);
    // The left monitor ends at 56 + 1024 = 1080, so the nearest fit is y = 1080 - 137 = 943, with
    // x kept at that monitor's left edge, -1280.
    QTest::newRow("below the left monitor, nearest to it")
        << QPoint(-1280, 1100) << leftAndPrimary << QPoint(-1280, 943);
    // At x -200 the window spans -200 to 196, so part of its title bar at y 10 lies over the
    // primary, whose top is 0.
    QTest::newRow("in the gap above the left monitor, the title bar partly on the primary")
        << QPoint(-200, 10) << leftAndPrimary << QPoint(-200, 10);
    // Spanning -900 to -504, the window is over the left monitor only, whose top is 56, so only y
    // moves down to 56.
    QTest::newRow("in the gap above the left monitor, nowhere")
        << QPoint(-900, 0) << leftAndPrimary << QPoint(-900, 56);
    const Areas aboveAndPrimary{QRect(0, 0, 1920, 1080), QRect(0, -1080, 1920, 1080)};
    QTest::newRow("on the monitor above")
        << QPoint(100, -500) << aboveAndPrimary << QPoint(100, -500);
    // With only the primary left, x -1500 is pulled to its left edge 0, while y 200, already
    // within it, stays.
    QTest::newRow("the monitor it was on is gone")
        << QPoint(-1500, 200) << Areas{QRect(0, 0, 1920, 1080)} << QPoint(0, 200);

    // A panel along the top takes 30 pixels of the screen.
    const Areas withPanel{QRect(0, 30, 1280, 770)};
    // The usable area starts at 30: a bar at y 5 covers 5 to 28 and misses it, so y becomes 30; at
    // y 7 the bar covers 7 to 30, and its foot row 30 counts as on the screen.
    QTest::newRow("title bar under the panel") << QPoint(100, 5) << withPanel << QPoint(100, 30);
    QTest::newRow("title bar's foot below the panel")
        << QPoint(100, 7) << withPanel << QPoint(100, 7);
    // When the window cannot fit in the area, it goes to the area's top-left corner.
    QTest::newRow("a screen smaller than the window")
        << QPoint(1000, 1000) << Areas{QRect(0, 0, 300, 100)} << QPoint(0, 0);
    // With no areas there is nothing to move onto, so the stored point comes back unchanged.
    QTest::newRow("no screens known") << QPoint(3000, 2000) << Areas{} << QPoint(3000, 2000);
}

void TestWindowPosition::reachablePosition()
{
    QFETCH(QPoint, stored);
    QFETCH(Areas, areas);
    QFETCH(QPoint, placed);
    // The global qualifier reaches the free function past this class's slot of the same name;
    // 397x137 and 24 are the size and title-bar height the rows were worked out for.
    QCOMPARE(::reachablePosition(stored, QSize(397, 137), 24, areas), placed);
}

void TestWindowPosition::storedPositionOnScreenStaysExact_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::newRow("negative left edge") << QPoint(-100, 50);
    QTest::newRow("negative top edge, title bar's foot on the screen") << QPoint(60, -10);
    QTest::newRow("near the far corner") << QPoint(700, 580);
}

void TestWindowPosition::storedPositionOnScreenStaysExact()
{
    QFETCH(QPoint, stored);
    {
        TIniFile ini(FSettingsFile);
        ini.WriteInteger(QStringLiteral("Window"), QStringLiteral("Top"), stored.y());
        ini.WriteInteger(QStringLiteral("Window"), QStringLiteral("Left"), stored.x());
    }
    FWindow = makeWindow();
    QCOMPARE(FWindow->pos(), stored);
}

void TestWindowPosition::storedPositionOffScreenComesBack_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::newRow("far right and below") << QPoint(3000, 2000);
    QTest::newRow("far left and above") << QPoint(-900, -500);
    QTest::newRow("above the screen") << QPoint(200, -40);
}

void TestWindowPosition::storedPositionOffScreenComesBack()
{
    QFETCH(QPoint, stored);
    {
        TIniFile ini(FSettingsFile);
        ini.WriteInteger(QStringLiteral("Window"), QStringLiteral("Top"), stored.y());
        ini.WriteInteger(QStringLiteral("Window"), QStringLiteral("Left"), stored.x());
    }
    FWindow = makeWindow();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The message prints the actual position, so a failing row shows where the window ended up.
    QVERIFY2(
        screen.contains(QRect(FWindow->pos(), FWindow->size())),
        qPrintable(QStringLiteral("at %1,%2").arg(FWindow->pos().x()).arg(FWindow->pos().y())));
    // The least move: the edges it was beyond are the ones it now touches, closely.
    if (stored.x() > screen.right())
        QVERIFY(FWindow->pos().x() + FWindow->width() > screen.right() - 20);
    else if (stored.x() < screen.left())
        QCOMPARE(FWindow->pos().x(), screen.left());
    else
        QCOMPARE(FWindow->pos().x(), stored.x());
    // Every row's y is either below the bottom or above the top, so the else branch sees only the
    // rows above the screen, and those must sit exactly on the top edge.
    if (stored.y() > screen.bottom())
        QVERIFY(FWindow->pos().y() + FWindow->height() > screen.bottom() - 40);
    else
        QCOMPARE(FWindow->pos().y(), screen.top());
}

void TestWindowPosition::firstStartOpensAtCorner()
{
    // No settings file exists yet, so the window starts with no stored position.
    QVERIFY(!QFile::exists(FSettingsFile));
    FWindow = makeWindow(Showing::Hidden);
    QCOMPARE(FWindow->pos(), QPoint(0, 0));
}

void TestWindowPosition::closeStoresPosition()
{
    FWindow = makeWindow();
    FWindow->move(123, 45);
    QCOMPARE(FWindow->pos(), QPoint(123, 45));
    QVERIFY(FWindow->close());
    TIniFile ini(FSettingsFile);
    // The -1 default cannot equal either expected value, so a missing key fails the check.
    QCOMPARE(ini.ReadInteger(QStringLiteral("Window"), QStringLiteral("Top"), -1), 45);
    QCOMPARE(ini.ReadInteger(QStringLiteral("Window"), QStringLiteral("Left"), -1), 123);
}

void TestWindowPosition::failedStoreShowsErrorAndCloses()
{
    // A settings file in a folder that does not exist cannot be written, whoever runs this.
    FSettingsFile = FDir->filePath(QStringLiteral("gone/kelvaro.ini"));
    {
        BoxAnswerer atStart; // "Default" cannot be recorded either
        FWindow = makeWindow();
        QVERIFY(atStart.seen);
    }
    // A second answerer, made after the first has gone, catches the box that close raises; close
    // still returns true and the window ends up hidden.
    BoxAnswerer answer;
    QVERIFY(FWindow->close());
    QVERIFY(answer.seen);
    QCOMPARE(answer.title, QStringLiteral("Kelvaro"));
    QCOMPARE(answer.icon, QMessageBox::Critical);
    // The expected text quotes the full unwritable path the fixture was pointed at, followed by a
    // full stop.
    QCOMPARE(answer.text, QStringLiteral("Cannot write to ") + FSettingsFile + u'.');
    QVERIFY(!FWindow->isVisible());
}

QTEST_MAIN(TestWindowPosition)
#include "tst_windowposition.moc"

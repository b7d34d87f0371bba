// SPDX-License-Identifier: GPL-3.0-or-later
// The real program under openbox on a 1280x800 screen, started on stored window positions: one
// whose title bar is on the screen opens exactly there, negative edges included; one whose
// title bar would be on no screen opens fully on the screen, moved the least distance.

#include "KelvaroRun.h"

#include "support/TestDisplay.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QSize kScreen(1280, 800);

} // namespace

class TestWindowPlace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void opensWhereTheUserCanReachIt_data();
    void opensWhereTheUserCanReachIt();

private:
    // The main window's frame on the screen, from xwininfo: the client's place less the
    // frame's offsets, the same border on the sides and at the bottom.
    QRect frame() const;

    TestDisplay FDisplay;
    QTemporaryDir FNoServer;
    std::unique_ptr<KelvaroRun> FRun;
};

void TestWindowPlace::initTestCase()
{
    if (!TestDisplay::available(true))
        QSKIP("Xvfb, openbox, xdotool, xwininfo or xprop is missing");
    QVERIFY2(QFile::exists(QStringLiteral(KELVARO_BINARY)), KELVARO_BINARY);
    QVERIFY(FNoServer.isValid());
    if (!FDisplay.start(true, kScreen))
        QFAIL(qPrintable(FDisplay.errorString()));
}

void TestWindowPlace::cleanup()
{
    FRun.reset();
}

QRect TestWindowPlace::frame() const
{
    const QString info =
        FDisplay.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), FRun->mainWindow()});
    const auto number = [&info](const char* label) {
        const QRegularExpression re(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)"));
        return re.match(info).captured(1).toInt();
    };
    const int border = number("Relative upper-left X");
    const int title = number("Relative upper-left Y");
    return {number("Absolute upper-left X") - border, number("Absolute upper-left Y") - title,
            number("Width") + 2 * border, number("Height") + title + border};
}

void TestWindowPlace::opensWhereTheUserCanReachIt_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<bool>("kept");
    QTest::newRow("on the screen") << QPoint(240, 108) << true;
    QTest::newRow("left edge off the screen, title bar on it") << QPoint(-100, 300) << true;
    QTest::newRow("far right and below") << QPoint(3000, 2000) << false;
    QTest::newRow("far left and above") << QPoint(-900, -500) << false;
    QTest::newRow("stored by a session that knew no position") << QPoint(-3, -30) << false;
}

void TestWindowPlace::opensWhereTheUserCanReachIt()
{
    QFETCH(QPoint, stored);
    QFETCH(bool, kept);
    FRun = std::make_unique<KelvaroRun>(FDisplay, QStringLiteral(KELVARO_BINARY));
    QVERIFY(writeBytes(FRun->settingsFile(), "[Window]\nTop=" + QByteArray::number(stored.y()) +
                                                 "\nLeft=" + QByteArray::number(stored.x()) +
                                                 "\n"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), FNoServer.filePath(QStringLiteral("no-server")));
    QVERIFY2(FRun->startToMainWindow(env), FRun->errorOutput().constData());

    const QRect screen(QPoint(0, 0), kScreen);
    if (kept) {
        QTRY_COMPARE_WITH_TIMEOUT(frame().topLeft(), stored, 5000);
        return;
    }
    // Fully on the screen, and moved no further than onto it: against the edges it was beyond.
    QTRY_VERIFY_WITH_TIMEOUT(screen.contains(frame()), 5000);
    const QRect placed = frame();
    if (stored.x() > screen.right())
        QVERIFY2(placed.right() > screen.right() - 20, qPrintable(QString::number(placed.right())));
    else
        QCOMPARE(placed.left(), 0);
    if (stored.y() > screen.bottom())
        QVERIFY2(placed.bottom() > screen.bottom() - 40,
                 qPrintable(QString::number(placed.bottom())));
    else
        QCOMPARE(placed.top(), 0);
}

QTEST_GUILESS_MAIN(TestWindowPlace)
#include "tst_windowplace.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The volume and mute against a private PulseAudio server: the state shown at start-up, the
// number box, the Mute box, the slider and the feedback sound at the end of each adjustment,
// and the error a failing sound shows.

#include "support/BoxAnswerer.h"
#include "support/MainWindowFixture.h"
#include "support/SinkLevels.h"

#include "ui/VolumeSlider.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <vector>

namespace {

// The style option is filled in by hand from the slider's current state, and the style then gives
// the sub-control's rectangle in slider coordinates. Clicks therefore land where the running style
// actually draws the handle or groove. Because the result reflects the position at the time of the
// call, the rectangle must be asked for again after the value changes.
QRect sliderPart(QSlider* slider, QStyle::SubControl part)
{
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    opt.tickPosition = slider->tickPosition();
    opt.tickInterval = slider->tickInterval();
    opt.subControls = QStyle::SC_All;
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, part, slider);
}

QPoint handleCentre(QSlider* slider)
{
    return sliderPart(slider, QStyle::SC_SliderHandle).center();
}

} // namespace

// Tests that depend on the starting level set it with setServer before makeWindow. FSound counts
// its plays and records in probed the server level seen at each request, and serverVolume is
// compared with pulseLevel to turn a slider position into the server's own units.
class TestVolume : public MainWindowFixture
{
    Q_OBJECT

private Q_SLOTS:
    void startupShowsServer_data();
    void startupShowsServer();
    void startupLeavesServerAlone();

    void numberBox_data();
    void numberBox();
    void muteBoxSetsServer();

    void dragWritesAndSoundsOnceOnRelease();
    void clickInGrooveSoundsOnRelease();
    void pressOffTheGroovePagesTowardIt_data();
    void pressOffTheGroovePagesTowardIt();
    void keyMovesAndSoundsOnRelease();
    void autoRepeatSoundsOnceAtTheEnd();
    void wheelBurstSoundsOnceAfterPause();
    void programmaticChangesPlayNothing();

    void failingHandlerShowsErrorAndCarriesOn();
};

void TestVolume::startupShowsServer_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("muted");
    // The level and the mute are varied independently, including a level of 0 that is also muted,
    // so mute never changes the level that is shown.
    QTest::newRow("silent") << 0 << false;
    QTest::newRow("muted") << 30000 << true;
    QTest::newRow("full") << 65535 << false;
    QTest::newRow("silent and muted") << 0 << true;
}

void TestVolume::startupShowsServer()
{
    QFETCH(int, level);
    QFETCH(bool, muted);
    // The server is set before the window exists, so the window can only learn the state by
    // reading it at start-up.
    setServer(level, muted);
    FWindow = makeWindow();
    QCOMPARE(child<QSlider>("VolBar")->value(), level);
    // Also a volume of 0, which leaves the slider where it was, shows as a number.
    QCOMPARE(child<QLineEdit>("txtVol")->text(), QString::number(level));
    QCOMPARE(child<QCheckBox>("chkMute")->isChecked(), muted);
}

// Starting up must neither write the volume nor the mute, and must play no sound: the odd level
// 12345 and the mute survive unchanged.
void TestVolume::startupLeavesServerAlone()
{
    setServer(12345, true);
    FWindow = makeWindow();
    QCOMPARE(serverVolume(), pulseLevel(12345));
    QVERIFY(FServer.sinkMuted());
    QCOMPARE(FSound->plays, 0);
}

void TestVolume::numberBox_data()
{
    QTest::addColumn<int>("start");
    // "type:<keys>" types each key; "paste:<text>" puts the text in whole, as pasting does;
    // "clear" empties the box; "front:<keys>" types before the box's text.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    // The positions the slider passes through, in order.
    QTest::addColumn<QList<int>>("steps");

    // Traced: after clearing, typing 7, 0, 0, 0, 0 moves the slider to 7, 70, 700 and 7000; 70000
    // is then clamped to 65535, and the box is rewritten to show "65535".
    QTest::newRow("70000") << 100 << "type:70000"
                           << "65535" << 65535 << QList<int>{7, 70, 700, 7000, 65535};
    // A "-" on its own does not move the slider; "-5" is clamped to 0 and rewritten as "0".
    QTest::newRow("-5") << 100 << "type:-5"
                        << "0" << 0 << QList<int>{0};
    QTest::newRow("emptied") << 100 << "clear"
                             << "" << 100 << QList<int>{};
    QTest::newRow("12a") << 100 << "type:12a"
                         << "12a" << 12 << QList<int>{1, 12};
    QTest::newRow("12 blank") << 100 << "type:12 "
                              << "12 " << 12 << QList<int>{1, 12};
    // Pasted hexadecimal, with "$" or "0x", is read as a number and shown in decimal: 0x10 becomes
    // 16.
    QTest::newRow("$FFFF") << 100 << "paste:$FFFF"
                           << "65535" << 65535 << QList<int>{65535};
    QTest::newRow("0x10") << 100 << "paste:0x10"
                          << "16" << 16 << QList<int>{16};
    // Leading zeros give the same value of 100, and valueChanged fires only on a real change, so
    // no step is seen and the text keeps its zeros.
    QTest::newRow("00100") << 100 << "front:00"
                           << "00100" << 100 << QList<int>{};
    QTest::newRow("00100 pasted") << 100 << "paste:00100"
                                  << "00100" << 100 << QList<int>{};
    // The box holds five units, so "123456" is cut to "12345".
    QTest::newRow("too long") << 100 << "paste:123456"
                              << "12345" << 12345 << QList<int>{12345};
    // Cut to the box's five units, the emoji would be left in half: the half goes too.
    QTest::newRow("emoji cut by the limit")
        << 100 << QStringLiteral("paste:1234") + QString::fromUtf8("\xF0\x9F\x94\x8A") << "1234"
        << 1234 << QList<int>{1234};
    QTest::newRow("sign alone") << 100 << "type:+"
                                << "+" << 100 << QList<int>{};
}

void TestVolume::numberBox()
{
    QFETCH(int, start);
    QFETCH(QString, action);
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(QList<int>, steps);

    setServer(start, false);
    FWindow = makeWindow();
    auto* box = child<QLineEdit>("txtVol");
    auto* slider = child<QSlider>("VolBar");
    QCOMPARE(slider->value(), start);
    box->setFocus(Qt::OtherFocusReason);
    QWidget* none = nullptr;

    // For typed input, the box is emptied before the spy exists, so the steps list only what the
    // typed keys do.
    if (action.startsWith(QLatin1String("type:"))) {
        // Clear first, then type key by key.
        box->selectAll();
        QTest::keyClick(none, Qt::Key_Backspace);
        QCOMPARE(box->text(), QString());
    }
    QSignalSpy moves(slider, &QSlider::valueChanged);

    if (action.startsWith(QLatin1String("type:"))) {
        QTest::keyClicks(none, action.mid(5));
    } else if (action.startsWith(QLatin1String("paste:"))) {
        // The paste goes through the clipboard and Ctrl+V over a full selection, so the box gets
        // the whole text in one edit, which gives a single step.
        QApplication::clipboard()->setText(action.mid(6));
        box->selectAll();
        QTest::keyClick(none, Qt::Key_V, Qt::ControlModifier);
    } else if (action == QLatin1String("clear")) {
        box->selectAll();
        QTest::keyClick(none, Qt::Key_Delete);
    } else if (action.startsWith(QLatin1String("front:"))) {
        // Home puts the cursor before the existing "100", so the typed "00" gives "00100".
        QTest::keyClick(none, Qt::Key_Home);
        QTest::keyClicks(none, action.mid(6));
    }

    QCOMPARE(box->text(), text);
    QCOMPARE(slider->value(), position);
    QList<int> seen;
    for (const auto& args : moves)
        seen << args.at(0).toInt();
    QCOMPARE(seen, steps);
    // The server ends at the final position; the intermediate steps are not checked against it.
    QCOMPARE(serverVolume(), pulseLevel(position));
    // Positions set by the program play no sound.
    QCOMPARE(FSound->plays, 0);
}

void TestVolume::muteBoxSetsServer()
{
    FWindow = makeWindow();
    auto* mute = child<QCheckBox>("chkMute");
    QVERIFY(!mute->isChecked());
    QTest::mouseClick(mute, Qt::LeftButton, {}, QPoint(5, mute->height() / 2));
    QVERIFY(mute->isChecked());
    QVERIFY(FServer.sinkMuted());
    QTest::mouseClick(mute, Qt::LeftButton, {}, QPoint(5, mute->height() / 2));
    QVERIFY(!mute->isChecked());
    QVERIFY(!FServer.sinkMuted());
    // Space on the focused box toggles it too.
    mute->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(mute, Qt::Key_Space);
    QVERIFY(mute->isChecked());
    QVERIFY(FServer.sinkMuted());
    // The volume is left alone.
    QCOMPARE(serverVolume(), pulseLevel(0));
}

void TestVolume::dragWritesAndSoundsOnceOnRelease()
{
    FWindow = makeWindow();
    auto* slider = child<QSlider>("VolBar");
    QSignalSpy moves(slider, &QSlider::valueChanged);

    // The drag starts at the handle's centre and moves in ten even steps; at step i the x
    // coordinate is from.x + (width − from.x) · i / 10, so the last move reaches the slider's full
    // width and clamps the value to 65535.
    const QPoint from = handleCentre(slider);
    QTest::mousePress(slider, Qt::LeftButton, {}, from);
    const int steps = 10;
    long midway = -1;
    for (int i = 1; i <= steps; ++i) {
        const int x = from.x() + (slider->width() - from.x()) * i / steps;
        QTest::mouseMove(slider, QPoint(x, from.y()));
        // The server is sampled at step 5; a value above zero there proves the writes happen
        // during the drag, not only at release.
        if (i == steps / 2)
            midway = serverVolume();
    }
    // The volume follows the thumb; no sound while dragging.
    QVERIFY(moves.count() >= steps / 2);
    QVERIFY(midway > 0);
    QCOMPARE(FSound->plays, 0);
    QCOMPARE(slider->value(), 65535);

    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() - 1, from.y()));
    QCOMPARE(FSound->plays, 1);
    // The sound was asked for after the final write.
    QCOMPARE(FSound->probed, std::vector<long>{pulseLevel(65535)});
    QCOMPARE(child<QLineEdit>("txtVol")->text(), QStringLiteral("65535"));
}

// From the starting level of 0, a press in the groove to the right of the thumb moves one page, to
// 3000, at once; the sound waits for the release.
void TestVolume::clickInGrooveSoundsOnRelease()
{
    FWindow = makeWindow();
    auto* slider = child<QSlider>("VolBar");
    // A click in the groove right of the thumb moves one page.
    const QPoint at(slider->width() * 3 / 4,
                    sliderPart(slider, QStyle::SC_SliderGroove).center().y());
    QTest::mousePress(slider, Qt::LeftButton, {}, at);
    QCOMPARE(slider->value(), 3000);
    QCOMPARE(FSound->plays, 0);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at);
    QCOMPARE(FSound->plays, 1);
    QCOMPARE(FSound->probed, std::vector<long>{pulseLevel(3000)});

    // The right button does not move the slider, and plays nothing.
    QTest::mouseClick(slider, Qt::RightButton, {}, at);
    QCOMPARE(slider->value(), 3000);
    QCOMPARE(FSound->plays, 1);
}

// The points are in window coordinates, inside the slider's rectangle but above or below its
// groove. At 0 the thumb is at the left, so x = 300 is to its right and pages up to 3000; at
// 30000, x = 40 is to its left and pages down to 27000. x = 9 lies just inside the slider's left
// edge, before the groove begins.
void TestVolume::pressOffTheGroovePagesTowardIt_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QPoint>("at"); // in the window
    QTest::addColumn<int>("paged");
    // Inside the slider's 373x29 at (8, 28), above and below its thin groove.
    for (const int y : {30, 36, 42, 50}) {
        QTest::addRow("right of the thumb, y=%d", y) << 0 << QPoint(300, y) << 3000;
        QTest::addRow("left of the thumb, y=%d", y) << 30000 << QPoint(40, y) << 27000;
    }
    QTest::newRow("left of the groove's start") << 30000 << QPoint(9, 50) << 27000;
}

void TestVolume::pressOffTheGroovePagesTowardIt()
{
    QFETCH(int, start);
    QFETCH(QPoint, at);
    QFETCH(int, paged);
    setServer(start);
    FWindow = makeWindow();
    auto* slider = child<QSlider>("VolBar");
    QCOMPARE(slider->value(), start);
    // These checks confirm that the point is inside the slider but off its handle, so the press
    // tests paging and not a drag of the thumb.
    QVERIFY(slider->geometry().contains(at));
    const QPoint local = slider->mapFrom(FWindow.get(), at);
    QVERIFY(!sliderPart(slider, QStyle::SC_SliderHandle).contains(local));

    QTest::mousePress(slider, Qt::LeftButton, {}, local);
    QCOMPARE(slider->value(), paged);
    QCOMPARE(serverVolume(), pulseLevel(paged));
    QCOMPARE(FSound->plays, 0);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, local);
    QCOMPARE(FSound->plays, 1);
    QCOMPARE(FSound->probed, std::vector<long>{pulseLevel(paged)});
    QCOMPARE(child<QLineEdit>("txtVol")->text(), QString::number(paged));
}

// The slider has the focus from start-up. A Right press moves one step of 1000 and writes it at
// once, while the release plays the sound. PageUp then adds 3000 to reach 4000, and End goes to
// 65535. Each click is a press and a release, so there is one sound per key, three in all.
void TestVolume::keyMovesAndSoundsOnRelease()
{
    FWindow = makeWindow();
    auto* slider = child<QSlider>("VolBar");
    QCOMPARE(QApplication::focusWidget(), slider);
    QWidget* none = nullptr;

    QTest::keyPress(none, Qt::Key_Right);
    QCOMPARE(slider->value(), 1000);
    QCOMPARE(serverVolume(), pulseLevel(1000));
    QCOMPARE(FSound->plays, 0);
    QTest::keyRelease(none, Qt::Key_Right);
    QCOMPARE(FSound->plays, 1);
    QCOMPARE(FSound->probed, std::vector<long>{pulseLevel(1000)});

    QTest::keyClick(none, Qt::Key_PageUp);
    QCOMPARE(slider->value(), 4000);
    QTest::keyClick(none, Qt::Key_End);
    QCOMPARE(slider->value(), 65535);
    QCOMPARE(FSound->plays, 3);
    QCOMPARE(FSound->probed.back(), pulseLevel(65535));

    // A key that does not move the slider plays nothing.
    QTest::keyClick(none, Qt::Key_X);
    QCOMPARE(FSound->plays, 3);
}

// One real press is followed by three repeated pairs, four steps of 1000 in all, so the value is
// 4000. Only the final release without the repeat flag plays a sound, and the single probed level
// shows that no repeat played one.
void TestVolume::autoRepeatSoundsOnceAtTheEnd()
{
    FWindow = makeWindow();
    auto* slider = child<QSlider>("VolBar");
    // A held key: the keyboard repeats it with release/press pairs marked as auto-repeat.
    const auto send = [slider](QEvent::Type type, bool repeat) {
        QKeyEvent event(type, Qt::Key_Right, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(slider, &event);
    };
    send(QEvent::KeyPress, false);
    for (int i = 0; i < 3; ++i) {
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
    }
    QCOMPARE(slider->value(), 4000);
    QCOMPARE(FSound->plays, 0);
    send(QEvent::KeyRelease, false);
    QCOMPARE(FSound->plays, 1);
    QCOMPARE(FSound->probed, std::vector<long>{pulseLevel(4000)});
}

void TestVolume::wheelBurstSoundsOnceAfterPause()
{
    FWindow = makeWindow();
    auto* slider = child<QSlider>("VolBar");
    const QPoint at = handleCentre(slider);
    // Three notches of 120 are sent straight to the slider. Each moves it and writes the server at
    // once, but the sound waits for a quiet spell of kWheelQuietMs after the last notch.
    for (int i = 0; i < 3; ++i) {
        QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &wheel);
    }
    const int after = slider->value();
    QVERIFY(after > 0);
    QCOMPARE(serverVolume(), pulseLevel(after));
    QCOMPARE(FSound->plays, 0);
    QTRY_COMPARE_WITH_TIMEOUT(FSound->plays, 1, 3000);
    QCOMPARE(FSound->probed, std::vector<long>{pulseLevel(after)});
    // One burst, one sound.
    QTest::qWait(TVolumeSlider::kWheelQuietMs * 2);
    QCOMPARE(FSound->plays, 1);
}

// Both the slider's setValue and the number box's setText reach the server, as the slider's value
// and the server level show. Waiting twice the wheel's quiet time rules out even a delayed sound.
void TestVolume::programmaticChangesPlayNothing()
{
    FWindow = makeWindow();
    auto* slider = child<QSlider>("VolBar");
    slider->setValue(5000);
    QCOMPARE(serverVolume(), pulseLevel(5000));
    child<QLineEdit>("txtVol")->setText(QStringLiteral("7000"));
    QCOMPARE(slider->value(), 7000);
    QTest::qWait(TVolumeSlider::kWheelQuietMs * 2);
    QCOMPARE(FSound->plays, 0);
}

void TestVolume::failingHandlerShowsErrorAndCarriesOn()
{
    // fails is set before the window is made. The Right key's press moves the slider to 1000 and
    // writes the server; its release asks for the sound, which fails and raises the critical box
    // that the scoped answerer records.
    FSound->fails = true;
    FWindow = makeWindow();
    auto* slider = child<QSlider>("VolBar");
    QWidget* none = nullptr;
    {
        BoxAnswerer answer;
        QTest::keyClick(none, Qt::Key_Right); // the release asks for the sound, which fails
        QVERIFY(answer.seen);
        QCOMPARE(answer.title, QStringLiteral("Kelvaro"));
        QCOMPARE(answer.icon, QMessageBox::Critical);
        QCOMPARE(answer.text, QStringLiteral("The sound device is gone."));
    }
    QCOMPARE(slider->value(), 1000);
    QCOMPARE(serverVolume(), pulseLevel(1000));

    // The program carries on.
    FSound->fails = false;
    QVERIFY(FWindow->isVisible());
    // The window is activated again and waited for, so that the next key reaches the slider.
    FWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    slider->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(slider, Qt::Key_Right);
    QCOMPARE(slider->value(), 2000);
    QCOMPARE(serverVolume(), pulseLevel(2000));
    // plays is 2 because the failed request is counted as well.
    QCOMPARE(FSound->plays, 2);
}

QTEST_MAIN(TestVolume)
#include "tst_volume.moc"

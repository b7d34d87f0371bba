// The main window against a private PulseAudio server: start-up state, the number box, the
// Mute box, the slider and its feedback sound, the keyboard, the version label and its menu,
// the error display of a failing handler, and the window position in the settings file.

#include "BoxAnswerer.h"
#include "RecordingServices.h"

#include "mixer/MixerBackends.h"
#include "mixer/pulse/PulseMapping.h"
#include "settings/IniFile.h"
#include "support/TestServers.h"
#include "ui/ProfileBox.h"
#include "ui/VolumeSlider.h"
#include "ui/about.h"
#include "ui/maincode.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// The server's raw volume for a slider level.
long pulseLevel(int level)
{
    // The level is narrowed to 16 bits before conversion, so callers pass slider levels from 0 to
    // 65535. The result is the raw number the server stores for that level, which is what
    // serverVolume reads back.
    return static_cast<long>(toPulseVolume(static_cast<uint16_t>(level)));
}

// Fills a style option from the slider's current state, so the style reports where a part such as
// the handle or groove lies, in slider coordinates. This is the same place a real click would
// land. The result depends on the current slider position, so call it after the value has been
// set.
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
    // All sub-controls are requested so that the style lays out the groove, handle and ticks
    // together, as it does when painting.
    opt.subControls = QStyle::SC_All;
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, part, slider);
}

// A press must land on the thumb to start a drag. A press elsewhere in the groove pages the value
// instead.
QPoint handleCentre(QSlider* slider)
{
    return sliderPart(slider, QStyle::SC_SliderHandle).center();
}

} // namespace

// QtTest runs each private slot as a test, feeding rows from its matching _data slot. init and
// cleanup wrap every test: each test gets a fresh settings folder, fresh sound and opener logs, a
// server reset to level 0 and unmuted, and no window left over from the previous test.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void controlsDoNotOverlap();
    void numberBoxShowsFiveDigitsWhole();
    void windowAndControls();
    void tabOrder();

    void startupShowsServer_data();
    void startupShowsServer();
    void startupLeavesServerAlone();

    void numberBox_data();
    void numberBox();
    void muteBoxSetsServer();

    void dragWritesAndSoundsOnceOnRelease();
    void clickInGrooveSoundsOnRelease();
    void keyMovesAndSoundsOnRelease();
    void autoRepeatSoundsOnceAtTheEnd();
    void wheelBurstSoundsOnceAfterPause();
    void programmaticChangesPlayNothing();

    void keyboard_data();
    void keyboard();
    void enterInOpenProfileListOnlyClosesIt();

    void versionLabelColoursFollowPointer();
    void versionMenuOpensOnLeftPressAtPointer();
    void versionMenuIgnoresRightPress();
    void versionMenuItems();
    void mixerCommand_data();
    void mixerCommand();
    void mixerCommandThroughTheMenu();
    void rightClickDoesNotChooseAnItem();
    void helpOpensReadmeInCurrentFolder();
    void f1InMenuOpensManual();
    void f1ElsewhereDoesNothing();
    void aboutShowsDialogModally();

    void failingHandlerShowsErrorAndCarriesOn();

    void restoresStoredPosition();
    void firstStartOpensAtCorner();
    void closeStoresPosition();
    void failedStoreShowsErrorAndCloses();

private:
    // Gives the window a real system mixer and recording sound and opener services. The recording
    // services share their logs with the fixture, so tests can read counts after the window owns
    // the services. The settings path is fixed when the window is made, so a test that changes
    // FSettingsFile must do so before calling this.
    std::unique_ptr<TfrmMain> makeWindow(bool show = true);
    // Reports the loudest channel of the server's sinks, or -1 when there are none.
    long serverVolume() const;
    void setServer(int level, bool muted);
    // Returns null when no window exists, so it is only meaningful after makeWindow.
    template <class T> T* child(const char* name) const
    {
        return FWindow ? FWindow->findChild<T*>(QLatin1String(name)) : nullptr;
    }

    // One server serves the whole run. It is started once in initTestCase and reset by init before
    // each test.
    TestSoundServer FServer;
    // Replaced for each test, so one test's settings file never reaches another.
    std::unique_ptr<QTemporaryDir> FDir;
    QString FSettingsFile;
    // Shared with the RecordingSound that the window owns, so plays, probed and fails stay
    // readable and settable from the test.
    std::shared_ptr<RecordingSound::Log> FSound;
    std::shared_ptr<RecordingOpener::Log> FOpener;
    // Tests assign it; cleanup destroys it after every test.
    std::unique_ptr<TfrmMain> FWindow;
};

void TestMainWindow::initTestCase()
{
    // Set before any window exists. The window title and the message-box titles checked later are
    // compared against this name.
    QApplication::setApplicationDisplayName(QStringLiteral("Kelvaro"));
    // If the server cannot start, QFAIL aborts the whole test case, since every test needs it.
    if (!FServer.start())
        QFAIL(qPrintable(FServer.errorString()));
    // Runs once, before any test makes a window and its mixer.
    FServer.exportToThisProcess();
}

void TestMainWindow::init()
{
    // The settings file is only named here, never created. firstStartOpensAtCorner relies on it
    // being absent.
    FDir = std::make_unique<QTemporaryDir>();
    FSettingsFile = FDir->filePath(QStringLiteral("kelvaro.ini"));
    FSound = std::make_shared<RecordingSound::Log>();
    // Records the server volume at the moment a sound is requested. The probed list then shows
    // whether the sound came after the final volume write.
    FSound->probe = [this] { return serverVolume(); };
    FOpener = std::make_shared<RecordingOpener::Log>();
    // Every test starts from a silent, unmuted sink unless it sets its own level.
    setServer(0, false);
}

void TestMainWindow::cleanup()
{
    // Destroying the window here means the next init's new folder and logs are never seen by an
    // old window.
    FWindow.reset();
}

std::unique_ptr<TfrmMain> TestMainWindow::makeWindow(bool show)
{
    TMainWindowServices services;
    // A real backend, so the window's writes reach FServer and can be read back with serverVolume
    // and sinkMuted.
    services.mixer = createSystemMixer();
    services.sound = std::make_unique<RecordingSound>(FSound);
    services.opener = std::make_unique<RecordingOpener>(FOpener);
    // The path is copied into the lambda, so later changes to FSettingsFile do not affect a window
    // that already exists.
    const QString file = FSettingsFile;
    services.settingsPath = [file] { return file; };
    auto window = std::make_unique<TfrmMain>(std::move(services));
    // With show false the window is never shown. firstStartOpensAtCorner uses this to read the
    // position before any window manager can place the window.
    if (show) {
        window->show();
        // An inactive window is only warned about. Tests that send keys to the focused widget then
        // fail on their own checks.
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("the main window did not become active");
    }
    return window;
}

long TestMainWindow::serverVolume() const
{
    const auto volumes = FServer.sinkVolumes();
    // Example: channel volumes 1000 and 2000 give 2000. An empty list gives -1.
    return volumes.empty() ? -1
                           : static_cast<long>(*std::max_element(volumes.begin(), volumes.end()));
}

void TestMainWindow::setServer(int level, bool muted)
{
    // Both commands act on the default sink. The volume is sent as the raw server number from
    // pulseLevel, and mute as "1" or "0".
    QVERIFY(FServer.pactlOk({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"),
                             QString::number(pulseLevel(level))}));
    QVERIFY(FServer.pactlOk({QStringLiteral("set-sink-mute"), QStringLiteral("@DEFAULT_SINK@"),
                             muted ? QStringLiteral("1") : QStringLiteral("0")}));
}

// ---- layout --------------------------------------------------------------------------------

void TestMainWindow::layout_data()
{
    // Each row gives the control's object name, its designed rectangle within its parent, and its
    // expected caption. The caption is a null string for controls without one.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("Label3") << "Label3" << QRect(8, 9, 40, 12) << "&Volume:";
    QTest::newRow("txtVol") << "txtVol" << QRect(50, 3, 46, 24) << QString();
    QTest::newRow("lblVersion") << "lblVersion" << QRect(116, 4, 190, 20) << "Kelvaro  ver.1.00";
    QTest::newRow("chkMute") << "chkMute" << QRect(336, 8, 45, 13) << "&Mute";
    QTest::newRow("VolBar") << "VolBar" << QRect(8, 28, 373, 29) << QString();
    QTest::newRow("Label1") << "Label1" << QRect(8, 60, 18, 12) << "Min";
    QTest::newRow("Label2") << "Label2" << QRect(356, 60, 21, 12) << "Max";
    QTest::newRow("Label4") << "Label4" << QRect(7, 84, 35, 12) << "&Profile:";
    QTest::newRow("cmbProfile") << "cmbProfile" << QRect(44, 80, 225, 20) << QString();
    QTest::newRow("Button1") << "Button1" << QRect(272, 80, 53, 21) << "&Save";
    QTest::newRow("Button2") << "Button2" << QRect(328, 80, 53, 21) << "&Delete";
}

void TestMainWindow::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    FWindow = makeWindow();
    auto* widget = FWindow->findChild<QWidget*>(name);
    QVERIFY(widget);
    // The geometry is relative to the parent, in the same coordinates as the designed rectangle.
    const QRect actual = widget->geometry();
    // At its designed place and size, grown only where this system's face needs more room.
    QVERIFY2(actual.contains(geometry), qPrintable(QStringLiteral("%1: %2,%3 %4x%5")
                                                       .arg(name)
                                                       .arg(actual.x())
                                                       .arg(actual.y())
                                                       .arg(actual.width())
                                                       .arg(actual.height())));
    // Growth must never push a control past the window's edge.
    QVERIFY(FWindow->rect().contains(actual));
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        QCOMPARE(label->text(), text);
        // No caption is cut off.
        QVERIFY(label->sizeHint().width() <= actual.width());
        QVERIFY(label->sizeHint().height() <= actual.height());
        // Where a label has grown, it grows exactly to fit. Example: a design of 40x12 with a size
        // hint of 44x11 must end up 44x12.
        if (actual.size() != geometry.size())
            QCOMPARE(actual.size(), label->sizeHint().expandedTo(geometry.size()));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        QCOMPARE(button->text(), text);
        // A check box needs room for its indicator as well as its caption, so its whole size hint
        // must fit. A push button only needs its caption text, without the '&', to be strictly
        // narrower than the button.
        if (qobject_cast<QCheckBox*>(widget))
            QVERIFY(button->sizeHint().width() <= actual.width());
        else
            QVERIFY(button->fontMetrics().horizontalAdvance(button->text().remove(u'&')) <
                    actual.width());
    } else if (name == QLatin1String("VolBar") || name == QLatin1String("cmbProfile")) {
        // The slider and the profile box never grow, whatever the font.
        QCOMPARE(actual, geometry);
    }
}

void TestMainWindow::controlsDoNotOverlap()
{
    FWindow = makeWindow();
    QList<QWidget*> controls;
    for (const char* name : {"Label3", "txtVol", "lblVersion", "chkMute", "VolBar", "Label1",
                             "Label2", "Label4", "cmbProfile", "Button1", "Button2"})
        controls << FWindow->findChild<QWidget*>(QLatin1String(name));
    // Every one of the 11 controls is compared with each later one, so each of the 55 pairs is
    // checked exactly once.
    for (int i = 0; i < controls.size(); ++i)
        for (int j = i + 1; j < controls.size(); ++j)
            QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
                     qPrintable(controls[i]->objectName() + QStringLiteral(" and ") +
                                controls[j]->objectName()));
}

void TestMainWindow::numberBoxShowsFiveDigitsWhole()
{
    // 65535 is the widest value the box can hold, five digits.
    setServer(65535, false);
    FWindow = makeWindow();
    auto* box = child<QLineEdit>("txtVol");
    QCOMPARE(box->text(), QStringLiteral("65535"));
    // Were the text wider than the box, the box would scroll: the caret at the end would then
    // sit less than the text's width right of the caret at the start.
    // (The box works out its scrolling as it paints.)
    box->setCursorPosition(5);
    // Painting makes the box work out its scroll offset, so the caret rectangle read next reflects
    // the current caret position.
    box->repaint();
    const int end = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    box->setCursorPosition(0);
    box->repaint();
    const int start = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    // The tolerance of 1 allows for rounding in the caret rectangle's centre.
    QVERIFY(std::abs(end - start - box->fontMetrics().horizontalAdvance(box->text())) <= 1);
    // The caret after the last digit must also lie inside the box.
    QVERIFY(end < box->width());
}

void TestMainWindow::windowAndControls()
{
    FWindow = makeWindow();
    QCOMPARE(FWindow->windowTitle(), QStringLiteral("Kelvaro"));
    // Minimum, maximum and actual size are all equal, so the window cannot be resized. It has no
    // maximize button to match.
    QCOMPARE(FWindow->size(), QSize(389, 109));
    QCOMPARE(FWindow->minimumSize(), QSize(389, 109));
    QCOMPARE(FWindow->maximumSize(), QSize(389, 109));
    const Qt::WindowFlags flags = FWindow->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    QCOMPARE(FWindow->font().pixelSize(), 12);
    QCOMPARE(FWindow->font().families().value(0), QStringLiteral(u"ＭＳ Ｐゴシック"));
    // A second family stands behind the first in the fallback list.
    QVERIFY(FWindow->font().families().contains(QStringLiteral("IPAPGothic")));

    auto* txtVol = child<QLineEdit>("txtVol");
    QCOMPARE(txtVol->maxLength(), 5);
    QCOMPARE(txtVol->font().pixelSize(), 16);
    QVERIFY(!txtVol->testAttribute(Qt::WA_InputMethodEnabled));

    auto* version = child<QLabel>("lblVersion");
    QCOMPARE(version->font().pixelSize(), 16);
    QVERIFY(version->font().bold());
    QVERIFY(version->font().italic());
    QCOMPARE(version->font().families().value(0), QStringLiteral("MS Sans Serif"));
    // This is the same colour that versionLabelColoursFollowPointer expects while the pointer is
    // away from the label.
    QCOMPARE(version->palette().color(QPalette::WindowText), QColor(215, 228, 242));

    auto* slider = child<QSlider>("VolBar");
    QCOMPARE(slider->orientation(), Qt::Horizontal);
    QCOMPARE(slider->minimum(), 0);
    QCOMPARE(slider->maximum(), 65535);
    // The keyboard tests rely on these amounts. Right from 0 gives 1000, then PageUp gives 1000 +
    // 3000 = 4000.
    QCOMPARE(slider->singleStep(), 1000);
    QCOMPARE(slider->pageStep(), 3000);
    QCOMPARE(slider->tickPosition(), QSlider::TicksAbove);
    // Only the two end ticks.
    QCOMPARE(slider->tickInterval(), 65535);

    // Button1 is the default button, and neither button is auto-default. The keyboard rows check
    // which button Enter then clicks from each control.
    QVERIFY(child<QPushButton>("Button1")->isDefault());
    QVERIFY(!child<QPushButton>("Button1")->autoDefault());
    QVERIFY(!child<QPushButton>("Button2")->autoDefault());
    QVERIFY(child<TProfileBox>("cmbProfile")->isEditable());
    // These buddies are what make Alt+V and Alt+P move the focus to the number box and the profile
    // box in the keyboard rows.
    QCOMPARE(child<QLabel>("Label3")->buddy(), txtVol);
    QCOMPARE(child<QLabel>("Label4")->buddy(), child<QWidget>("cmbProfile"));

    // The timer exists with a zero interval and is not running when the window starts.
    auto* timer = child<QTimer>("Timer");
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 0);
    QVERIFY(!timer->isActive());
    QVERIFY(child<QObject>("VC"));
    // This is the file that F1 opens while the version menu is shown.
    QCOMPARE(FWindow->helpFile(), QStringLiteral("manual.htm"));

    // The window starts with the focus on the slider.
    QCOMPARE(QApplication::focusWidget(), slider);
}

void TestMainWindow::tabOrder()
{
    // Starting from the number box, six Tabs visit each control in order. The last Tab wraps back
    // to the number box, which proves the cycle is closed.
    FWindow = makeWindow();
    auto* txtVol = child<QLineEdit>("txtVol");
    txtVol->setFocus(Qt::OtherFocusReason);
    QCOMPARE(QApplication::focusWidget(), txtVol);
    const QStringList expected{QStringLiteral("chkMute"),    QStringLiteral("VolBar"),
                               QStringLiteral("cmbProfile"), QStringLiteral("Button1"),
                               QStringLiteral("Button2"),    QStringLiteral("txtVol")};
    // A key click with a null widget goes to the application's current focus widget, so each Tab
    // lands wherever the previous one left the focus.
    QWidget* none = nullptr;
    for (const QString& name : expected) {
        QTest::keyClick(none, Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // The profile box's line edit stands for the box.
        while (focus && focus->objectName().isEmpty())
            focus = focus->parentWidget();
        QVERIFY(focus);
        QCOMPARE(focus->objectName(), name);
    }
}

// ---- start-up ------------------------------------------------------------------------------

void TestMainWindow::startupShowsServer_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("muted");
    QTest::newRow("silent") << 0 << false;
    // The rows pair a non-zero level with mute, and also zero with mute, to show that the two are
    // read independently.
    QTest::newRow("muted") << 30000 << true;
    QTest::newRow("full") << 65535 << false;
    QTest::newRow("silent and muted") << 0 << true;
}

void TestMainWindow::startupShowsServer()
{
    QFETCH(int, level);
    QFETCH(bool, muted);
    setServer(level, muted);
    FWindow = makeWindow();
    QCOMPARE(child<QSlider>("VolBar")->value(), level);
    // Also a volume of 0, which leaves the slider where it was, shows as a number.
    QCOMPARE(child<QLineEdit>("txtVol")->text(), QString::number(level));
    QCOMPARE(child<QCheckBox>("chkMute")->isChecked(), muted);
}

void TestMainWindow::startupLeavesServerAlone()
{
    // The server is set to a distinct level and to muted. Any write made at start-up would show up
    // as a change to either.
    setServer(12345, true);
    FWindow = makeWindow();
    QCOMPARE(serverVolume(), pulseLevel(12345));
    QVERIFY(FServer.sinkMuted());
    // Opening the window must not play the feedback sound.
    QCOMPARE(FSound->plays, 0);
}

// ---- number box ----------------------------------------------------------------------------

void TestMainWindow::numberBox_data()
{
    QTest::addColumn<int>("start");
    // "type:<keys>" types each key; "paste:<text>" puts the text in whole, as pasting does;
    // "clear" empties the box; "front:<keys>" types before the box's text.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("text");
    // This is the slider position expected once the action has finished.
    QTest::addColumn<int>("position");
    // The positions the slider passes through, in order.
    QTest::addColumn<QList<int>>("steps");

    // Typing 70000 moves the slider through 7, 70, 700 and 7000. The fifth digit exceeds the
    // maximum, so the slider and the box both become 65535.
    QTest::newRow("70000") << 100 << "type:70000"
                           << "65535" << 65535 << QList<int>{7, 70, 700, 7000, 65535};
    // The sign alone moves nothing, as the "sign alone" row shows. Then -5 is held at 0, and the
    // box is rewritten to "0".
    QTest::newRow("-5") << 100 << "type:-5"
                        << "0" << 0 << QList<int>{0};
    // An emptied box leaves the slider at 100 and the server untouched.
    QTest::newRow("emptied") << 100 << "clear"
                             << "" << 100 << QList<int>{};
    // Trailing text after the digits stays in the box but does not change the value. After 1 and
    // 12 there is no further step.
    QTest::newRow("12a") << 100 << "type:12a"
                         << "12a" << 12 << QList<int>{1, 12};
    QTest::newRow("12 blank") << 100 << "type:12 "
                              << "12 " << 12 << QList<int>{1, 12};
    // Pasted hexadecimal text, with either prefix, is read and written back to the box in decimal.
    // Example: 0x10 becomes "16".
    QTest::newRow("$FFFF") << 100 << "paste:$FFFF"
                           << "65535" << 65535 << QList<int>{65535};
    QTest::newRow("0x10") << 100 << "paste:0x10"
                          << "16" << 16 << QList<int>{16};
    // Leading zeros keep the text as typed. The value stays 100, and since an unchanged value
    // emits nothing, no steps are recorded.
    QTest::newRow("00100") << 100 << "front:00"
                           << "00100" << 100 << QList<int>{};
    QTest::newRow("00100 pasted") << 100 << "paste:00100"
                                  << "00100" << 100 << QList<int>{};
    // The five-character limit cuts the pasted 123456 to 12345 before it is read.
    QTest::newRow("too long") << 100 << "paste:123456"
                              << "12345" << 12345 << QList<int>{12345};
    QTest::newRow("sign alone") << 100 << "type:+"
                                << "+" << 100 << QList<int>{};
}

void TestMainWindow::numberBox()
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

    // The clear happens before the spy is created, so its effect is not counted among the steps.
    // By the "emptied" row, an empty box moves nothing anyway.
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
        QApplication::clipboard()->setText(action.mid(6));
        // Selecting everything makes the paste replace the text rather than insert into it.
        box->selectAll();
        QTest::keyClick(none, Qt::Key_V, Qt::ControlModifier);
    } else if (action == QLatin1String("clear")) {
        box->selectAll();
        QTest::keyClick(none, Qt::Key_Delete);
    } else if (action.startsWith(QLatin1String("front:"))) {
        // Home puts the caret before the existing "100", so typing "00" gives "00100".
        QTest::keyClick(none, Qt::Key_Home);
        QTest::keyClicks(none, action.mid(6));
    }

    QCOMPARE(box->text(), text);
    QCOMPARE(slider->value(), position);
    QList<int> seen;
    for (const auto& args : moves)
        seen << args.at(0).toInt();
    QCOMPARE(seen, steps);
    // The server holds the final position, including the unchanged 100 of the emptied and
    // leading-zero rows.
    QCOMPARE(serverVolume(), pulseLevel(position));
    // Positions set by the program play no sound.
    QCOMPARE(FSound->plays, 0);
}

void TestMainWindow::muteBoxSetsServer()
{
    FWindow = makeWindow();
    auto* mute = child<QCheckBox>("chkMute");
    QVERIFY(!mute->isChecked());
    // The click lands near the left edge at mid-height, inside the box's clickable area.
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

// ---- slider and its sound ------------------------------------------------------------------

void TestMainWindow::dragWritesAndSoundsOnceOnRelease()
{
    FWindow = makeWindow();
    auto* slider = child<QSlider>("VolBar");
    QSignalSpy moves(slider, &QSlider::valueChanged);

    // The drag starts on the thumb at level 0 and ends at the slider's right edge in ten moves. At
    // i = 10, x equals the width, which lies past the groove's end, so the value reaches 65535.
    const QPoint from = handleCentre(slider);
    QTest::mousePress(slider, Qt::LeftButton, {}, from);
    const int steps = 10;
    long midway = -1;
    for (int i = 1; i <= steps; ++i) {
        const int x = from.x() + (slider->width() - from.x()) * i / steps;
        QTest::mouseMove(slider, QPoint(x, from.y()));
        // The server is sampled at the fifth move. This shows that writes happen during the drag,
        // not only on release.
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

void TestMainWindow::clickInGrooveSoundsOnRelease()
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

void TestMainWindow::keyMovesAndSoundsOnRelease()
{
    FWindow = makeWindow();
    auto* slider = child<QSlider>("VolBar");
    QCOMPARE(QApplication::focusWidget(), slider);
    QWidget* none = nullptr;

    // Press and release are sent separately. The volume is written on the press, and the sound
    // plays only on the release.
    QTest::keyPress(none, Qt::Key_Right);
    QCOMPARE(slider->value(), 1000);
    QCOMPARE(serverVolume(), pulseLevel(1000));
    QCOMPARE(FSound->plays, 0);
    QTest::keyRelease(none, Qt::Key_Right);
    QCOMPARE(FSound->plays, 1);
    QCOMPARE(FSound->probed, std::vector<long>{pulseLevel(1000)});

    // PageUp adds the page step, 1000 + 3000 = 4000, and End jumps to the maximum. Each click
    // plays one sound, bringing the total to 3.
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

void TestMainWindow::autoRepeatSoundsOnceAtTheEnd()
{
    FWindow = makeWindow();
    auto* slider = child<QSlider>("VolBar");
    // A held key: the keyboard repeats it with release/press pairs marked as auto-repeat.
    const auto send = [slider](QEvent::Type type, bool repeat) {
        QKeyEvent event(type, Qt::Key_Right, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(slider, &event);
    };
    // One real press plus three repeated presses make four steps of 1000, which is 4000. The three
    // repeated releases play nothing; only the final release without the repeat flag plays a
    // sound.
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

void TestMainWindow::wheelBurstSoundsOnceAfterPause()
{
    FWindow = makeWindow();
    auto* slider = child<QSlider>("VolBar");
    const QPoint at = handleCentre(slider);
    // Three notches of 120 each are sent. The size of a step per notch is left to the slider, so
    // the test only requires that the value rose.
    for (int i = 0; i < 3; ++i) {
        QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &wheel);
    }
    const int after = slider->value();
    QVERIFY(after > 0);
    QCOMPARE(serverVolume(), pulseLevel(after));
    QCOMPARE(FSound->plays, 0);
    // The sound follows a quiet spell after the last wheel event. The 3-second timeout is only an
    // upper bound on that wait.
    QTRY_COMPARE_WITH_TIMEOUT(FSound->plays, 1, 3000);
    QCOMPARE(FSound->probed, std::vector<long>{pulseLevel(after)});
    // One burst, one sound.
    QTest::qWait(TVolumeSlider::kWheelQuietMs * 2);
    QCOMPARE(FSound->plays, 1);
}

void TestMainWindow::programmaticChangesPlayNothing()
{
    FWindow = makeWindow();
    auto* slider = child<QSlider>("VolBar");
    // setValue and setText are program changes. The server and the slider still follow them, but
    // no sound plays, even after a wheel-length quiet spell.
    slider->setValue(5000);
    QCOMPARE(serverVolume(), pulseLevel(5000));
    child<QLineEdit>("txtVol")->setText(QStringLiteral("7000"));
    QCOMPARE(slider->value(), 7000);
    QTest::qWait(TVolumeSlider::kWheelQuietMs * 2);
    QCOMPARE(FSound->plays, 0);
}

// ---- keyboard ------------------------------------------------------------------------------

void TestMainWindow::keyboard_data()
{
    // Each row gives the focus before the key, the key and its modifiers, the expected clicks of
    // Save and Delete, the expected Mute state, and the focused control afterwards.
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("saves");
    QTest::addColumn<int>("deletes");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<QString>("focusAfter");

    // The modifiers are held as ints to fit the int column. keyboard() turns them back into Qt
    // flags.
    const int none = Qt::NoModifier;
    const int shift = Qt::ShiftModifier;
    const int ctrl = Qt::ControlModifier;
    const int alt = Qt::AltModifier;
    const int keypad = Qt::KeypadModifier;
    const int enter = Qt::Key_Return;

    // Plain Enter saves from every control except Delete, where it deletes. Any modifier stops
    // Enter, and Esc does nothing. The visibility check in keyboard() shows that Esc leaves the
    // window open.
    QTest::newRow("Enter in number box")
        << "txtVol" << enter << none << 1 << 0 << false << "txtVol";
    QTest::newRow("Enter on slider") << "VolBar" << enter << none << 1 << 0 << false << "VolBar";
    QTest::newRow("keypad Enter on slider")
        << "VolBar" << int(Qt::Key_Enter) << keypad << 1 << 0 << false << "VolBar";
    QTest::newRow("Enter on Mute") << "chkMute" << enter << none << 1 << 0 << false << "chkMute";
    QTest::newRow("Enter on Save") << "Button1" << enter << none << 1 << 0 << false << "Button1";
    QTest::newRow("Enter in profile box")
        << "cmbProfile" << enter << none << 1 << 0 << false << "cmbProfile";
    QTest::newRow("Enter on Delete") << "Button2" << enter << none << 0 << 1 << false << "Button2";
    QTest::newRow("Shift+Enter on slider")
        << "VolBar" << enter << shift << 0 << 0 << false << "VolBar";
    QTest::newRow("Ctrl+Enter in number box")
        << "txtVol" << enter << ctrl << 0 << 0 << false << "txtVol";
    QTest::newRow("Alt+Enter on Save") << "Button1" << enter << alt << 0 << 0 << false << "Button1";
    QTest::newRow("Shift+Enter on Delete")
        << "Button2" << enter << shift << 0 << 0 << false << "Button2";
    QTest::newRow("Esc on slider")
        << "VolBar" << int(Qt::Key_Escape) << none << 0 << 0 << false << "VolBar";
    QTest::newRow("Esc in number box")
        << "txtVol" << int(Qt::Key_Escape) << none << 0 << 0 << false << "txtVol";

    // Outside the text boxes a bare letter acts as a shortcut: S saves, D deletes, M toggles Mute
    // and focuses it, and V and P move the focus to the number box and the profile box. Inside the
    // text boxes the letter is typed instead, and Ctrl+S does nothing.
    QTest::newRow("S on slider") << "VolBar" << int(Qt::Key_S) << none << 1 << 0 << false
                                 << "VolBar";
    QTest::newRow("Shift+S on Delete")
        << "Button2" << int(Qt::Key_S) << shift << 1 << 0 << false << "Button2";
    QTest::newRow("D on Mute") << "chkMute" << int(Qt::Key_D) << none << 0 << 1 << false
                               << "chkMute";
    QTest::newRow("M on slider") << "VolBar" << int(Qt::Key_M) << none << 0 << 0 << true
                                 << "chkMute";
    QTest::newRow("M on Save") << "Button1" << int(Qt::Key_M) << none << 0 << 0 << true
                               << "chkMute";
    QTest::newRow("V on Save") << "Button1" << int(Qt::Key_V) << none << 0 << 0 << false
                               << "txtVol";
    QTest::newRow("P on slider") << "VolBar" << int(Qt::Key_P) << none << 0 << 0 << false
                                 << "cmbProfile";
    QTest::newRow("m in number box")
        << "txtVol" << int(Qt::Key_M) << none << 0 << 0 << false << "txtVol";
    QTest::newRow("s in number box")
        << "txtVol" << int(Qt::Key_S) << none << 0 << 0 << false << "txtVol";
    QTest::newRow("d in profile box")
        << "cmbProfile" << int(Qt::Key_D) << none << 0 << 0 << false << "cmbProfile";
    QTest::newRow("Ctrl+S on slider")
        << "VolBar" << int(Qt::Key_S) << ctrl << 0 << 0 << false << "VolBar";

    // With Alt, the same letters work from inside the text boxes too.
    QTest::newRow("Alt+M in number box")
        << "txtVol" << int(Qt::Key_M) << alt << 0 << 0 << true << "chkMute";
    QTest::newRow("Alt+S in number box")
        << "txtVol" << int(Qt::Key_S) << alt << 1 << 0 << false << "txtVol";
    QTest::newRow("Alt+D in profile box")
        << "cmbProfile" << int(Qt::Key_D) << alt << 0 << 1 << false << "cmbProfile";
    QTest::newRow("Alt+V on slider")
        << "VolBar" << int(Qt::Key_V) << alt << 0 << 0 << false << "txtVol";
    QTest::newRow("Alt+P in number box")
        << "txtVol" << int(Qt::Key_P) << alt << 0 << 0 << false << "cmbProfile";
}

void TestMainWindow::keyboard()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, saves);
    QFETCH(int, deletes);
    QFETCH(bool, muted);
    QFETCH(QString, focusAfter);

    FWindow = makeWindow();
    auto* target = FWindow->findChild<QWidget*>(focus);
    QVERIFY(target);
    target->setFocus(Qt::OtherFocusReason);
    // The spies count clicks, which is what a keyboard-pressed button emits once it is released.
    QSignalSpy saved(child<QPushButton>("Button1"), &QPushButton::clicked);
    QSignalSpy deleted(child<QPushButton>("Button2"), &QPushButton::clicked);

    QWidget* none = nullptr;
    QTest::keyClick(none, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // Buttons pressed by their letter are released (clicked) a moment later.
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), saves, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(deleted.count(), deletes, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(child<QCheckBox>("chkMute")->isChecked(), muted, 2000);
    // After the expected counts are reached, a further wait followed by exact comparisons catches
    // any late second click.
    QTest::qWait(300);
    QCOMPARE(saved.count(), saves);
    QCOMPARE(deleted.count(), deletes);
    // The server's mute must agree with the box, not just the box's checked state.
    QCOMPARE(FServer.sinkMuted(), muted);
    QVERIFY(FWindow->isVisible());

    QWidget* now = QApplication::focusWidget();
    // As in tabOrder, the climb goes up to the nearest named control, so the profile box's inner
    // line edit counts as the box.
    while (now && now->objectName().isEmpty())
        now = now->parentWidget();
    QVERIFY(now);
    QCOMPARE(now->objectName(), focusAfter);
}

void TestMainWindow::enterInOpenProfileListOnlyClosesIt()
{
    FWindow = makeWindow();
    auto* box = child<TProfileBox>("cmbProfile");
    // Two items give the list something to show when it opens.
    box->addItem(QStringLiteral("Night"));
    box->addItem(QStringLiteral("Day"));
    box->setFocus(Qt::OtherFocusReason);
    QSignalSpy saved(child<QPushButton>("Button1"), &QPushButton::clicked);
    box->showPopup();
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget() != nullptr, 2000);
    QWidget* none = nullptr;
    // With the list open, Enter goes to the list, which closes. It does not reach the default Save
    // button.
    QTest::keyClick(none, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget() == nullptr, 2000);
    QTest::qWait(200);
    QCOMPARE(saved.count(), 0);
}

// ---- version label and its menu ------------------------------------------------------------

void TestMainWindow::versionLabelColoursFollowPointer()
{
    FWindow = makeWindow();
    auto* label = child<QLabel>("lblVersion");
    // The away colour is the fixed design colour; the over colour is the palette's button text
    // colour. The test requires the two to differ, or the colour changes could not be seen.
    const QColor away(215, 228, 242);
    const QColor over = QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
    QVERIFY(away != over);
    QCOMPARE(label->palette().color(QPalette::WindowText), away);

    // The pointer moves through the window as the window system reports it, so that Qt
    // works out which control it enters and leaves.
    QWindow* window = FWindow->windowHandle();
    QVERIFY(window);
    // The point (20, 100) lies in the window, below the label and left of the profile box.
    // Starting there makes the next move an entry into the label.
    QTest::mouseMove(window, QPoint(20, 100));
    QTest::mouseMove(window, label->mapTo(FWindow.get(), QPoint(20, 10)));
    QTRY_COMPARE_WITH_TIMEOUT(label->palette().color(QPalette::WindowText), over, 2000);
    // A move within the label keeps the hover colour.
    QTest::mouseMove(window, label->mapTo(FWindow.get(), QPoint(150, 12)));
    QCOMPARE(label->palette().color(QPalette::WindowText), over);
    QTest::mouseMove(window, QPoint(20, 100));
    QTRY_COMPARE_WITH_TIMEOUT(label->palette().color(QPalette::WindowText), away, 2000);
}

void TestMainWindow::versionMenuOpensOnLeftPressAtPointer()
{
    FWindow = makeWindow();
    auto* label = child<QLabel>("lblVersion");
    auto* menu = child<QMenu>("PM1");
    QVERIFY(!menu->isVisible());
    // The menu's top-left corner must sit at the global position of the press.
    const QPoint at(37, 11);
    QTest::mousePress(label, Qt::LeftButton, {}, at);
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 2000);
    QCOMPARE(menu->pos(), label->mapToGlobal(at));
    // The menu is hidden so the popup does not stay open into cleanup.
    menu->hide();
}

void TestMainWindow::versionMenuIgnoresRightPress()
{
    FWindow = makeWindow();
    auto* label = child<QLabel>("lblVersion");
    auto* menu = child<QMenu>("PM1");
    // Right and middle clicks, and a keyboard context-menu event, must all leave the menu closed
    // with no popup active.
    QTest::mouseClick(label, Qt::RightButton, {}, QPoint(30, 10));
    QTest::mouseClick(label, Qt::MiddleButton, {}, QPoint(30, 10));
    // Nor does the context-menu key open it.
    QContextMenuEvent context(QContextMenuEvent::Keyboard, QPoint(5, 5),
                              label->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(label, &context);
    QTest::qWait(200);
    QVERIFY(!menu->isVisible());
    QVERIFY(QApplication::activePopupWidget() == nullptr);
}

void TestMainWindow::versionMenuItems()
{
    FWindow = makeWindow();
    const QList<QAction*> actions = child<QMenu>("PM1")->actions();
    // Exactly four entries, with the separator named N1 in second place.
    QCOMPARE(actions.size(), 4);
    QCOMPARE(actions[0]->objectName(), QStringLiteral("PlayControl1"));
    QCOMPARE(actions[0]->text(), QStringLiteral("&Mixer..."));
    QCOMPARE(actions[1]->objectName(), QStringLiteral("N1"));
    QVERIFY(actions[1]->isSeparator());
    QCOMPARE(actions[2]->objectName(), QStringLiteral("Help1"));
    QCOMPARE(actions[2]->text(), QStringLiteral("&Help"));
    QCOMPARE(actions[3]->objectName(), QStringLiteral("About1"));
    QCOMPARE(actions[3]->text(), QStringLiteral("&About..."));
}

void TestMainWindow::mixerCommand_data()
{
    // Each row gives the programs the recording opener finds on the path, the program expected to
    // start, and its arguments.
    QTest::addColumn<QStringList>("onPath");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");

    // The order in which programs are looked up, shown by the "none" row, decides which one
    // starts, whatever the order of the path list. With all four present, the first looked-up name
    // wins.
    QTest::newRow("pavucontrol first")
        << QStringList{"gnome-control-center", "pavucontrol-qt", "pwvucontrol", "pavucontrol"}
        << "pavucontrol" << QStringList{};
    QTest::newRow("pwvucontrol next")
        << QStringList{"gnome-control-center", "pwvucontrol"} << "pwvucontrol" << QStringList{};
    QTest::newRow("pavucontrol-qt") << QStringList{"pavucontrol-qt", "gnome-control-center"}
                                    << "pavucontrol-qt" << QStringList{};
    // The settings program alone is given an argument, to open its sound page.
    QTest::newRow("GNOME settings, sound page")
        << QStringList{"gnome-control-center"} << "gnome-control-center" << QStringList{"sound"};
    QTest::newRow("none") << QStringList{} << QString() << QStringList{};
}

void TestMainWindow::mixerCommand()
{
    QFETCH(QStringList, onPath);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);

    FOpener->onPath = onPath;
    FWindow = makeWindow();
    child<QAction>("PlayControl1")->trigger();
    // A null program marks the row where nothing is found. Then nothing starts, and all four names
    // are looked up in order.
    if (program.isNull()) {
        QVERIFY(FOpener->started.isEmpty());
        QCOMPARE(FOpener->looked, (QStringList{"pavucontrol", "pwvucontrol", "pavucontrol-qt",
                                               "gnome-control-center"}));
        return;
    }
    QCOMPARE(FOpener->started.size(), 1);
    // The window starts the program by its full path under the test's bin folder, not by its bare
    // name.
    QCOMPARE(FOpener->started[0].first, QStringLiteral("/opt/test/bin/") + program);
    QCOMPARE(FOpener->started[0].second, arguments);
    // Starting a program does not also open a document.
    QVERIFY(FOpener->opened.isEmpty());
}

void TestMainWindow::mixerCommandThroughTheMenu()
{
    FOpener->onPath = QStringList{QStringLiteral("pavucontrol")};
    FWindow = makeWindow();
    auto* label = child<QLabel>("lblVersion");
    auto* menu = child<QMenu>("PM1");
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(20, 10));
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 2000);
    // The pointer moves over the item first, so the menu highlights it before the click chooses
    // it.
    const QPoint item = menu->actionGeometry(child<QAction>("PlayControl1")).center();
    QTest::mouseMove(menu, item);
    QTest::mouseClick(menu, Qt::LeftButton, {}, item);
    QTRY_COMPARE_WITH_TIMEOUT(FOpener->started.size(), 1, 2000);
    QCOMPARE(FOpener->started[0].first, QStringLiteral("/opt/test/bin/pavucontrol"));
    // Choosing an item closes the menu.
    QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), 2000);
}

void TestMainWindow::rightClickDoesNotChooseAnItem()
{
    FWindow = makeWindow();
    auto* label = child<QLabel>("lblVersion");
    auto* menu = child<QMenu>("PM1");
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(20, 10));
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 2000);
    const QPoint item = menu->actionGeometry(child<QAction>("Help1")).center();
    QTest::mouseMove(menu, item);
    // A right click over Help neither opens anything nor closes the menu.
    QTest::mouseClick(menu, Qt::RightButton, {}, item);
    QTest::qWait(200);
    QVERIFY(FOpener->opened.isEmpty());
    QVERIFY(menu->isVisible());
    // The left button still chooses.
    QTest::mouseClick(menu, Qt::LeftButton, {}, item);
    QTRY_COMPARE_WITH_TIMEOUT(FOpener->opened.size(), 1, 2000);
}

void TestMainWindow::helpOpensReadmeInCurrentFolder()
{
    FWindow = makeWindow();
    // The readme is looked for in the current folder when Help is triggered, not when the window
    // was made. The folder is switched after the window exists, and restored before any check, so
    // an early return cannot leave it changed.
    const QString before = QDir::currentPath();
    QTemporaryDir elsewhere;
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    child<QAction>("Help1")->trigger();
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(FOpener->opened.size(), 1);
    QCOMPARE(
        FOpener->opened[0],
        QUrl::fromLocalFile(QDir(elsewhere.path()).absoluteFilePath(QStringLiteral("readme.txt"))));
    QVERIFY(FOpener->started.isEmpty());
}

void TestMainWindow::f1InMenuOpensManual()
{
    FWindow = makeWindow();
    auto* menu = child<QMenu>("PM1");
    QTest::mousePress(child<QLabel>("lblVersion"), Qt::LeftButton, {}, QPoint(20, 10));
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 2000);
    QWidget* none = nullptr;
    // F1 while the menu is shown opens the window's help file, resolved against the current
    // folder.
    QTest::keyClick(none, Qt::Key_F1);
    QTRY_COMPARE_WITH_TIMEOUT(FOpener->opened.size(), 1, 2000);
    QCOMPARE(FOpener->opened[0],
             QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("manual.htm"))));
    menu->hide();
}

void TestMainWindow::f1ElsewhereDoesNothing()
{
    FWindow = makeWindow();
    QWidget* none = nullptr;
    // F1 is pressed in four ordinary controls in turn, and neither opens nor starts anything.
    for (const char* name : {"VolBar", "txtVol", "chkMute", "Button1"}) {
        FWindow->findChild<QWidget*>(QLatin1String(name))->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(none, Qt::Key_F1);
    }
    QTest::qWait(100);
    QVERIFY(FOpener->opened.isEmpty());
    QVERIFY(FOpener->started.isEmpty());
}

void TestMainWindow::aboutShowsDialogModally()
{
    FWindow = makeWindow();
    // The test makes the dialog itself, with the window as its parent. Afterwards the window must
    // still hold just this one dialog.
    auto* about = new TfrmAbout(FWindow->opener(), FWindow.get());
    FWindow->setAboutDialog(about);
    QVERIFY(!about->isVisible());

    bool shownModally = false;
    // trigger() blocks inside the dialog's own loop, so this timer polls every 20 ms. Once the
    // dialog is the active modal widget, it records whether the dialog is visible and rejects it.
    QTimer answer;
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, this, [&] {
        if (QApplication::activeModalWidget() == about) {
            shownModally = about->isVisible();
            answer.stop();
            about->reject();
        }
    });
    answer.start();
    // If the dialog never becomes modal, this rejects it after 5 seconds so the run cannot hang.
    // shownModally then stays false and the test fails.
    QTimer failsafe;
    failsafe.setSingleShot(true);
    connect(&failsafe, &QTimer::timeout, about, &QDialog::reject);
    failsafe.start(5000);
    child<QAction>("About1")->trigger(); // returns when the dialog is closed
    QVERIFY(shownModally);
    QVERIFY(!about->isVisible());
    // The same dialog serves the next showing.
    QCOMPARE(FWindow->findChildren<TfrmAbout*>().size(), 1);
}

// ---- error display -------------------------------------------------------------------------

void TestMainWindow::failingHandlerShowsErrorAndCarriesOn()
{
    // From here every sound request made through the recording sound fails.
    FSound->fails = true;
    FWindow = makeWindow();
    auto* slider = child<QSlider>("VolBar");
    QWidget* none = nullptr;
    {
        // The answerer is scoped to this one key click, so only the box the click raises is
        // examined.
        BoxAnswerer answer;
        QTest::keyClick(none, Qt::Key_Right); // the release asks for the sound, which fails
        QVERIFY(answer.seen);
        QCOMPARE(answer.title, QStringLiteral("Kelvaro"));
        QCOMPARE(answer.icon, QMessageBox::Critical);
        QCOMPARE(answer.text, QStringLiteral("The sound device is gone."));
    }
    // The slider move and the server write still took effect, even though the sound that followed
    // them failed.
    QCOMPARE(slider->value(), 1000);
    QCOMPARE(serverVolume(), pulseLevel(1000));

    // The program carries on.
    FSound->fails = false;
    QVERIFY(FWindow->isVisible());
    // The window is activated again, because the message box took the activation. The key is then
    // sent straight to the slider.
    FWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    slider->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(slider, Qt::Key_Right);
    QCOMPARE(slider->value(), 2000);
    QCOMPARE(serverVolume(), pulseLevel(2000));
    // The failed request counts as a play too, so the total is 2.
    QCOMPARE(FSound->plays, 2);
}

// ---- window position -----------------------------------------------------------------------

void TestMainWindow::restoresStoredPosition()
{
    {
        // The settings object is scoped, so it is finished with the file before the window reads
        // it.
        TIniFile ini(FSettingsFile);
        ini.WriteInteger(QStringLiteral("Window"), QStringLiteral("Top"), 100);
        ini.WriteInteger(QStringLiteral("Window"), QStringLiteral("Left"), 50);
    }
    FWindow = makeWindow();
    // Left becomes the x coordinate and Top the y coordinate.
    QCOMPARE(FWindow->pos(), QPoint(50, 100));
}

void TestMainWindow::firstStartOpensAtCorner()
{
    QVERIFY(!QFile::exists(FSettingsFile));
    // With no settings file the window opens at (0, 0). It is left unshown so nothing can move it
    // before the check.
    FWindow = makeWindow(false);
    QCOMPARE(FWindow->pos(), QPoint(0, 0));
}

void TestMainWindow::closeStoresPosition()
{
    FWindow = makeWindow();
    FWindow->move(123, 45);
    QCOMPARE(FWindow->pos(), QPoint(123, 45));
    // close() returning true means the close was accepted. The stored values are then read back,
    // with -1 as the default, which tells a missing key apart from a stored one.
    QVERIFY(FWindow->close());
    TIniFile ini(FSettingsFile);
    QCOMPARE(ini.ReadInteger(QStringLiteral("Window"), QStringLiteral("Top"), -1), 45);
    QCOMPARE(ini.ReadInteger(QStringLiteral("Window"), QStringLiteral("Left"), -1), 123);
}

void TestMainWindow::failedStoreShowsErrorAndCloses()
{
    // A settings file in a folder that does not exist cannot be written, whoever runs this.
    FSettingsFile = FDir->filePath(QStringLiteral("gone/kelvaro.ini"));
    {
        BoxAnswerer atStart; // "Default" cannot be recorded either
        FWindow = makeWindow();
        QVERIFY(atStart.seen);
    }
    BoxAnswerer answer;
    // Even though the store fails, the close is still accepted and the window is hidden. The
    // message gives the settings path followed by a fixed suffix.
    QVERIFY(FWindow->close());
    QVERIFY(answer.seen);
    QCOMPARE(answer.title, QStringLiteral("Kelvaro"));
    QCOMPARE(answer.icon, QMessageBox::Critical);
    QCOMPARE(answer.text, FSettingsFile + QStringLiteral(u" に書き込めません."));
    QVERIFY(!FWindow->isVisible());
}

// Creates the application object and runs every private slot of TestMainWindow, with init and
// cleanup around each.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

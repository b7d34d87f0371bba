// SPDX-License-Identifier: GPL-3.0-or-later
// The version label and its menu: the label's colours under the pointer, the menu at a left
// press, its items, the desktop mixer it starts, Help and F1, and the About dialog.

#include "support/BoxAnswerer.h"
#include "support/MainWindowFixture.h"

#include "ui/about.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

class TestVersionMenu : public MainWindowFixture
{
    Q_OBJECT

private Q_SLOTS:
    void versionLabelColoursFollowPointer();
    void versionMenuOpensOnLeftPressAtPointer();
    void versionMenuIgnoresRightPress();
    void versionMenuItems();

    void mixerCommand_data();
    void mixerCommand();
    void mixerCommandThroughTheMenu();
    void rightClickDoesNotChooseAnItem();

    void helpOpensReadmeInCurrentFolder();
    void helpSaysWhenNothingCanOpen();
    void f1InMenuOpensManual();
    void installedProgramOpensInstalledDocuments();
    void f1ElsewhereDoesNothing();
    void aboutShowsDialogModally();
    void aboutDialogMadeAtFirstShowing();

private:
    // Chooses "About..." and closes the dialog it shows modally; the dialog that was shown
    // visible and modal, or null.
    QDialog* chooseAbout();
    // Opens the menu as the user does, with a left press on the label; false when it did not
    // show.
    bool openMenu();
    // Moves the pointer onto an item of the open menu; where it is.
    QPoint pointAt(const char* action);
};

// The press lands at (20, 10) in the label's own coordinates, and qWaitFor keeps the event loop
// running while it waits, so a menu shown after the press can appear within the two seconds.
bool TestVersionMenu::openMenu()
{
    auto* menu = child<QMenu>("PM1");
    QTest::mousePress(child<QLabel>("lblVersion"), Qt::LeftButton, {}, QPoint(20, 10));
    return QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000);
}

// actionGeometry gives the item's rectangle in menu coordinates; its centre is both where the
// pointer is moved and the point callers click, so the hover and the click hit the same item.
QPoint TestVersionMenu::pointAt(const char* action)
{
    auto* menu = child<QMenu>("PM1");
    const QPoint item = menu->actionGeometry(child<QAction>(action)).center();
    QTest::mouseMove(menu, item);
    return item;
}

// The test first requires the resting colour and the hover colour to differ, since otherwise none
// of the later comparisons could tell a hovered label from one at rest.
void TestVersionMenu::versionLabelColoursFollowPointer()
{
    FWindow = makeWindow();
    auto* label = child<QLabel>("lblVersion");
    // The colour at rest is the designed caption blue where it reads on the window, another
    // one where it does not (tst_contrast); under the pointer, the button text.
    const QColor away = label->palette().color(QPalette::WindowText);
    const QColor over = QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
    QVERIFY(away != over);

    // The pointer moves through the window as the window system reports it, so that Qt
    // works out which control it enters and leaves.
    QWindow* window = FWindow->windowHandle();
    QVERIFY(window);
    // The pointer starts at a window point the test treats as off the label, so the next move is a
    // real entry into it.
    QTest::mouseMove(window, QPoint(20, 100));
    QTest::mouseMove(window, label->mapTo(FWindow.get(), QPoint(20, 10)));
    QTRY_COMPARE_WITH_TIMEOUT(label->palette().color(QPalette::WindowText), over, 2000);
    // A second point inside the label: plain QCOMPARE does not wait, so the colour must still be
    // the hover one at once, with no flicker back to the resting colour.
    QTest::mouseMove(window, label->mapTo(FWindow.get(), QPoint(150, 12)));
    QCOMPARE(label->palette().color(QPalette::WindowText), over);
    QTest::mouseMove(window, QPoint(20, 100));
    QTRY_COMPARE_WITH_TIMEOUT(label->palette().color(QPalette::WindowText), away, 2000);
}

// The press point (37, 11) is deliberately not the one openMenu uses, so matching the menu's
// position to it shows that the menu follows the pointer rather than a fixed spot.
void TestVersionMenu::versionMenuOpensOnLeftPressAtPointer()
{
    FWindow = makeWindow();
    auto* label = child<QLabel>("lblVersion");
    auto* menu = child<QMenu>("PM1");
    QVERIFY(!menu->isVisible());
    const QPoint at(37, 11);
    QTest::mousePress(label, Qt::LeftButton, {}, at);
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 2000);
    // The menu's top-left corner must be the press point mapped to screen coordinates.
    QCOMPARE(menu->pos(), label->mapToGlobal(at));
    menu->hide();
}

// Right and middle clicks and a keyboard context-menu event are all sent; the 200 ms wait gives a
// delayed popup time to show, and the null activePopupWidget shows that no other popup opened in
// the menu's place.
void TestVersionMenu::versionMenuIgnoresRightPress()
{
    FWindow = makeWindow();
    auto* label = child<QLabel>("lblVersion");
    auto* menu = child<QMenu>("PM1");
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

// The item order is fixed: the Mixer item, one separator, Help, then About, each checked by object
// name and by its text with its & mnemonic.
void TestVersionMenu::versionMenuItems()
{
    FWindow = makeWindow();
    const QList<QAction*> actions = child<QMenu>("PM1")->actions();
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

// Each row sets XDG_CURRENT_DESKTOP, the programs the opener reports as found, and the program and
// arguments expected to start. Traced from the rows: on KDE the system settings win over
// kcmshell5, and kcmshell5 is used only when the system settings are missing; "ubuntu:GNOME" still
// counts as GNOME; on other desktops pavucontrol comes first, then pavucontrol-qt, pwvucontrol,
// and finally gnome-control-center with its "sound" page. A null program means nothing was found.
void TestVersionMenu::mixerCommand_data()
{
    QTest::addColumn<QString>("desktop"); // XDG_CURRENT_DESKTOP
    QTest::addColumn<QStringList>("onPath");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");

    const QStringList all{"gnome-control-center", "systemsettings", "kcmshell5",
                          "pavucontrol-qt",       "pwvucontrol",    "pavucontrol"};
    QTest::newRow("Plasma: its sound settings")
        << "KDE" << all << "systemsettings" << QStringList{"kcm_pulseaudio"};
    QTest::newRow("Plasma 5") << "KDE" << QStringList{"kcmshell5", "pavucontrol"} << "kcmshell5"
                              << QStringList{"kcm_pulseaudio"};
    QTest::newRow("GNOME: its sound settings")
        << "ubuntu:GNOME" << all << "gnome-control-center" << QStringList{"sound"};
    QTest::newRow("other desktop: pavucontrol first")
        << "XFCE" << all << "pavucontrol" << QStringList{};
    QTest::newRow("no desktop named: pavucontrol first")
        << "" << all << "pavucontrol" << QStringList{};
    QTest::newRow("pavucontrol-qt next")
        << "XFCE" << QStringList{"gnome-control-center", "pwvucontrol", "pavucontrol-qt"}
        << "pavucontrol-qt" << QStringList{};
    QTest::newRow("pwvucontrol next") << "" << QStringList{"gnome-control-center", "pwvucontrol"}
                                      << "pwvucontrol" << QStringList{};
    QTest::newRow("Plasma without its settings")
        << "KDE" << QStringList{"pwvucontrol"} << "pwvucontrol" << QStringList{};
    QTest::newRow("GNOME settings, sound page, elsewhere")
        << "XFCE" << QStringList{"gnome-control-center"} << "gnome-control-center"
        << QStringList{"sound"};
    QTest::newRow("none") << "" << QStringList{} << QString() << QStringList{};
}

void TestVersionMenu::mixerCommand()
{
    QFETCH(QString, desktop);
    QFETCH(QStringList, onPath);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);

    // The variable is set before the window is made and removed only after the trigger, so it
    // covers the desktop whether it is read at start-up or at the choice.
    qputenv("XDG_CURRENT_DESKTOP", desktop.toUtf8());
    FOpener->onPath = onPath;
    FWindow = makeWindow();
    child<QAction>("PlayControl1")->trigger();
    qunsetenv("XDG_CURRENT_DESKTOP");
    // When nothing is found, nothing starts, and looked must hold the lookup order used outside
    // KDE and GNOME.
    if (program.isNull()) {
        QVERIFY(FOpener->started.isEmpty());
        QCOMPARE(FOpener->looked, (QStringList{"pavucontrol", "pavucontrol-qt", "pwvucontrol",
                                               "gnome-control-center"}));
        return;
    }
    QCOMPARE(FOpener->started.size(), 1);
    // The expected full path joins /opt/test/bin/ and the program's name; starting the mixer must
    // open no URL.
    QCOMPARE(FOpener->started[0].first, QStringLiteral("/opt/test/bin/") + program);
    QCOMPARE(FOpener->started[0].second, arguments);
    QVERIFY(FOpener->opened.isEmpty());
}

// The same choice as in mixerCommand, this time through a real click on the open menu; the menu
// must close once the item is chosen.
void TestVersionMenu::mixerCommandThroughTheMenu()
{
    FOpener->onPath = QStringList{QStringLiteral("pavucontrol")};
    FWindow = makeWindow();
    auto* menu = child<QMenu>("PM1");
    QVERIFY(openMenu());
    const QPoint item = pointAt("PlayControl1");
    QTest::mouseClick(menu, Qt::LeftButton, {}, item);
    QTRY_COMPARE_WITH_TIMEOUT(FOpener->started.size(), 1, 2000);
    QCOMPARE(FOpener->started[0].first, QStringLiteral("/opt/test/bin/pavucontrol"));
    QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), 2000);
}

// A right click on the Help item neither chooses it nor closes the menu, even after 200 ms; a left
// click on the same point then opens exactly one document.
void TestVersionMenu::rightClickDoesNotChooseAnItem()
{
    FWindow = makeWindow();
    auto* menu = child<QMenu>("PM1");
    QVERIFY(openMenu());
    const QPoint item = pointAt("Help1");
    QTest::mouseClick(menu, Qt::RightButton, {}, item);
    QTest::qWait(200);
    QVERIFY(FOpener->opened.isEmpty());
    QVERIFY(menu->isVisible());
    // The left button still chooses.
    QTest::mouseClick(menu, Qt::LeftButton, {}, item);
    QTRY_COMPARE_WITH_TIMEOUT(FOpener->opened.size(), 1, 2000);
}

// Nothing that opens documents (no xdg-open): Help says so in the error box.
void TestVersionMenu::helpSaysWhenNothingCanOpen()
{
    FWindow = makeWindow();
    FOpener->cannotOpen = true;
    BoxAnswerer answer;
    child<QAction>("Help1")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(answer.seen, 5000);
    QCOMPARE(FOpener->opened.size(), 1);
    QVERIFY2(answer.text.contains(QLatin1String("readme.txt")) &&
                 answer.text.contains(QLatin1String("xdg-utils")),
             qPrintable(answer.text));
    QCOMPARE(answer.icon, QMessageBox::Critical);
}

// The current folder is changed only after the window exists, so readme.txt must come from the
// folder that is current when Help is chosen, not from the one current at start-up.
void TestVersionMenu::helpOpensReadmeInCurrentFolder()
{
    FWindow = makeWindow();
    const QString before = QDir::currentPath();
    QTemporaryDir elsewhere;
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    child<QAction>("Help1")->trigger();
    // The folder is restored before any comparison, because a failing QCOMPARE returns at once and
    // would otherwise leave the process inside a temporary folder that is about to be removed.
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(FOpener->opened.size(), 1);
    QCOMPARE(
        FOpener->opened[0],
        QUrl::fromLocalFile(QDir(elsewhere.path()).absoluteFilePath(QStringLiteral("readme.txt"))));
    QVERIFY(FOpener->started.isEmpty());
}

void TestVersionMenu::f1InMenuOpensManual()
{
    FWindow = makeWindow();
    QVERIFY(openMenu());
    QWidget* none = nullptr;
    // With no widget given, QTest delivers the key the way the keyboard would, which here means to
    // the open menu.
    QTest::keyClick(none, Qt::Key_F1);
    QTRY_COMPARE_WITH_TIMEOUT(FOpener->opened.size(), 1, 2000);
    QCOMPARE(FOpener->opened[0],
             QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("manual.htm"))));
    // Hiding the menu ends its popup before the test returns.
    child<QMenu>("PM1")->hide();
}

// An installed program finds its documents in its documentation folder, wherever it was
// started from.
void TestVersionMenu::installedProgramOpensInstalledDocuments()
{
    // FDocumentFolder is set before makeWindow. Both Help and F1 then resolve against it, whatever
    // the current folder is, and the two URLs are expected in the order they were asked for.
    FDocumentFolder = QStringLiteral("/usr/share/kelvaro");
    FWindow = makeWindow();
    child<QAction>("Help1")->trigger();
    QVERIFY(openMenu());
    QWidget* none = nullptr;
    QTest::keyClick(none, Qt::Key_F1);
    QTRY_COMPARE_WITH_TIMEOUT(FOpener->opened.size(), 2, 2000);
    QCOMPARE(FOpener->opened[0],
             QUrl::fromLocalFile(QStringLiteral("/usr/share/kelvaro/readme.txt")));
    QCOMPARE(FOpener->opened[1],
             QUrl::fromLocalFile(QStringLiteral("/usr/share/kelvaro/manual.htm")));
    child<QMenu>("PM1")->hide();
}

// F1 is pressed with the focus on each of four controls in turn; the 100 ms wait lets anything
// queued run, and no control may open or start anything.
void TestVersionMenu::f1ElsewhereDoesNothing()
{
    FWindow = makeWindow();
    QWidget* none = nullptr;
    for (const char* name : {"VolBar", "txtVol", "chkMute", "Button1"}) {
        FWindow->findChild<QWidget*>(QLatin1String(name))->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(none, Qt::Key_F1);
    }
    QTest::qWait(100);
    QVERIFY(FOpener->opened.isEmpty());
    QVERIFY(FOpener->started.isEmpty());
}

// trigger blocks inside the dialog's modal loop, so the dialog can only be closed by timers
// running in that loop. Every 20 ms the first timer looks for a modal dialog, records it only if
// it is visible, and rejects it. The five-second failsafe rejects any modal dialog that is still
// open, so the test cannot hang. Because shown is a QPointer, it reads null if the dialog is
// deleted; if no dialog ever appears, the result stays null.
QDialog* TestVersionMenu::chooseAbout()
{
    QPointer<QDialog> shown;
    QTimer answer;
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            if (modal->isVisible())
                shown = modal;
            answer.stop();
            modal->reject();
        }
    });
    answer.start();
    QTimer failsafe;
    failsafe.setSingleShot(true);
    connect(&failsafe, &QTimer::timeout, this, [] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            modal->reject();
    });
    failsafe.start(5000);
    child<QAction>("About1")->trigger(); // returns when the dialog is closed
    return shown;
}

// The dialog is handed in with the window as its parent. After chooseAbout closes it, it is
// hidden, not deleted, and it is still the window's only TfrmAbout child.
void TestVersionMenu::aboutShowsDialogModally()
{
    FWindow = makeWindow();
    auto* about = new TfrmAbout(*FRecordingOpener, FWindow.get());
    FWindow->setAboutDialog(about);
    QVERIFY(!about->isVisible());

    QCOMPARE(chooseAbout(), about);
    QVERIFY(!about->isVisible());
    // The same dialog serves the next showing.
    QCOMPARE(FWindow->findChildren<TfrmAbout*>().size(), 1);
}

// The maker counts its calls. Showing the window makes no dialog; the first choice of About makes
// one, parented to the window; the second choice reuses it, so the count stays at 1.
void TestVersionMenu::aboutDialogMadeAtFirstShowing()
{
    FWindow = makeWindow();
    int made = 0;
    FWindow->setAboutDialogMaker([&] {
        ++made;
        return new TfrmAbout(*FRecordingOpener, FWindow.get());
    });
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
    QCOMPARE(made, 0);
    QVERIFY(FWindow->findChildren<TfrmAbout*>().isEmpty());

    QDialog* first = chooseAbout();
    QVERIFY(first);
    QCOMPARE(made, 1);
    QVERIFY(!first->isVisible());
    QCOMPARE(first->parent(), FWindow.get());
    // Made once: the next showing is the same dialog.
    QCOMPARE(chooseAbout(), first);
    QCOMPARE(made, 1);
    QCOMPARE(FWindow->findChildren<TfrmAbout*>().size(), 1);
}

QTEST_MAIN(TestVersionMenu)
#include "tst_versionmenu.moc"

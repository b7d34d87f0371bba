// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's keyboard: the tab order, Enter and Esc, the captions' letters alone and
// with Alt, and Enter in the open profile list.

#include "support/MainWindowFixture.h"

#include "ui/ProfileBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// The name of the control that has the focus; the profile box's line edit stands for the box.
QString focusedControl()
{
    // Walks up from the focus widget to the first ancestor with an object name; an empty string
    // comes back when nothing has the focus or no ancestor is named.
    QWidget* focus = QApplication::focusWidget();
    while (focus && focus->objectName().isEmpty())
        focus = focus->parentWidget();
    return focus ? focus->objectName() : QString();
}

} // namespace

class TestKeyboard : public MainWindowFixture
{
    Q_OBJECT

private Q_SLOTS:
    void tabOrder();

    void keyboard_data();
    void keyboard();
    void enterInOpenProfileListOnlyClosesIt();
};

void TestKeyboard::tabOrder()
{
    FWindow = makeWindow();
    auto* txtVol = child<QLineEdit>("txtVol");
    // A key click sent to a null widget goes to the widget with the focus, so the start must first
    // be confirmed to be txtVol.
    txtVol->setFocus(Qt::OtherFocusReason);
    QCOMPARE(QApplication::focusWidget(), txtVol);
    // Six presses walk the whole cycle: the last name is txtVol again, so the order wraps back to
    // where it began.
    const QStringList expected{QStringLiteral("chkMute"),    QStringLiteral("VolBar"),
                               QStringLiteral("cmbProfile"), QStringLiteral("Button1"),
                               QStringLiteral("Button2"),    QStringLiteral("txtVol")};
    QWidget* none = nullptr;
    for (const QString& name : expected) {
        QTest::keyClick(none, Qt::Key_Tab);
        QCOMPARE(focusedControl(), name);
    }
}

void TestKeyboard::keyboard_data()
{
    QTest::addColumn<QString>("focus");
    // Key and modifiers are kept as int so rows can be built from the plain enum values;
    // keyboard() casts them back to Qt::Key and Qt::KeyboardModifiers.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // saves and deletes count the clicked signals of Button1 (Save) and Button2 (Delete); muted is
    // chkMute's expected state and also the sound server's.
    QTest::addColumn<int>("saves");
    QTest::addColumn<int>("deletes");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<QString>("focusAfter");

    const int none = Qt::NoModifier;
    const int shift = Qt::ShiftModifier;
    const int ctrl = Qt::ControlModifier;
    const int alt = Qt::AltModifier;
    const int keypad = Qt::KeypadModifier;
    const int enter = Qt::Key_Return;

    // Plain Enter, from the main keys or the keypad, clicks Save from any control except Delete,
    // where it clicks Delete; Enter with Shift, Ctrl or Alt clicks nothing.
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

    // A caption's letter without Alt works outside the text boxes: S and D click their buttons
    // with the focus left in place, M toggles Mute and moves the focus to it, and V and P move the
    // focus to the number box and the profile box.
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
    // In the number box and the profile box these same letters do nothing, and Ctrl+S does nothing
    // anywhere.
    QTest::newRow("m in number box")
        << "txtVol" << int(Qt::Key_M) << none << 0 << 0 << false << "txtVol";
    QTest::newRow("s in number box")
        << "txtVol" << int(Qt::Key_S) << none << 0 << 0 << false << "txtVol";
    QTest::newRow("d in profile box")
        << "cmbProfile" << int(Qt::Key_D) << none << 0 << 0 << false << "cmbProfile";
    QTest::newRow("Ctrl+S on slider")
        << "VolBar" << int(Qt::Key_S) << ctrl << 0 << 0 << false << "VolBar";

    // With Alt the letters act even inside the text boxes.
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

void TestKeyboard::keyboard()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, saves);
    QFETCH(int, deletes);
    QFETCH(bool, muted);
    QFETCH(QString, focusAfter);

    FWindow = makeWindow();
    // Looked up as a plain QWidget because the starting control's type changes from row to row.
    auto* target = FWindow->findChild<QWidget*>(focus);
    QVERIFY(target);
    target->setFocus(Qt::OtherFocusReason);
    // The spies are made after the focus is set, so only clicks caused by the key are counted.
    QSignalSpy saved(child<QPushButton>("Button1"), &QPushButton::clicked);
    QSignalSpy deleted(child<QPushButton>("Button2"), &QPushButton::clicked);

    QWidget* none = nullptr;
    QTest::keyClick(none, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // Buttons pressed by their letter are released (clicked) a moment later.
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), saves, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(deleted.count(), deletes, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(child<QCheckBox>("chkMute")->isChecked(), muted, 2000);
    // After the expected counts are reached, a further 300 ms gives a late second click or toggle
    // time to show up in the checks below.
    QTest::qWait(300);
    QCOMPARE(saved.count(), saves);
    QCOMPARE(deleted.count(), deletes);
    // The server's mute must match the checkbox, so a toggle by key must reach the sound server
    // too.
    QCOMPARE(FServer.sinkMuted(), muted);
    // Esc and the other keys must not close or hide the window.
    QVERIFY(FWindow->isVisible());

    QCOMPARE(focusedControl(), focusAfter);
}

// With the list open, Enter is taken by the popup: the popup closes, and Save, the default button,
// is not clicked.
void TestKeyboard::enterInOpenProfileListOnlyClosesIt()
{
    FWindow = makeWindow();
    auto* box = child<TProfileBox>("cmbProfile");
    box->addItem(QStringLiteral("Night"));
    box->addItem(QStringLiteral("Day"));
    box->setFocus(Qt::OtherFocusReason);
    QSignalSpy saved(child<QPushButton>("Button1"), &QPushButton::clicked);
    box->showPopup();
    // The popup may appear only after events are processed, so this waits up to 2 s for it.
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget() != nullptr, 2000);
    QWidget* none = nullptr;
    QTest::keyClick(none, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget() == nullptr, 2000);
    // A 200 ms wait lets a click that follows the popup's closing still be counted.
    QTest::qWait(200);
    QCOMPARE(saved.count(), 0);
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"

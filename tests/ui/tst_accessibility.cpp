// SPDX-License-Identifier: GPL-3.0-or-later
// What assistive technology sees of the main window, through Qt's accessibility interfaces:
// every control has a name (and a description where it helps), the slider's value and range
// are exposed, and the version label's menu opens from the keyboard too.

#include "support/MainWindowFixture.h"
#include "support/SinkLevels.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTest>

class TestAccessibility : public MainWindowFixture
{
    Q_OBJECT

public:
    TestAccessibility() : MainWindowFixture(12000) {}

private Q_SLOTS:
    void controlsAreNamed_data();
    void controlsAreNamed();
    void sliderExposesValueAndRange();
    void versionMenuOpensFromTheKeyboard();
};

void TestAccessibility::controlsAreNamed_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::newRow("slider") << "VolBar"
                            << "Volume" << int(QAccessible::Slider);
    QTest::newRow("number box") << "txtVol"
                                << "Volume level" << int(QAccessible::EditableText);
    QTest::newRow("Mute") << "chkMute"
                          << "Mute" << int(QAccessible::CheckBox);
    QTest::newRow("profile box") << "cmbProfile"
                                 << "Profile" << int(QAccessible::ComboBox);
    QTest::newRow("Save") << "Button1"
                          << "Save" << int(QAccessible::Button);
    QTest::newRow("Delete") << "Button2"
                            << "Delete" << int(QAccessible::Button);
    QTest::newRow("version label") << "lblVersion"
                                   << "Kelvaro version 1.00" << int(QAccessible::StaticText);
}

void TestAccessibility::controlsAreNamed()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(int, role);
    FWindow = makeWindow();
    auto* widget = FWindow->findChild<QWidget*>(control);
    QVERIFY(widget);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(face && face->isValid());
    QCOMPARE(face->text(QAccessible::Name), name);
    QVERIFY2(!face->text(QAccessible::Description).isEmpty(), qPrintable(control));
    QCOMPARE(int(face->role()), role);
}

void TestAccessibility::sliderExposesValueAndRange()
{
    FWindow = makeWindow();
    auto* slider = child<QSlider>("VolBar");
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(slider);
    QVERIFY(face);
    QAccessibleValueInterface* value = face->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 65535);
    QCOMPARE(value->currentValue().toInt(), 12000);
    // Set through the interface, as a screen reader's user would: the volume follows.
    value->setCurrentValue(30000);
    QCOMPARE(slider->value(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(serverVolume(), pulseLevel(30000), 2000);
}

void TestAccessibility::versionMenuOpensFromTheKeyboard()
{
    FWindow = makeWindow();
    auto* menu = child<QMenu>("PM1");
    QVERIFY(!menu->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 2000);
    // Under the label, where the mouse would have opened it.
    auto* label = child<QLabel>("lblVersion");
    QCOMPARE(menu->pos(), label->mapToGlobal(label->rect().bottomLeft()));
    menu->hide();
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// What assistive technology sees of the main window, through Qt's accessibility interfaces:
// every control has a name (and a description where it helps), the slider's value and range
// are exposed, and the version label's menu opens from the keyboard too. The windows are a
// frame and a dialog whose children come in the Tab key's order, the version label's action
// opens its menu, and the About dialog's link is a focusable link, its image named.

#include "support/MainWindowFixture.h"
#include "support/SinkLevels.h"
#include "ui/about.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTextInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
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
    void windowsAreFrameAndDialog();
    void childrenComeInTabOrder();
    void versionLabelActionOpensMenu_data();
    void versionLabelActionOpensMenu();
    void numberBoxAnswersTextQueries_data();
    void numberBoxAnswersTextQueries();
    void numberBoxSelectionIsItsText();
    void aboutLinkIsAFocusableLink();
    void aboutDialogDescribesItself();
    void aboutLinkOpensFromTheKeyboard_data();
    void aboutLinkOpensFromTheKeyboard();

private:
    // The About dialog over the window, as the program makes it.
    TfrmAbout* makeAbout();
};

TfrmAbout* TestAccessibility::makeAbout()
{
    auto* about = new TfrmAbout(*FRecordingOpener, FWindow.get());
    FWindow->setAboutDialog(about);
    return about;
}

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
    // With its first command active, so that a screen reader names it at once.
    QCOMPARE(menu->activeAction(), menu->actions().value(0));
    QCOMPARE(menu->activeAction()->objectName(), QStringLiteral("PlayControl1"));
    menu->hide();

    // Opened with the mouse, none is active until the pointer or a key chooses one.
    QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 2000);
    QCOMPARE(menu->activeAction(), nullptr);
    menu->hide();
}

void TestAccessibility::windowsAreFrameAndDialog()
{
    FWindow = makeWindow();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(FWindow.get());
    QVERIFY(window);
    // Window is what AT-SPI presents as a frame; Qt's own choice for a plain widget, Client,
    // is a filler.
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), FWindow->windowTitle());

    TfrmAbout* about = makeAbout();
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(about);
    QVERIFY(dialog);
    QCOMPARE(dialog->role(), QAccessible::Dialog);
    about->hide();
}

void TestAccessibility::childrenComeInTabOrder()
{
    FWindow = makeWindow();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(FWindow.get());
    QVERIFY(window);
    QList<QWidget*> tree;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* child = window->child(i);
        QVERIFY(child && child->isValid());
        QCOMPARE(window->indexOfChild(child), i);
        QCOMPARE(child->parent()->object(), FWindow.get());
        tree << qobject_cast<QWidget*>(child->object());
    }

    // Every control of the window is there once (its menu is a window of its own).
    QList<QWidget*> controls = FWindow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    controls.removeIf([](QWidget* w) { return w->isWindow(); });
    QCOMPARE(tree.size(), controls.size());
    for (QWidget* control : controls)
        QVERIFY2(tree.count(control) == 1, qPrintable(control->objectName()));

    // The controls that take the focus, in the order the Tab key visits them from the first.
    QList<QWidget*> tabbed;
    for (QWidget* w : tree)
        if (w->focusPolicy() & Qt::TabFocus)
            tabbed << w;
    QList<QWidget*> visits{tabbed.first()};
    tabbed.first()->setFocus(Qt::TabFocusReason);
    for (qsizetype i = 1; i < tabbed.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // The profile box's line edit has the focus for the box.
        while (focus && focus->parentWidget() != FWindow.get())
            focus = focus->parentWidget();
        visits << focus;
    }
    QCOMPARE(visits, tabbed);
    QCOMPARE(child<QWidget>("txtVol"), tabbed.first());

    // A label right before the control it names.
    for (const char* name : {"Label3", "Label4"}) {
        auto* label = child<QLabel>(name);
        QVERIFY(label->buddy());
        QCOMPARE(tree.indexOf(label) + 1, tree.indexOf(label->buddy()));
    }
    // Min and Max after the slider they stand under.
    QCOMPARE(tree.indexOf(child<QWidget>("Label1")), tree.indexOf(child<QWidget>("VolBar")) + 1);
    QCOMPARE(tree.indexOf(child<QWidget>("Label2")), tree.indexOf(child<QWidget>("VolBar")) + 2);
}

void TestAccessibility::versionLabelActionOpensMenu_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("show menu") << QAccessibleActionInterface::showMenuAction();
    QTest::newRow("press") << QAccessibleActionInterface::pressAction();
}

void TestAccessibility::versionLabelActionOpensMenu()
{
    QFETCH(QString, action);
    FWindow = makeWindow();
    auto* label = child<QLabel>("lblVersion");
    auto* menu = child<QMenu>("PM1");
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(label);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::StaticText);
    QVERIFY(face->state().hasPopup);
    QAccessibleActionInterface* actions = face->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(action));
    QVERIFY(!menu->isVisible());
    actions->doAction(action);
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 2000);
    // Where Shift+F10 opens it: under the label, its first command active.
    QCOMPARE(menu->pos(), label->mapToGlobal(label->rect().bottomLeft()));
    QCOMPARE(menu->activeAction(), menu->actions().value(0));
    menu->hide();
    // The label looks as before: no focus, no context menu of its actions.
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    QCOMPARE(label->contextMenuPolicy(), Qt::NoContextMenu);
}

void TestAccessibility::numberBoxAnswersTextQueries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("boundary");
    QTest::addColumn<QString>("query"); // at, after or before the offset
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    const int word = QAccessible::WordBoundary;
    const int sentence = QAccessible::SentenceBoundary;
    const int character = QAccessible::CharBoundary;
    const int line = QAccessible::LineBoundary;
    // At the end, where a screen reader asks as Ctrl+Right reaches it: the word before.
    QTest::newRow("word at the end") << "65535" << 5 << word << "at"
                                     << "65535" << 0 << 5;
    QTest::newRow("word after the end") << "65535" << 5 << word << "after"
                                        << "" << -1 << -1;
    QTest::newRow("word before the end") << "65535" << 5 << word << "before"
                                         << "" << -1 << -1;
    QTest::newRow("sentence at the end") << "65535" << 5 << sentence << "at"
                                         << "65535" << 0 << 5;
    QTest::newRow("sentence after the end") << "65535" << 5 << sentence << "after"
                                            << "" << -1 << -1;
    QTest::newRow("after a deletion, at the end") << "6555" << 4 << word << "at"
                                                  << "6555" << 0 << 4;
    QTest::newRow("word inside") << "65535" << 2 << word << "at"
                                 << "65535" << 0 << 5;
    QTest::newRow("word at the start") << "65535" << 0 << word << "at"
                                       << "65535" << 0 << 5;
    QTest::newRow("empty box") << "" << 0 << word << "at"
                               << "" << -1 << -1;
    QTest::newRow("past the end") << "65535" << 6 << word << "at"
                                  << "" << -1 << -1;
    // The box holds five characters at most.
    QTest::newRow("second word") << "1 345" << 5 << word << "at"
                                 << "345" << 2 << 5;
    QTest::newRow("between words") << "1 345" << 1 << word << "at"
                                   << "1" << 0 << 1;
    QTest::newRow("word after the first") << "1 345" << 0 << word << "after"
                                          << "345" << 2 << 5;
    QTest::newRow("word before the last") << "1 345" << 5 << word << "before"
                                          << "1" << 0 << 1;
    QTest::newRow("character at the start") << "65535" << 0 << character << "at"
                                            << "6" << 0 << 1;
    QTest::newRow("character before the end") << "65535" << 5 << character << "before"
                                              << "5" << 4 << 5;
    QTest::newRow("line at the end") << "65535" << 5 << line << "at"
                                     << "65535" << 0 << 5;
}

void TestAccessibility::numberBoxAnswersTextQueries()
{
    QFETCH(QString, text);
    QFETCH(int, offset);
    QFETCH(int, boundary);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    QFETCH(int, start);
    QFETCH(int, end);
    FWindow = makeWindow();
    auto* box = child<QLineEdit>("txtVol");
    box->setText(text);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::EditableText);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Volume level"));
    QAccessibleTextInterface* textFace = face->textInterface();
    QVERIFY(textFace);
    QCOMPARE(textFace->characterCount(), text.size());
    QCOMPARE(face->editableTextInterface() != nullptr, true);

    // Qt's own interface never returns from the first of these (the test's watchdog ends it).
    int gotStart = -2;
    int gotEnd = -2;
    const auto type = QAccessible::TextBoundaryType(boundary);
    const QString got = query == QLatin1String("at")
                            ? textFace->textAtOffset(offset, type, &gotStart, &gotEnd)
                        : query == QLatin1String("after")
                            ? textFace->textAfterOffset(offset, type, &gotStart, &gotEnd)
                            : textFace->textBeforeOffset(offset, type, &gotStart, &gotEnd);
    QCOMPARE(got, expected);
    QCOMPARE(gotStart, start);
    QCOMPARE(gotEnd, end);
}

void TestAccessibility::numberBoxSelectionIsItsText()
{
    setServer(65535, false);
    FWindow = makeWindow();
    auto* box = child<QLineEdit>("txtVol");
    QCOMPARE(box->text(), QStringLiteral("65535"));
    // Alt+V selects the whole number, as a label's mnemonic does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), box);
    QCOMPARE(box->selectedText(), QStringLiteral("65535"));
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(box)->textInterface();
    QVERIFY(text);
    QCOMPARE(text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 0);
    QCOMPARE(end, 5);
    QCOMPARE(text->text(start, end), QStringLiteral("65535"));
    QCOMPARE(text->cursorPosition(), 5);

    // The characters' places: side by side, left to right, in the box.
    const QRect box0 = QRect(box->mapToGlobal(QPoint(0, 0)), box->size());
    QRect previous;
    for (int i = 0; i < 5; ++i) {
        const QRect r = text->characterRect(i);
        QVERIFY2(box0.contains(r), qPrintable(QString::number(i)));
        QVERIFY(r.width() > 0);
        if (i > 0)
            QCOMPARE(r.left(), previous.right() + 1);
        QCOMPARE(text->offsetAtPoint(QPoint(r.left() + r.width() / 4, r.center().y())), i);
        previous = r;
    }
    QVERIFY(!text->characterRect(5).isValid());
}

void TestAccessibility::aboutLinkIsAFocusableLink()
{
    FWindow = makeWindow();
    TfrmAbout* about = makeAbout();
    const QRect designed = about->lblHT->geometry();
    about->show();
    about->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), about, 5000);

    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(about->lblHT);
    QVERIFY(link);
    QCOMPARE(link->role(), QAccessible::Link);
    QCOMPARE(link->text(QAccessible::Name), TfrmAbout::homePage().toString());
    QVERIFY(link->state().focusable);
    QVERIFY(link->state().linked);
    QCOMPARE(about->lblHT->geometry(), designed);

    // Pressed through the interface, it opens the page, and the dialog stays.
    QAccessibleActionInterface* actions = link->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(FOpener->opened, QList<QUrl>{TfrmAbout::homePage()});
    QVERIFY(about->isVisible());

    // The image has a name.
    QAccessibleInterface* image = QAccessible::queryAccessibleInterface(about->Image1);
    QVERIFY(image);
    QCOMPARE(image->role(), QAccessible::Graphic);
    QVERIFY(!image->text(QAccessible::Name).isEmpty());

    // The dialog's children: OK, which has the focus, first of those that take it, the link
    // after it.
    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(about);
    QList<QObject*> focusable;
    for (int i = 0; i < dialog->childCount(); ++i)
        if (dialog->child(i)->state().focusable)
            focusable << dialog->child(i)->object();
    QCOMPARE(focusable, (QList<QObject*>{about->Button1, about->lblHT}));
    about->hide();
}

void TestAccessibility::aboutDialogDescribesItself()
{
    FWindow = makeWindow();
    TfrmAbout* about = makeAbout();
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(about);
    QVERIFY(dialog);
    // The name, the version and the notice, in the order they read.
    const QString description = dialog->text(QAccessible::Description);
    qsizetype at = 0;
    for (const QLabel* label : {about->Label1, about->Label2, about->Label3}) {
        QVERIFY(!label->text().isEmpty());
        const qsizetype found = description.indexOf(label->text(), at);
        QVERIFY2(found >= at, qPrintable(description));
        at = found + label->text().size();
    }
    QVERIFY(description.contains(QStringLiteral("Version 1.00")));
    about->hide();
}

void TestAccessibility::aboutLinkOpensFromTheKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Enter") << int(Qt::Key_Return);
}

void TestAccessibility::aboutLinkOpensFromTheKeyboard()
{
    QFETCH(int, key);
    FWindow = makeWindow();
    TfrmAbout* about = makeAbout();
    about->show();
    about->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), about, 5000);
    QCOMPARE(QApplication::focusWidget(), about->Button1);
    QTest::keyClick(about->Button1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), about->lblHT);
    // With the focus, the link looks as under the pointer.
    QVERIFY(about->lblHT->font().underline());

    QTest::keyClick(about->lblHT, Qt::Key(key));
    QCOMPARE(FOpener->opened, QList<QUrl>{TfrmAbout::homePage()});
    QVERIFY(about->isVisible());
    // Enter on OK still closes the dialog.
    QTest::keyClick(about->lblHT, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), about->Button1);
    QVERIFY(!about->lblHT->font().underline());
    QTest::keyClick(about->Button1, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!about->isVisible(), 2000);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The profile box: completion while typing, Backspace, the user's ways of selecting an entry
// (each firing Select once the entry's text is in the box), program changes that fire
// nothing and keep the text, and where Enter goes.

#include "ui/ProfileBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

namespace {

// The order of these names is what the completion cases rely on: "Night" comes before "night2", so
// "n" completes to row 1 first, and "Default" before "Day", so "d" picks row 0 and only "da" moves
// on to row 3. The mixed letter case shows that matching ignores case while the typed letters are
// kept.
const QStringList kProfiles = {QStringLiteral("Default"), QStringLiteral("Night"),
                               QStringLiteral("night2"), QStringLiteral("Day")};

// Stands for the main window: records the keys that reach it.
class KeyRecorder : public QWidget
{
public:
    // Key codes in arrival order. Cases compare it with a one-element list to show that a key
    // reached the window exactly once, or check that it is empty when the box or its list kept the
    // key.
    QList<int> keys;

protected:
    // Gets the keys the box passes on to its parent. Accepting them ends their way up the widget
    // tree here.
    void keyPressEvent(QKeyEvent* event) override
    {
        keys.append(event->key());
        event->accept();
    }
};

// One box inside a KeyRecorder window per case. The members are built in declaration order, so
// window exists before the box that takes it as parent, and box exists before the spy that watches
// it. The window deletes the box as its child, which is why box is a plain pointer.
struct Fixture
{
    // The spy is connected before addItems, so a Select fired while the list is filled would be
    // counted. Cases that expect zero Selects therefore also show that filling the list fires
    // nothing.
    explicit Fixture(const QStringList& items = kProfiles)
        : box(new TProfileBox(&window)), selects(box, &TProfileBox::Select)
    {
        // A fixed window and box geometry gives the box a real size. sendWheel needs that for its
        // centre point, and the popup needs it for its placement.
        window.resize(300, 120);
        box->setGeometry(44, 80, 225, 20);
        box->addItems(items);
        // What the box shows at the moment Select fires.
        QObject::connect(box, &TProfileBox::Select, box,
                         [this] { textsAtSelect.append(box->currentText()); });
    }

    // The list needs a shown window; keys then go the way the window system sends them.
    bool show()
    {
        // Exposure is awaited before activation, because keys sent through a window handle need a
        // mapped window.
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        // The window is activated and the box given the focus, so that keys sent to the window
        // handle arrive at the box. enterWithListClosedReachesWindow checks that the box is then
        // the focus widget.
        window.activateWindow();
        box->setFocus();
        // Each wait returns false on timeout, so callers can wrap the whole call in QVERIFY.
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        // Let the line edit finish its reaction to the activation (it deselects, queued)
        // before a test gives it a selection.
        QCoreApplication::processEvents();
        return true;
    }

    // showPopup can map the popup later than it returns. The view is polled for visibility for up
    // to five seconds, and false is returned if it never shows.
    bool openList()
    {
        box->showPopup();
        return QTest::qWaitFor([this] { return box->view()->isVisible(); }, 5000);
    }

    // The key goes to the popup's top-level window, not to a widget. The window system path then
    // delivers it to whatever has the focus inside the popup, as a real key press with the list
    // open would.
    void listKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(box->view()->window()->windowHandle(), key, modifiers);
    }

    // The highlighted part of the line edit. After a completion this is the tail the box added
    // beyond the typed text, for example "efault" after typing "d"; it is empty when nothing is
    // selected.
    QString selected() const { return box->lineEdit()->selectedText(); }

    // The box's parent, standing in for the main window. Keys the box does not keep end up in its
    // keys list.
    KeyRecorder window;
    TProfileBox* box;
    // Counts every Select. Comparing this count with the size of textsAtSelect shows that each
    // Select was also seen by the connection made in the constructor.
    QSignalSpy selects;
    // One entry per Select: the box's text at the moment the signal fired.
    QStringList textsAtSelect;
};

// Types text key by key, "\b" as Backspace; keys beyond ASCII carry their character as the
// key's text, as keyboard layouts send them.
void typeKeys(QWidget* widget, const QString& keys)
{
    // Goes through the string one UTF-16 unit at a time, so a character outside the BMP would be
    // sent as two separate keys. The non-ASCII names used here are all single units.
    for (const QChar c : keys) {
        // ASCII goes through QTest's char overload, which also maps '\b' to Backspace. Any other
        // character is sent with its upper-case code as the key and the character itself as the
        // text. For example "ä" arrives as key 0xC4 with the text "ä".
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(c.toUpper().unicode()), QString(c),
                                Qt::NoModifier);
    }
}

// One notch is 120. A positive deltaY turns the wheel away from the user, and the wheel cases
// expect that to step to the previous entry. sendEvent delivers the event synchronously, so its
// effect can be checked on the next line.
void sendWheel(QWidget* widget, int deltaY)
{
    // The position is the widget's centre, in widget coordinates, and it is also mapped to global
    // coordinates for the event. The pixel delta is left empty, so only the angle delta counts.
    const QPointF pos(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, deltaY), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &wheel);
}

// An input method event with only a commit string and no preedit. With the default zero arguments
// the string is inserted at the caret. A negative replaceFrom reaches back from the caret, and
// replaceLength sets how many units the string replaces.
void commit(QWidget* widget, const QString& text, int replaceFrom = 0, int replaceLength = 0)
{
    QInputMethodEvent event;
    event.setCommitString(text, replaceFrom, replaceLength);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

// QtTest runs the private slots in declaration order. Each name_data slot supplies the rows for
// the slot of the same name without the suffix, and that slot then runs once per row.
class TestProfileBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void construction();
    void typing_data();
    void typing();
    void typingIntoAPresetText_data();
    void typingIntoAPresetText();
    void commandKeysAreNotTyped();
    void backspace_data();
    void backspace();
    void closedBoxSteps_data();
    void closedBoxSteps();
    void wheel_data();
    void wheel();
    void programChangesFireNothing();
    void programListChangesKeepText_data();
    void programListChangesKeepText();
    void finishingEditingSelectsNothing();
    void enterWithListClosedReachesWindow_data();
    void enterWithListClosedReachesWindow();
    void keysSentToLineEditTakeTheBoxsWay();
    void inputMethodCommit_data();
    void inputMethodCommit();
    void inputMethodCompositionThenCommit();
    void openListSteps_data();
    void openListSteps();
    void openListEnterOnlyCloses();
    void openListHoverThenEnter();
    void openListHoverThenEscape();
    void openListCloseWithNothingHighlighted_data();
    void openListCloseWithNothingHighlighted();
    void openListEscapeKeepsSelection();
    void openListTyping();
    void openListMousePick();
    void longPasteKeepsWholeCharacters_data();
    void longPasteKeepsWholeCharacters();
};

// A box with no items and no window, checked right after construction.
void TestProfileBox::construction()
{
    TProfileBox box;
    QVERIFY(box.isEditable());
    QVERIFY(box.lineEdit());
    // There is no Qt completer: any completion comes from the box itself, as the typing cases
    // show.
    QCOMPARE(box.completer(), nullptr);
    // With NoInsert, Enter never adds the typed text as a new entry.
    QCOMPARE(box.insertPolicy(), QComboBox::NoInsert);
    // At least four visible rows means every row of kProfiles can be on screen at once when the
    // list is open.
    QVERIFY(box.maxVisibleItems() >= 4);
    QCOMPARE(box.itemIndex(), -1);
    QCOMPARE(box.currentText(), QString());
}

// Keys typed into an empty box holding the list {Default, Night, night2, Day}; "\b" is
// Backspace.
void TestProfileBox::typing_data()
{
    // text is the whole box text, selected is the completed tail (its position is checked in
    // typing), index is itemIndex afterwards, and textsAtSelect holds the text seen by each Select
    // in order.
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("textsAtSelect");

    // The typed lower-case "d" stays, and the rest of "Default" is appended and selected. That
    // gives "default" with "efault" highlighted and one Select.
    QTest::newRow("d completes Default, keeping the typed letter")
        << kProfiles << "d"
        << "default"
        << "efault" << 0 << QStringList{"default"};
    QTest::newRow("D") << kProfiles << "D"
                       << "Default"
                       << "efault" << 0 << QStringList{"Default"};
    // "n" completes to "night" and fires Select. "i" still matches the same entry, so no second
    // Select fires, and the selected tail shrinks to "ght".
    QTest::newRow("n then i stays on Night, one Select") << kProfiles << "ni"
                                                         << "night"
                                                         << "ght" << 1 << QStringList{"night"};
    // Each of the first five keys still matches Night, giving one Select. "2" makes "night2",
    // which only row 2 matches, so a second Select fires. A complete match leaves nothing
    // selected.
    QTest::newRow("the whole name then 2 moves on to night2")
        << kProfiles << "night2"
        << "night2"
        << "" << 2 << QStringList{"night", "night2"};
    // "d" matches Default first, because list order decides between matches. "da" no longer
    // matches Default but does match Day, so row 3 is selected and a second Select fires.
    QTest::newRow("first match in list order, then a better one")
        << kProfiles << "da"
        << "day"
        << "y" << 3 << QStringList{"default", "day"};
    QTest::newRow("a letter matching nothing is typed normally") << kProfiles << "x"
                                                                 << "x"
                                                                 << "" << -1 << QStringList{};
    // "n" completes to "night" with "ight" selected. "x" then replaces that selection, giving
    // "nx", which matches nothing. itemIndex stays 1 and no further Select fires.
    QTest::newRow("no match after a completion replaces the rest, keeps the selection")
        << kProfiles << "nx"
        << "nx"
        << "" << 1 << QStringList{"night"};
    // Once the text is longer than any matching name, keys are typed normally and row 1 stays
    // selected.
    QTest::newRow("typing on past the names") << kProfiles << "nightly"
                                              << "nightly"
                                              << "" << 1 << QStringList{"night"};
    // Backspace removes the completed tail and clears itemIndex. "i" then completes the same entry
    // again, and Select fires a second time even though the row is the same.
    QTest::newRow("Backspace clears the selection, typing selects again")
        << kProfiles << "n\bi"
        << "night"
        << "ght" << 1 << QStringList{"night", "night"};
    // "late " matches only "Late night" as a prefix, because the space counts like any letter.
    // "Late" is shorter than the search text and is passed over.
    QTest::newRow("space is a character like any other")
        << QStringList{"Late night", "Late"} << "late "
        << "late night"
        << "night" << 0 << QStringList{"late night"};
    // "ä" matches "Ärger" regardless of case, keeps the typed lower-case letter and selects
    // "rger". "Über" does not start with that letter.
    QTest::newRow("letter case of non-ASCII names")
        << QStringList{"Über", "Ärger"} << QString::fromUtf8("ä") << QString::fromUtf8("ärger")
        << "rger" << 1 << QStringList{QString::fromUtf8("ärger")};
    // With no entries, every key is typed normally and Select never fires.
    QTest::newRow("empty list") << QStringList{} << "ab"
                                << "ab"
                                << "" << -1 << QStringList{};
}

void TestProfileBox::typing()
{
    QFETCH(QStringList, items);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(QString, selected);
    QFETCH(int, index);
    QFETCH(QStringList, textsAtSelect);

    Fixture f(items);
    typeKeys(f.box, keys);

    QCOMPARE(f.box->currentText(), text);
    QCOMPARE(f.selected(), selected);
    // A selected tail must end exactly where the text ends. For "default" with "efault" selected,
    // the selection starts at 7 - 6 = 1.
    if (!selected.isEmpty())
        QCOMPARE(f.box->lineEdit()->selectionStart(), text.size() - selected.size());
    // The caret always ends at the end of the text, whether or not a tail is selected.
    QCOMPARE(f.box->lineEdit()->cursorPosition(), text.size());
    QCOMPARE(f.box->itemIndex(), index);
    QCOMPARE(f.textsAtSelect, textsAtSelect);
    // The spy count and the recorded texts must agree, so no Select was missed by the lambda.
    QCOMPARE(f.selects.count(), textsAtSelect.size());
}

// The search text is the box's text up to the start of its selected part, or all of it
// when nothing is selected, wherever the caret is.
void TestProfileBox::typingIntoAPresetText_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("selectionLength"); // 0: caret at selectionStart
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("index");

    // "Nig" with the caret at its end: the search text is "Nig" plus "h", which is "Nigh". That
    // completes to "Night" with "t" selected.
    QTest::newRow("no selection: the whole text") << "Nig" << 3 << 0 << "h"
                                                  << "Night"
                                                  << "t" << 1;
    // "xyz" is selected, so the search text is "Night" plus "2". This is a full match of night2,
    // the typed casing "Night2" is kept, and nothing is left to select.
    QTest::newRow("selection: the text before it") << "Nightxyz" << 5 << 3 << "2"
                                                   << "Night2"
                                                   << "" << 2;
    // Only "x" is selected. The search text is "Da" plus "y", and the "yz" after the selection is
    // not part of it, so the result is "Day" exactly.
    QTest::newRow("selection in the middle: what follows it is dropped") << "Daxyz" << 2 << 1 << "y"
                                                                         << "Day"
                                                                         << "" << 3;
    // With no selection the whole of "Nigt" counts as the search text, so "Nigth" is searched and
    // matches nothing. The "h" is then typed at the caret, giving "Night" with itemIndex still -1.
    QTest::newRow("caret inside, no selection: whole text, so no match, typed at the caret")
        << "Nigt" << 3 << 0 << "h"
        << "Night"
        << "" << -1;
    // The whole text is selected, so the search text is just "d". That completes to "default" as
    // in an empty box.
    QTest::newRow("selection from the start: the character alone") << "Night" << 0 << 5 << "d"
                                                                   << "default"
                                                                   << "efault" << 0;
}

void TestProfileBox::typingIntoAPresetText()
{
    QFETCH(QString, start);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionLength);
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, selected);
    QFETCH(int, index);

    Fixture f;
    // setEditText fires no Select (programChangesFireNothing), so the spy starts from zero.
    f.box->setEditText(start);
    if (selectionLength > 0)
        f.box->lineEdit()->setSelection(selectionStart, selectionLength);
    else
        f.box->lineEdit()->setCursorPosition(selectionStart);
    typeKeys(f.box, key);

    QCOMPARE(f.box->currentText(), text);
    QCOMPARE(f.selected(), selected);
    QCOMPARE(f.box->itemIndex(), index);
    // Exactly one Select fires when a key completed to an entry, and none otherwise.
    QCOMPARE(f.selects.count(), index >= 0 ? 1 : 0);
}

// Control shortcuts reach the box but type no letters. Row 1 and its text stay as they are, and no
// Select fires.
void TestProfileBox::commandKeysAreNotTyped()
{
    Fixture f;
    // A program selection: it sets the text to "Night" without firing Select.
    f.box->setItemIndex(1);
    QTest::keyClick(f.box, Qt::Key_D, Qt::ControlModifier);
    QTest::keyClick(f.box, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(f.box->itemIndex(), 1);
    QCOMPARE(f.box->currentText(), QStringLiteral("Night"));
    QCOMPARE(f.selects.count(), 0);
}

void TestProfileBox::backspace_data()
{
    // -1 leaves the state that setItemIndex gives. The first row shows that in this state the
    // whole "Night" is selected, so Backspace removes all of it.
    QTest::addColumn<int>("caret"); // -1: the entry's text stays selected
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caretAfter");

    QTest::newRow("selected text is removed") << -1 << "" << 0;
    // The caret at 3 sits after "Nig", so 'g' is removed and the caret moves to 2.
    QTest::newRow("the character before the caret") << 3 << "Niht" << 2;
    QTest::newRow("at the end") << 5 << "Nigh" << 4;
    // Nothing is removed at the start, yet itemIndex still goes to -1, since every Backspace
    // clears the selection.
    QTest::newRow("at the start nothing is removed") << 0 << "Night" << 0;
}

void TestProfileBox::backspace()
{
    QFETCH(int, caret);
    QFETCH(QString, text);
    QFETCH(int, caretAfter);

    Fixture f;
    f.box->setItemIndex(1);
    QCOMPARE(f.box->currentText(), QStringLiteral("Night"));
    if (caret >= 0)
        f.box->lineEdit()->setCursorPosition(caret);
    QTest::keyClick(f.box, Qt::Key_Backspace);

    QCOMPARE(f.box->itemIndex(), -1);
    QCOMPARE(f.box->currentText(), text);
    QCOMPARE(f.box->lineEdit()->cursorPosition(), caretAfter);
    QCOMPARE(f.selects.count(), 0);
}

void TestProfileBox::closedBoxSteps_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("textsAtSelect");

    // The keys are sent to the box directly with no window shown, so these are steps on a closed
    // list.
    const int up = Qt::Key_Up, down = Qt::Key_Down;
    QTest::newRow("Down from none") << -1 << QList<int>{down} << 0 << QStringList{"Default"};
    // From no selection, Up also lands on the first entry rather than doing nothing.
    QTest::newRow("Up from none") << -1 << QList<int>{up} << 0 << QStringList{"Default"};
    QTest::newRow("Down") << 1 << QList<int>{down} << 2 << QStringList{"night2"};
    QTest::newRow("Up") << 1 << QList<int>{up} << 0 << QStringList{"Default"};
    QTest::newRow("two steps, two Selects")
        << 0 << QList<int>{down, down} << 2 << QStringList{"Night", "night2"};
    // At the last entry Down has no row to move to. The index and the edited text stay, and no
    // Select fires.
    QTest::newRow("Down at the end") << 3 << QList<int>{down} << 3 << QStringList{};
    QTest::newRow("Up at the top") << 0 << QList<int>{up} << 0 << QStringList{};
    // On a closed list Page Down moves a single row, from 0 to 1.
    QTest::newRow("Page Down") << 0 << QList<int>{int(Qt::Key_PageDown)} << 1
                               << QStringList{"Night"};
}

void TestProfileBox::closedBoxSteps()
{
    QFETCH(int, start);
    QFETCH(QList<int>, keys);
    QFETCH(int, index);
    QFETCH(QStringList, textsAtSelect);

    Fixture f;
    f.box->setItemIndex(start);
    // Edited text: a step puts the entry's own text back.
    f.box->setEditText(QStringLiteral("edited"));
    for (const int key : keys)
        QTest::keyClick(f.box, Qt::Key(key));

    QCOMPARE(f.box->itemIndex(), index);
    QCOMPARE(f.textsAtSelect, textsAtSelect);
    QCOMPARE(f.selects.count(), textsAtSelect.size());
    // When a step happened, the entry's own text replaced "edited" and is entirely selected.
    // Without a step the box keeps the edited text.
    if (!textsAtSelect.isEmpty()) {
        QCOMPARE(f.box->currentText(), kProfiles.at(index));
        QCOMPARE(f.selected(), kProfiles.at(index));
    } else {
        QCOMPARE(f.box->currentText(), QStringLiteral("edited"));
    }
}

void TestProfileBox::wheel_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("textsAtSelect");

    // -120 is one notch towards the user, which moves to the next entry.
    QTest::newRow("towards the user: next entry")
        << 1 << QList<int>{-120} << 2 << QStringList{"night2"};
    QTest::newRow("away from the user: previous entry")
        << 1 << QList<int>{120} << 0 << QStringList{"Default"};
    QTest::newRow("from none") << -1 << QList<int>{-120} << 0 << QStringList{"Default"};
    // Three half notches add up to -180. One step is taken at -120, and the remaining -60 is too
    // little for another, so the index ends at 1.
    QTest::newRow("half notches add up")
        << 0 << QList<int>{-60, -60, -60} << 1 << QStringList{"Night"};
    // A single -240 event counts as two notches and fires Select once per row passed.
    QTest::newRow("two notches at once")
        << 0 << QList<int>{-240} << 2 << QStringList{"Night", "night2"};
    QTest::newRow("past the end") << 3 << QList<int>{-120} << 3 << QStringList{};
}

void TestProfileBox::wheel()
{
    QFETCH(int, start);
    QFETCH(QList<int>, deltas);
    QFETCH(int, index);
    QFETCH(QStringList, textsAtSelect);

    Fixture f;
    f.box->setItemIndex(start);
    for (const int delta : deltas)
        sendWheel(f.box, delta);

    QCOMPARE(f.box->itemIndex(), index);
    QCOMPARE(f.textsAtSelect, textsAtSelect);
    QCOMPARE(f.selects.count(), textsAtSelect.size());
}

// A bare box with no window, changed only through its own methods. The spy must stay at zero
// through every step.
void TestProfileBox::programChangesFireNothing()
{
    TProfileBox box;
    QSignalSpy selects(&box, &TProfileBox::Select);

    box.setEditText(QStringLiteral("typed"));
    // Adding the first entry to a box holding typed text selects nothing and keeps the text.
    box.addItem(QStringLiteral("Default"));
    QCOMPARE(box.itemIndex(), -1);
    QCOMPARE(box.currentText(), QStringLiteral("typed"));
    box.addItems({QStringLiteral("Night"), QStringLiteral("Day")});

    box.setItemIndex(1);
    QCOMPARE(box.itemIndex(), 1);
    QCOMPARE(box.currentText(), QStringLiteral("Night"));

    // Replacing the text by hand does not drop the selected row.
    box.setEditText(QStringLiteral("Nightx"));
    QCOMPARE(box.itemIndex(), 1);
    // Setting the same row again puts its text back even though the index did not change.
    box.setItemIndex(1);
    QCOMPARE(box.currentText(), QStringLiteral("Night"));

    box.setEditText(QStringLiteral("something"));
    // -1 clears the selection but leaves the text alone.
    box.setItemIndex(-1);
    QCOMPARE(box.itemIndex(), -1);
    QCOMPARE(box.currentText(), QStringLiteral("something"));

    // An index outside the list is treated as no selection, and the text stays.
    box.setItemIndex(7);
    QCOMPARE(box.itemIndex(), -1);
    QCOMPARE(box.currentText(), QStringLiteral("something"));

    box.clear();
    QCOMPARE(box.count(), 0);
    QCOMPARE(selects.count(), 0);
}

// Changing the list keeps what the user sees in the box; the selection goes only with its
// entry.
void TestProfileBox::programListChangesKeepText_data()
{
    QTest::addColumn<int>("selectedRow");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("index");

    // The selected row, the change to apply (parsed by programListChangesKeepText), and the
    // itemIndex expected afterwards.
    QTest::newRow("remove the selected entry") << 2 << "remove 2" << -1;
    QTest::newRow("remove the last entry, selected") << 3 << "remove 3" << -1;
    // Removing row 0 moves the selected night2 from row 2 up to row 1.
    QTest::newRow("remove one before the selected") << 2 << "remove 0" << 1;
    QTest::newRow("remove one after the selected") << 1 << "remove 3" << 1;
    QTest::newRow("remove with nothing selected") << -1 << "remove 0" << -1;
    // Inserting at row 0 pushes the selected night2 from row 2 down to row 3.
    QTest::newRow("insert before the selected") << 2 << "insert 0" << 3;
    QTest::newRow("append") << 2 << "append" << 2;
    QTest::newRow("clear") << 2 << "clear" << -1;
    QTest::newRow("clear with nothing selected") << -1 << "clear" << -1;
    // After the list is cleared, the entry added to the empty list is not selected.
    QTest::newRow("clear, then add to the empty list") << 2 << "clear+append" << -1;
}

void TestProfileBox::programListChangesKeepText()
{
    QFETCH(int, selectedRow);
    QFETCH(QString, change);
    QFETCH(int, index);

    Fixture f;
    f.box->setItemIndex(selectedRow);
    // The user has edited the text: neither Qt's re-selection nor its emptying may show.
    f.box->setEditText(QStringLiteral("my text"));
    // Selects "text" within "my text". The case checks that this selection also survives the
    // change.
    f.box->lineEdit()->setSelection(3, 4);

    // The row number starts at position 7, right after "remove ", so "remove 2" removes row 2.
    if (change.startsWith(QLatin1String("remove ")))
        f.box->removeItem(change.mid(7).toInt());
    else if (change == QLatin1String("insert 0"))
        f.box->insertItem(0, QStringLiteral("Morning"));
    else if (change == QLatin1String("append"))
        f.box->addItem(QStringLiteral("Evening"));
    else if (change == QLatin1String("clear"))
        f.box->clear();
    else if (change == QLatin1String("clear+append")) {
        f.box->clear();
        f.box->addItem(QStringLiteral("Default"));
    } else {
        QFAIL("unknown change");
    }

    QCOMPARE(f.box->itemIndex(), index);
    // A surviving index must still point at the same entry, whatever rows moved around it.
    if (index >= 0)
        QCOMPARE(f.box->itemText(index), kProfiles.at(selectedRow));
    QCOMPARE(f.box->currentText(), QStringLiteral("my text"));
    QCOMPARE(f.selected(), QStringLiteral("text"));
    QCOMPARE(f.selects.count(), 0);
}

// Qt's combo box selects an entry whose name equals the text when editing finishes (focus
// leaving, Enter in the line edit); this box selects only by the user's choice.
void TestProfileBox::finishingEditingSelectsNothing()
{
    Fixture f;
    f.box->setEditText(QStringLiteral("Night"));
    // Emits the line edit's editingFinished signal directly, without moving the focus.
    // invokeMethod returns false if no such signal exists.
    QVERIFY(QMetaObject::invokeMethod(f.box->lineEdit(), "editingFinished"));
    QCOMPARE(f.box->itemIndex(), -1);
    QCOMPARE(f.box->currentText(), QStringLiteral("Night"));
    QCOMPARE(f.selects.count(), 0);
}

void TestProfileBox::enterWithListClosedReachesWindow_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("throughWindowSystem");
    // The first two rows send the key straight to the box. The third shows the window first and
    // sends the key through its window handle, so it reaches the box by way of the focus.
    QTest::newRow("Return") << int(Qt::Key_Return) << false;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << false;
    QTest::newRow("Return through the window system") << int(Qt::Key_Return) << true;
}

void TestProfileBox::enterWithListClosedReachesWindow()
{
    QFETCH(int, key);
    QFETCH(bool, throughWindowSystem);

    Fixture f;
    // The text equals an entry's name; Enter still selects nothing.
    f.box->setEditText(QStringLiteral("Night"));
    if (throughWindowSystem) {
        QVERIFY(f.show());
        // The box must hold the focus, or the key would not pass through it on its way to the
        // window.
        QCOMPARE(QApplication::focusWidget(), f.box);
        QTest::keyClick(f.window.windowHandle(), Qt::Key(key));
    } else {
        QTest::keyClick(f.box, Qt::Key(key));
    }

    // The window gets exactly one key, the same one that was pressed.
    QCOMPARE(f.window.keys, QList<int>{key});
    QCOMPARE(f.box->itemIndex(), -1);
    QCOMPARE(f.box->currentText(), QStringLiteral("Night"));
    QCOMPARE(f.selects.count(), 0);
}

// In real use the line edit holds the focus, so keys sent to it must get the same completion,
// Backspace and Enter handling as keys sent to the box.
void TestProfileBox::keysSentToLineEditTakeTheBoxsWay()
{
    Fixture f;
    QLineEdit* edit = f.box->lineEdit();
    QTest::keyClick(edit, 'n');
    QCOMPARE(f.box->currentText(), QStringLiteral("night"));
    QCOMPARE(f.selected(), QStringLiteral("ight"));
    QCOMPARE(f.box->itemIndex(), 1);
    QCOMPARE(f.selects.count(), 1);

    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(f.box->currentText(), QStringLiteral("n"));
    QCOMPARE(f.box->itemIndex(), -1);

    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(f.window.keys, QList<int>{Qt::Key_Return});
    // Return goes on to the window and adds no Select to the one from "n".
    QCOMPARE(f.selects.count(), 1);
}

void TestProfileBox::inputMethodCommit_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<int>("replaceFrom");
    QTest::addColumn<int>("replaceLength");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("index");

    const QStringList japanese = {QString::fromUtf8("にほん"), QString::fromUtf8("よる")};
    QTest::newRow("completes like a typed character") << kProfiles << "n" << 0 << 0 << "night"
                                                      << "ight" << 1;
    QTest::newRow("several characters at once") << kProfiles << "nigh" << 0 << 0 << "night"
                                                << "t" << 1;
    QTest::newRow("kana") << japanese << QString::fromUtf8("よ") << 0 << 0
                          << QString::fromUtf8("よる") << QString::fromUtf8("る") << 1;
    QTest::newRow("no match: inserted") << kProfiles << "zz" << 0 << 0 << "zz"
                                        << "" << -1;
    // The box is preset to "abcd" with the caret at its end. The commit replaces the two units
    // before the caret, "cd", with "n", giving "abn". A commit that replaces text is inserted
    // without completion.
    QTest::newRow("replacing text around the caret: inserted")
        << kProfiles << "n" << -2 << 2 << "abn"
        << "" << -1;
}

void TestProfileBox::inputMethodCommit()
{
    QFETCH(QStringList, items);
    QFETCH(QString, commit);
    QFETCH(int, replaceFrom);
    QFETCH(int, replaceLength);
    QFETCH(QString, text);
    QFETCH(QString, selected);
    QFETCH(int, index);

    Fixture f(items);
    // Only the replacing row needs text to replace. The other rows commit into an empty box.
    if (replaceLength > 0)
        f.box->setEditText(QStringLiteral("abcd"));
    ::commit(f.box, commit, replaceFrom, replaceLength);

    QCOMPARE(f.box->currentText(), text);
    QCOMPARE(f.selected(), selected);
    QCOMPARE(f.box->itemIndex(), index);
    QCOMPARE(f.selects.count(), index >= 0 ? 1 : 0);
}

void TestProfileBox::inputMethodCompositionThenCommit()
{
    Fixture f({QString::fromUtf8("にほん"), QString::fromUtf8("よる")});
    // A composition with no attributes: "に" is shown while the character is still being composed.
    QInputMethodEvent preedit(QString::fromUtf8("に"), {});
    QCoreApplication::sendEvent(f.box, &preedit);
    // No Select fires while the character is only being composed.
    QCOMPARE(f.selects.count(), 0);
    ::commit(f.box, QString::fromUtf8("に"));

    // The commit completes like a typed character: "に" plus the selected tail "ほん".
    QCOMPARE(f.box->currentText(), QString::fromUtf8("にほん"));
    QCOMPARE(f.selected(), QString::fromUtf8("ほん"));
    QCOMPARE(f.box->itemIndex(), 0);
    QCOMPARE(f.selects.count(), 1);
    // The composition has ended: the next character completes from the text as shown.
    typeKeys(f.box, QStringLiteral("x"));
    // "x" replaces the selected tail, and "にx" matches nothing. Row 0 stays selected, as after
    // "nx" in typing.
    QCOMPARE(f.box->currentText(), QString::fromUtf8("にx"));
    QCOMPARE(f.box->itemIndex(), 0);
}

void TestProfileBox::openListSteps_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QStringList>("textsAtSelect");

    const int up = Qt::Key_Up, down = Qt::Key_Down;
    // With the list open, each step fires its own Select, and the list stays open.
    QTest::newRow("each Down a Select")
        << 0 << QList<int>{down, down, down} << QStringList{"Night", "night2", "Day"};
    QTest::newRow("Up") << 2 << QList<int>{up} << QStringList{"Night"};
    QTest::newRow("Down from none") << -1 << QList<int>{down} << QStringList{"Default"};
    QTest::newRow("End, Home") << 1 << QList<int>{int(Qt::Key_End), int(Qt::Key_Home)}
                               << QStringList{"Day", "Default"};
    // On the open list Page Down reaches the last entry, Day, and Page Up the first. On the closed
    // list Page Down moves only one row.
    QTest::newRow("Page Down, Page Up")
        << 0 << QList<int>{int(Qt::Key_PageDown), int(Qt::Key_PageUp)}
        << QStringList{"Day", "Default"};
    QTest::newRow("Down at the end") << 3 << QList<int>{down} << QStringList{};
}

void TestProfileBox::openListSteps()
{
    QFETCH(int, start);
    QFETCH(QList<int>, keys);
    QFETCH(QStringList, textsAtSelect);

    Fixture f;
    f.box->setItemIndex(start);
    QVERIFY(f.show());
    QVERIFY(f.openList());
    // Each key is checked to leave the list open: a step is not a choice that closes it.
    for (int i = 0; i < keys.size(); ++i) {
        f.listKey(Qt::Key(keys.at(i)));
        QVERIFY(f.box->view()->isVisible());
    }

    QCOMPARE(f.textsAtSelect, textsAtSelect);
    QCOMPARE(f.selects.count(), textsAtSelect.size());
    if (!textsAtSelect.isEmpty()) {
        QCOMPARE(f.box->currentText(), textsAtSelect.last());
        QCOMPARE(f.box->itemIndex(), kProfiles.indexOf(textsAtSelect.last()));
        // The list's highlight follows the selected row.
        QCOMPARE(f.box->view()->currentIndex().row(), f.box->itemIndex());
    } else {
        QCOMPARE(f.box->itemIndex(), start);
    }
    // None of the keys sent to the open list reached the window.
    QVERIFY(f.window.keys.isEmpty());
}

void TestProfileBox::openListEnterOnlyCloses()
{
    Fixture f;
    f.box->setItemIndex(0);
    QVERIFY(f.show());
    QVERIFY(f.openList());
    f.listKey(Qt::Key_Down);
    QCOMPARE(f.selects.count(), 1);

    // Return on the open list closes it. Row 1 was already selected by Down, so no further Select
    // fires.
    f.listKey(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!f.box->view()->isVisible(), 5000);
    QCOMPARE(f.box->itemIndex(), 1);
    QCOMPARE(f.box->currentText(), QStringLiteral("Night"));
    QCOMPARE(f.selects.count(), 1);
    QVERIFY(f.window.keys.isEmpty());

    // Closed again, Enter goes on to the window.
    QTest::keyClick(f.window.windowHandle(), Qt::Key_Return);
    QCOMPARE(f.window.keys, QList<int>{Qt::Key_Return});
}

// The mouse moving over the list moves its highlight and selects nothing; Enter then takes
// the highlighted entry.
void TestProfileBox::openListHoverThenEnter()
{
    Fixture f;
    f.box->setItemIndex(0);
    QVERIFY(f.show());
    QVERIFY(f.openList());
    QAbstractItemView* view = f.box->view();
    // The centre of row 2's rectangle in viewport coordinates. Sending a move event there moves
    // the highlight as the mouse would.
    const QModelIndex target = f.box->model()->index(2, 0);
    const QPoint pos = view->visualRect(target).center();
    QMouseEvent move(QEvent::MouseMove, pos, view->viewport()->mapToGlobal(pos), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
    QCOMPARE(view->currentIndex().row(), 2);
    QCOMPARE(f.selects.count(), 0);
    QCOMPARE(f.box->itemIndex(), 0);
    QCOMPARE(f.box->currentText(), QStringLiteral("Default"));

    // Return takes the highlighted row 2 and fires one Select with "night2".
    f.listKey(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!view->isVisible(), 5000);
    QCOMPARE(f.box->itemIndex(), 2);
    QCOMPARE(f.textsAtSelect, QStringList{"night2"});
    QVERIFY(f.window.keys.isEmpty());

    // Opened again, the highlight starts on the selection.
    QVERIFY(f.openList());
    QCOMPARE(view->currentIndex().row(), 2);
}

// A highlight left by the mouse on a list closed with Esc is gone when it opens again.
void TestProfileBox::openListHoverThenEscape()
{
    Fixture f;
    f.box->setItemIndex(0);
    QVERIFY(f.show());
    QVERIFY(f.openList());
    QAbstractItemView* view = f.box->view();
    const QPoint pos = view->visualRect(f.box->model()->index(3, 0)).center();
    QMouseEvent move(QEvent::MouseMove, pos, view->viewport()->mapToGlobal(pos), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
    QCOMPARE(view->currentIndex().row(), 3);
    // Esc closes the list without taking the row 3 the mouse had highlighted, so row 0 stays
    // selected.
    f.listKey(Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!view->isVisible(), 5000);
    QCOMPARE(f.box->itemIndex(), 0);

    QVERIFY(f.openList());
    QCOMPARE(view->currentIndex().row(), 0);
    // Return on the row that is already selected fires nothing, so the spy stays at zero for the
    // whole case.
    f.listKey(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!view->isVisible(), 5000);
    QCOMPARE(f.box->itemIndex(), 0);
    QCOMPARE(f.box->currentText(), QStringLiteral("Default"));
    QCOMPARE(f.selects.count(), 0);
}

// Closing keys with nothing selected or highlighted keep the text (Qt's popup would take
// them as a choice of "no entry" and empty the box).
void TestProfileBox::openListCloseWithNothingHighlighted_data()
{
    // Each row is a key, with its modifiers, that closes an open list.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier);
    QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier);
    QTest::newRow("Alt+Up") << int(Qt::Key_Up) << int(Qt::AltModifier);
}

void TestProfileBox::openListCloseWithNothingHighlighted()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);

    Fixture f;
    f.box->setEditText(QStringLiteral("new name"));
    QVERIFY(f.show());
    QVERIFY(f.openList());
    // The view taking the focus makes an entry current without highlighting it.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(f.box->view(), &focusIn);
    // No row is highlighted, even though a row may be current after the focus event.
    QVERIFY(!f.box->view()->selectionModel()->hasSelection());
    f.listKey(Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // The list closes, but with no row highlighted it does not replace or empty "new name".
    QTRY_VERIFY_WITH_TIMEOUT(!f.box->view()->isVisible(), 5000);
    QCOMPARE(f.box->currentText(), QStringLiteral("new name"));
    QCOMPARE(f.box->itemIndex(), -1);
    QCOMPARE(f.selects.count(), 0);
    QVERIFY(f.window.keys.isEmpty());
}

void TestProfileBox::openListEscapeKeepsSelection()
{
    Fixture f;
    f.box->setItemIndex(0);
    QVERIFY(f.show());
    QVERIFY(f.openList());
    // Down already selected row 1 and fired Select. Esc does not undo that step.
    f.listKey(Qt::Key_Down);
    f.listKey(Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!f.box->view()->isVisible(), 5000);
    QCOMPARE(f.box->itemIndex(), 1);
    QCOMPARE(f.box->currentText(), QStringLiteral("Night"));
    QCOMPARE(f.selects.count(), 1);
}

// With the list open, typing still goes into the box and completes; the highlight follows.
void TestProfileBox::openListTyping()
{
    Fixture f;
    QVERIFY(f.show());
    QVERIFY(f.openList());
    // The keys go to the popup's window and still reach the box, which completes as with the list
    // closed.
    QTest::keyClick(f.box->view()->window()->windowHandle(), 'n');
    QTest::keyClick(f.box->view()->window()->windowHandle(), 'i');
    QVERIFY(f.box->view()->isVisible());
    QCOMPARE(f.box->currentText(), QStringLiteral("night"));
    QCOMPARE(f.selected(), QStringLiteral("ght"));
    QCOMPARE(f.box->itemIndex(), 1);
    // The highlight moves with the completed entry.
    QCOMPARE(f.box->view()->currentIndex().row(), 1);
    QCOMPARE(f.selects.count(), 1);

    // Backspace sent to the list removes the selected "ght" and clears itemIndex, as with the list
    // closed.
    f.listKey(Qt::Key_Backspace);
    QCOMPARE(f.box->currentText(), QStringLiteral("ni"));
    QCOMPARE(f.box->itemIndex(), -1);

    // Enter keeps what was typed: nothing is highlighted after Backspace.
    f.listKey(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!f.box->view()->isVisible(), 5000);
    QCOMPARE(f.box->currentText(), QStringLiteral("ni"));
    QCOMPARE(f.box->itemIndex(), -1);
    QCOMPARE(f.selects.count(), 1);
}

void TestProfileBox::openListMousePick()
{
    Fixture f;
    f.box->setItemIndex(0);
    QVERIFY(f.show());

    QAbstractItemView* view = f.box->view();
    // Clicks the centre of the given row in the open list's viewport.
    const auto click = [&](int row) {
        const QPoint pos = view->visualRect(f.box->model()->index(row, 0)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
    };

    QVERIFY(f.openList());
    // A click on row 3 closes the list and fires Select with "Day".
    click(3);
    QTRY_VERIFY_WITH_TIMEOUT(!view->isVisible(), 5000);
    QCOMPARE(f.box->itemIndex(), 3);
    QCOMPARE(f.textsAtSelect, QStringList{"Day"});

    // The selected entry picked again is the user's choice too: its text goes back in, past
    // what was typed since, and Select fires, so that its level is recalled.
    f.box->setEditText(QStringLiteral("Dayx"));
    QVERIFY(f.openList());
    click(3);
    QTRY_VERIFY_WITH_TIMEOUT(!view->isVisible(), 5000);
    QCOMPARE(f.box->currentText(), QStringLiteral("Day"));
    QCOMPARE(f.textsAtSelect, (QStringList{"Day", "Day"}));
    // And once more with the text unchanged.
    QVERIFY(f.openList());
    click(3);
    QTRY_VERIFY_WITH_TIMEOUT(!view->isVisible(), 5000);
    // The third click, with the text unchanged, fires Select too, so the count is three.
    QCOMPARE(f.selects.count(), 3);
}

void TestProfileBox::longPasteKeepsWholeCharacters_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    // The limit seen in these rows is 32767 units. 32766 letters plus a two-unit emoji would make
    // 32768, so the emoji is dropped whole rather than cut in half.
    const QString letters(32766, QLatin1Char('a'));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5"); // two UTF-16 units
    QTest::newRow("emoji cut by the limit") << letters + emoji << letters;
    // 32765 letters plus two units is exactly 32767, so the emoji fits and is kept.
    QTest::newRow("emoji that fits") << letters.left(32765) + emoji << letters.left(32765) + emoji;
    QTest::newRow("short text") << QStringLiteral("Night") + emoji
                                << QStringLiteral("Night") + emoji;
}

void TestProfileBox::longPasteKeepsWholeCharacters()
{
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    Fixture f;
    QVERIFY(f.show());
    // What a paste does: the clipboard's text inserted at the caret, cut to the box's limit.
    f.box->lineEdit()->insert(pasted);
    // The length is compared first, because a failing comparison of the whole 32767-unit strings
    // says little about the cause.
    QCOMPARE(f.box->currentText().size(), kept.size());
    QCOMPARE(f.box->currentText(), kept);
    // No lone surrogate was left at the cut.
    QVERIFY(f.box->currentText().isValidUtf16());
}

// Builds the application object and runs every private slot of TestProfileBox in order.
QTEST_MAIN(TestProfileBox)
#include "tst_profilebox.moc"

// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/ProfileBox.h"

#include "ui/WholeCharacters.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

namespace {

// The list shows this many entries before it scrolls.
constexpr int VisibleEntries = 8;

bool isTypedString(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (!QChar::isPrint(c) && category != QChar::Other_PrivateUse &&
            category != QChar::Other_Format)
            return false;
    }
    return true;
}

// A key that types text, by the same rule as QLineEdit: Ctrl and Ctrl+Shift make commands
// (Ctrl+Alt stays text, it is AltGr on some layouts).
bool isTypedText(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    return isTypedString(event.text());
}

bool isListStepKey(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

} // namespace

TProfileBox::TProfileBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(VisibleEntries);

    QLineEdit* edit = lineEdit();
    // Qt would select an entry whose name equals the text when editing finishes; here only
    // the user's choice in the list, the arrow keys, the wheel and completion select.
    disconnect(edit, &QLineEdit::editingFinished, this, nullptr);
    disconnect(edit, &QLineEdit::returnPressed, this, nullptr);
    edit->installEventFilter(this);
    // A long paste never leaves half a character, so the name stays one the settings file
    // can keep.
    keepWholeCharacters(edit);
    // Installed after the popup's own filter, so it sees the list's keys first.
    view()->installEventFilter(this);

    // After the overrides below, activated() comes only from a pick with the mouse.
    connect(this, &QComboBox::activated, this, &TProfileBox::onActivated);

    QAbstractItemModel* items = model();
    connect(items, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this] { beforeModelChange(itemIndex() < 0); });
    connect(items, &QAbstractItemModel::rowsInserted, this, [this] { afterModelChange(); });
    connect(items, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parentIndex, int first, int last) {
                const int row = itemIndex();
                beforeModelChange(row < 0 ||
                                  (parentIndex == rootModelIndex() && row >= first && row <= last));
            });
    connect(items, &QAbstractItemModel::rowsRemoved, this, [this] { afterModelChange(); });
    connect(items, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { beforeModelChange(true); });
    connect(items, &QAbstractItemModel::modelReset, this, [this] { afterModelChange(); });
}

int TProfileBox::itemIndex() const
{
    return currentIndex();
}

void TProfileBox::setItemIndex(int index)
{
    if (index < 0 || index >= count()) {
        if (itemIndex() >= 0)
            clearIndexKeepingText();
        return;
    }
    QComboBox::setCurrentIndex(index);
    highlightSelection();
    const QString name = itemText(index);
    if (lineEdit()->text() != name)
        lineEdit()->setText(name);
    lineEdit()->selectAll();
}

int TProfileBox::findExact(const QString& text) const
{
    for (int row = 0; row < count(); ++row) {
        if (itemText(row).compare(text, Qt::CaseInsensitive) == 0)
            return row;
    }
    return -1;
}

void TProfileBox::showPopup()
{
    QComboBox::showPopup();
    // The highlight is on the selected entry, not where the mouse left it last time, and
    // on none when nothing is selected (the view, on taking the focus, makes the first
    // entry current; the first step must then land on the first entry).
    highlightSelection();
}

void TProfileBox::hidePopup()
{
    // Qt hides the list before it reports a pick with the mouse; onActivated compares
    // against this.
    FIndexBeforeClose = itemIndex();
    QComboBox::hidePopup();
}

void TProfileBox::keyPressEvent(QKeyEvent* event)
{
    if (listOpen() && isListCloseKey(event)) {
        closeList();
        event->accept();
        return;
    }

    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool alt = modifiers & Qt::AltModifier;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (alt)
            showPopup();
        else
            stepBy(event->key() == Qt::Key_Up ? -1 : 1);
        event->accept();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (!alt)
            stepBy(event->key() == Qt::Key_PageUp ? -1 : 1);
        event->accept();
        return;
    case Qt::Key_Enter:
    case Qt::Key_Return:
        // Enter belongs to the window (it clicks Save); the box does nothing with it.
        event->ignore();
        return;
    case Qt::Key_Backspace:
        if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            backspace();
            event->accept();
        } else {
            // Ctrl+Backspace deletes a word; a shortened name no longer names the entry
            // either.
            const QString before = lineEdit()->text();
            QComboBox::keyPressEvent(event);
            if (lineEdit()->text() != before)
                clearIndexKeepingText();
        }
        return;
    default:
        break;
    }

    if (isTypedText(*event)) {
        QString search;
        const int row = completionFor(event->text(), &search);
        if (row >= 0) {
            applyCompletion(row, search);
            event->accept();
            return;
        }
    }
    QComboBox::keyPressEvent(event);
}

void TProfileBox::wheelEvent(QWheelEvent* event)
{
    if (listOpen()) {
        QComboBox::wheelEvent(event);
        return;
    }
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    // One entry per notch; high-resolution wheels send parts of a notch.
    if ((delta > 0) != (FWheelRemainder > 0))
        FWheelRemainder = 0;
    FWheelRemainder += delta;
    while (FWheelRemainder >= QWheelEvent::DefaultDeltasPerStep) {
        FWheelRemainder -= QWheelEvent::DefaultDeltasPerStep;
        stepBy(-1);
    }
    while (FWheelRemainder <= -QWheelEvent::DefaultDeltasPerStep) {
        FWheelRemainder += QWheelEvent::DefaultDeltasPerStep;
        stepBy(1);
    }
    event->accept();
}

void TProfileBox::inputMethodEvent(QInputMethodEvent* event)
{
    // A committed string completes like typed characters; one that replaces text around
    // the caret, or matches no entry, goes to the line edit as it is.
    const QString commit = event->commitString();
    if (event->replacementLength() == 0 && isTypedString(commit)) {
        QString search;
        const int row = completionFor(commit, &search);
        if (row >= 0) {
            // End the composition in the line edit without inserting the string.
            QInputMethodEvent finish;
            lineEdit()->event(&finish);
            applyCompletion(row, search);
            event->accept();
            return;
        }
    }
    QComboBox::inputMethodEvent(event);
}

bool TProfileBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view()) {
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // Claim the closing keys, so that they arrive as key presses below: newer Qt
            // popups act on this event already, taking F4/Alt+Down with no highlighted
            // entry as a choice of "none", which empties the box.
            auto* key = static_cast<QKeyEvent*>(event);
            if (listOpen() && isListCloseKey(key)) {
                key->accept();
                return true;
            }
            break;
        }
        case QEvent::KeyPress:
            return listKeyPress(static_cast<QKeyEvent*>(event));
        case QEvent::InputMethod:
            if (listOpen()) {
                inputMethodEvent(static_cast<QInputMethodEvent*>(event));
                return true;
            }
            break;
        default:
            break;
        }
    } else if (watched == lineEdit()) {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod) {
            // Input sent to the inner line edit takes the box's way (completion, Enter to
            // the window); the box passes on to the line edit what it does not handle.
            QCoreApplication::sendEvent(this, event);
            event->accept();
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

bool TProfileBox::listOpen() const
{
    return view()->isVisible();
}

TProfileBox::EditState TProfileBox::editState() const
{
    const QLineEdit* edit = lineEdit();
    EditState state;
    state.text = edit->text();
    state.cursor = edit->cursorPosition();
    state.selectionStart = edit->selectionStart();
    state.selectionLength = edit->selectionLength();
    return state;
}

void TProfileBox::restoreEditState(const EditState& state)
{
    QLineEdit* edit = lineEdit();
    if (edit->text() != state.text)
        edit->setText(state.text);
    if (state.selectionLength > 0) {
        // Keep the caret at the end of the selection where it was.
        if (state.cursor == state.selectionStart)
            edit->setSelection(state.selectionStart + state.selectionLength,
                               -state.selectionLength);
        else
            edit->setSelection(state.selectionStart, state.selectionLength);
    } else {
        edit->setCursorPosition(state.cursor);
    }
}

void TProfileBox::clearIndexKeepingText()
{
    const EditState state = editState();
    QComboBox::setCurrentIndex(-1);
    restoreEditState(state);
    highlightSelection();
}

void TProfileBox::highlightSelection()
{
    // The list's highlight follows the selection however it changes, also while the list
    // is open and the user types.
    QItemSelectionModel* selection = view()->selectionModel();
    if (!selection)
        return;
    const int row = itemIndex();
    if (row >= 0)
        selection->setCurrentIndex(model()->index(row, modelColumn(), rootModelIndex()),
                                   QItemSelectionModel::ClearAndSelect);
    else
        selection->clear();
}

void TProfileBox::selectByUser(int row)
{
    if (row < 0 || row >= count())
        return;
    const bool changed = row != itemIndex();
    if (changed) {
        QComboBox::setCurrentIndex(row);
        highlightSelection();
    }
    const QString name = itemText(row);
    if (lineEdit()->text() != name)
        lineEdit()->setText(name);
    lineEdit()->selectAll();
    if (changed)
        Q_EMIT Select();
}

void TProfileBox::stepBy(int delta)
{
    const int entries = count();
    if (entries == 0)
        return;
    const int from = itemIndex();
    // With nothing selected, either direction starts at the first entry.
    const int row = from < 0 ? 0 : qBound(0, from + delta, entries - 1);
    if (row != from)
        selectByUser(row);
}

int TProfileBox::completionFor(const QString& typed, QString* search) const
{
    const QLineEdit* edit = lineEdit();
    const QString text = edit->text();
    *search = (edit->hasSelectedText() ? text.left(edit->selectionStart()) : text) + typed;
    for (int row = 0; row < count(); ++row) {
        if (itemText(row).startsWith(*search, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}

void TProfileBox::applyCompletion(int row, const QString& search)
{
    const bool changed = row != itemIndex();
    if (changed) {
        QComboBox::setCurrentIndex(row);
        highlightSelection();
    }
    // What the user typed stays as typed; the rest of the name follows, selected, so that
    // the next character replaces it.
    const QString shown = search + itemText(row).mid(search.size());
    QLineEdit* edit = lineEdit();
    if (edit->text() != shown)
        edit->setText(shown);
    edit->setSelection(int(search.size()), int(shown.size() - search.size()));
    if (changed)
        Q_EMIT Select();
}

void TProfileBox::backspace()
{
    lineEdit()->backspace();
    // The text no longer names the entry, so Delete must not remove it from the list.
    clearIndexKeepingText();
}

bool TProfileBox::isListCloseKey(const QKeyEvent* event) const
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
        return true;
    case Qt::Key_F4:
        return modifiers == Qt::NoModifier;
    case Qt::Key_Up:
    case Qt::Key_Down:
        return modifiers & Qt::AltModifier;
    default:
        return false;
    }
}

bool TProfileBox::listKeyPress(QKeyEvent* event)
{
    if (!listOpen())
        return false;
    if (isListCloseKey(event)) {
        closeList();
        event->accept();
        return true;
    }
    const int key = event->key();
    if (isListStepKey(key)) {
        if (!(event->modifiers() & Qt::AltModifier)) {
            // The view moves its highlight; the step selects the entry it lands on. From
            // no highlight at all, it starts at the first entry.
            if (!highlightedEntry().isValid())
                view()->selectionModel()->clearCurrentIndex();
            static_cast<QObject*>(view())->event(event);
            const QModelIndex landed = highlightedEntry();
            if (landed.isValid() && landed.row() != itemIndex())
                selectByUser(landed.row());
        }
        event->accept();
        return true;
    }
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // The list's own handling: Esc closes it and keeps the selection.
        return false;
    default:
        // Typing goes into the box as with the list closed.
        keyPressEvent(event);
        return true;
    }
}

QModelIndex TProfileBox::highlightedEntry() const
{
    // The view's current entry is highlighted only when it is also selected (the mouse and
    // the arrow keys do both; the view taking the focus only makes an entry current).
    const QAbstractItemView* list = view();
    const QModelIndex current = list->currentIndex();
    if (current.isValid() && list->selectionModel() && list->selectionModel()->isSelected(current))
        return current;
    return {};
}

void TProfileBox::closeList()
{
    const QModelIndex highlighted = highlightedEntry();
    hidePopup();
    // An entry highlighted with the mouse is taken as chosen; the selected one stays as
    // it is, with whatever the user has typed since.
    if (highlighted.isValid() && (highlighted.flags() & Qt::ItemIsEnabled) &&
        highlighted.row() != itemIndex())
        selectByUser(highlighted.row());
}

void TProfileBox::onActivated(int row)
{
    if (row < 0)
        return;
    // A pick with the mouse is the user's choice also when it is the entry already selected:
    // its name goes into the box again, past whatever was typed since, and its level is
    // recalled.
    FIndexBeforeClose = row;
    const QString name = itemText(row);
    if (lineEdit()->text() != name)
        lineEdit()->setText(name);
    lineEdit()->selectAll();
    Q_EMIT Select();
}

void TProfileBox::beforeModelChange(bool dropsSelection)
{
    FModelChanging = true;
    FChangeDropsSelection = dropsSelection;
    FStateBeforeChange = editState();
}

void TProfileBox::afterModelChange()
{
    // Qt selects the first entry added to an empty list, moves the selection to a
    // neighbour when the selected entry is removed, and empties the box when the list is
    // cleared. Changing the list is not a choice of the user's: the selection goes (when
    // its entry went, or there was none) and the text stays.
    if (!FModelChanging)
        return;
    FModelChanging = false;
    if (FChangeDropsSelection && itemIndex() >= 0) {
        QComboBox::setCurrentIndex(-1);
        highlightSelection();
    }
    restoreEditState(FStateBeforeChange);
}

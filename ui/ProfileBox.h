// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QComboBox>
#include <QModelIndex>
#include <QString>

class QEvent;
class QInputMethodEvent;
class QKeyEvent;
class QWheelEvent;

// The profile name box: an editable combo box with its own auto-completion and a Select
// signal that fires only when the user changes the list's selection.
//
// Selection (itemIndex) and text are separate: typing that matches no entry leaves the
// selection alone, Backspace clears it while keeping the text, and changes made by the
// program (adding, removing or clearing entries, setItemIndex, setEditText) never fire
// Select and never replace the text the user sees.
class TProfileBox : public QComboBox
{
    Q_OBJECT
public:
    // Editable, unsorted, no Qt completer, insert policy NoInsert.
    explicit TProfileBox(QWidget* parent = nullptr);

    // The selection index, -1 for none.
    int itemIndex() const;
    // Selects an entry by program and puts its text in the box; fires nothing. -1 (or an
    // index outside the list) clears the selection and keeps the text.
    void setItemIndex(int index);
    // The first entry equal to text ignoring letter case, -1 if none.
    int findExact(const QString& text) const;

    void showPopup() override;
    void hidePopup() override;

Q_SIGNALS:
    // The user changed the selection; the entry's text is already in the box.
    void Select();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct EditState
    {
        QString text;
        int cursor = 0;
        int selectionStart = -1;
        int selectionLength = 0;
    };

    bool listOpen() const;
    EditState editState() const;
    void restoreEditState(const EditState& state);
    // QComboBox::setCurrentIndex(-1) empties an editable box; this keeps the text.
    void clearIndexKeepingText();
    void highlightSelection();

    // The user's ways of changing the selection; each puts the entry's text in the box and
    // fires Select when the selection changed.
    void selectByUser(int row);
    void stepBy(int delta);
    // The entry that completes typed text (-1 if none) and the search text used.
    int completionFor(const QString& typed, QString* search) const;
    void applyCompletion(int row, const QString& search);
    void backspace();

    bool listKeyPress(QKeyEvent* event);
    bool isListCloseKey(const QKeyEvent* event) const;
    QModelIndex highlightedEntry() const;
    void closeList();
    void onActivated(int row);

    void beforeModelChange(bool dropsSelection);
    void afterModelChange();

    int FIndexBeforeClose = -1;
    int FWheelRemainder = 0;
    // Snapshot taken before the list's model changes, put back after Qt's own handling.
    bool FModelChanging = false;
    bool FChangeDropsSelection = false;
    EditState FStateBeforeChange;
};

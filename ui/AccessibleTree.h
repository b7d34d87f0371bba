// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QAction;
class QLabel;
class QLineEdit;
class QWidget;

// What a screen reader finds in the windows, where Qt's own accessible interfaces fall short:
// a top-level window that is a frame with its children in the order the Tab key visits them,
// labels that act when pressed (the version label opens its menu, the home page's address is
// a link) with that act as their accessible action, and a line edit whose text answers every
// query of a screen reader.
namespace AccessibleTree {

// The kind of acting label, which decides how assistive technology presents it.
enum class LabelKind
{
    MenuOpener, // a label that opens a menu: its press and show-menu actions open it
    Link,       // a link: focusable, with a press action
};

// Makes the window a frame to assistive technology, its children ordered as the Tab key
// visits them: a label before the control it names (its buddy), every other control that
// takes no focus after the focusable one it follows in reading order. Call before the
// window is first shown.
void orderByTabChain(QWidget* window);

// Gives the label an action that triggers action. The action becomes the label's own (so a
// screen reader can press it); kind says what the label is presented as.
void setLabelAction(QLabel* label, QAction* action, LabelKind kind);

// Gives the line edit a text interface of the program's own. Qt's (6.4) never returns from a
// query for the word or the sentence at the end of the text, which a screen reader makes as
// the caret reaches the end: the program would hang. Call before the edit is first shown.
void answerTextQueries(QLineEdit* edit);

} // namespace AccessibleTree

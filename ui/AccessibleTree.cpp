// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/AccessibleTree.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QTextBoundaryFinder>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <map>

namespace AccessibleTree {

namespace {

// Dynamic properties that mark the widgets whose interfaces come from here.
constexpr char kTabOrderedWindow[] = "kelvaroTabOrderedWindow";
constexpr char kLabelKind[] = "kelvaroLabelKind";
constexpr char kAnswersTextQueries[] = "kelvaroAnswersTextQueries";

bool readsBefore(const QWidget* a, const QWidget* b)
{
    const QPoint pa = a->geometry().topLeft();
    const QPoint pb = b->geometry().topLeft();
    return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
}

// A top-level window: role Window, which AT-SPI presents as a frame (Qt gives a plain QWidget
// the role Client, a filler), and children ordered as the Tab key visits them.
class TTabOrderedWindow final : public QAccessibleWidget
{
public:
    explicit TTabOrderedWindow(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

    int childCount() const override { return int(ordered().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<QAccessibleInterface*> children = ordered();
        return index >= 0 && index < children.size() ? children.at(index) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return int(ordered().indexOf(const_cast<QAccessibleInterface*>(child)));
    }

private:
    // Qt's own children of the window (its choice of which widgets count), reordered.
    QList<QAccessibleInterface*> ordered() const
    {
        QList<QWidget*> children;
        for (int i = 0, n = QAccessibleWidget::childCount(); i < n; ++i) {
            QAccessibleInterface* face = QAccessibleWidget::child(i);
            if (auto* w = face ? qobject_cast<QWidget*>(face->object()) : nullptr)
                children.append(w);
        }

        // The focusable children in the order of the focus chain, a ring that starts here at
        // the one that reads first.
        QList<QWidget*> chain;
        QWidget* const window = widget();
        for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
            if (children.contains(w) && (w->focusPolicy() & Qt::TabFocus) && !chain.contains(w))
                chain.append(w);
        }
        const auto first = std::min_element(chain.begin(), chain.end(), readsBefore);
        std::rotate(chain.begin(), first, chain.end());

        // The others: a label just before its buddy, the rest after the focusable child they
        // follow in reading order (before all of them when they come first).
        std::map<const QWidget*, QList<QWidget*>> before;
        std::map<const QWidget*, QList<QWidget*>> after;
        QList<QWidget*> lead;
        for (QWidget* w : children) {
            if (chain.contains(w))
                continue;
            const auto* label = qobject_cast<QLabel*>(w);
            if (label && chain.contains(label->buddy())) {
                before[label->buddy()].append(w);
                continue;
            }
            const QWidget* anchor = nullptr;
            for (const QWidget* f : chain) {
                if (readsBefore(f, w) && (!anchor || readsBefore(anchor, f)))
                    anchor = f;
            }
            (anchor ? after[anchor] : lead).append(w);
        }

        QList<QWidget*> order;
        auto append = [&order](QList<QWidget*> widgets) {
            std::stable_sort(widgets.begin(), widgets.end(), readsBefore);
            order.append(widgets);
        };
        append(lead);
        for (QWidget* f : chain) {
            append(before[f]);
            order.append(f);
            append(after[f]);
        }
        QList<QAccessibleInterface*> faces;
        for (QWidget* w : order)
            faces.append(QAccessible::queryAccessibleInterface(w));
        return faces;
    }
};

// A label that acts when pressed: its action is the label's press action (and, for a menu,
// its show-menu action too).
class TActionLabel final : public QAccessibleWidget
{
public:
    TActionLabel(QLabel* label, LabelKind kind)
        : QAccessibleWidget(label,
                            kind == LabelKind::Link ? QAccessible::Link : QAccessible::StaticText),
          FKind(kind)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = static_cast<QLabel*>(widget())->text();
        return text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (FKind == LabelKind::Link)
            state.linked = true;
        else
            state.hasPopup = true;
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (FKind == LabelKind::MenuOpener)
            names << showMenuAction();
        names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name == pressAction() || (FKind == LabelKind::MenuOpener && name == showMenuAction())) {
            if (QAction* action = labelAction())
                action->trigger();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString& name) const override
    {
        QAction* action = labelAction();
        if ((name == pressAction() || name == showMenuAction()) && action &&
            !action->shortcut().isEmpty())
            return {action->shortcut().toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    QAction* labelAction() const
    {
        const QList<QAction*> actions = widget()->actions();
        return actions.isEmpty() ? nullptr : actions.first();
    }

    const LabelKind FKind;
};

// A run of the text: [start, end).
struct Span
{
    int start = -1;
    int end = -1;
};

// The words or the sentences of a text, as QTextBoundaryFinder marks them: from a boundary that
// starts an item to the next one that ends it. The blanks and punctuation between words are no
// words.
QList<Span> itemsOf(QTextBoundaryFinder::BoundaryType type, const QString& text)
{
    QList<Span> items;
    QTextBoundaryFinder finder(type, text);
    int start = -1;
    for (int at = 0; at >= 0; at = finder.toNextBoundary()) {
        const QTextBoundaryFinder::BoundaryReasons reasons = finder.boundaryReasons();
        if ((reasons & QTextBoundaryFinder::EndOfItem) && start >= 0 && at > start) {
            items.append({start, at});
            start = -1;
        }
        if (reasons & QTextBoundaryFinder::StartOfItem)
            start = at;
    }
    return items;
}

// The line edit: Qt's interface for it, but for the text queries by word and by sentence,
// answered here (Qt 6.4's loop forever at the end of the text), and the extents of its
// characters taken from the text's layout as the edit shows it.
class TLineEditText final : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface
{
public:
    explicit TLineEditText(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return shownText();
        return QAccessibleWidget::text(t);
    }

    void setText(QAccessible::Text t, const QString& text) override
    {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        if (!edit()->isReadOnly())
            edit()->setText(text);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = !edit()->isReadOnly();
        state.readOnly = edit()->isReadOnly();
        state.selectableText = true;
        state.passwordEdit = edit()->echoMode() != QLineEdit::Normal;
        return state;
    }

    // QAccessibleTextInterface

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !edit()->hasSelectedText())
            return;
        *startOffset = edit()->selectionStart();
        *endOffset = *startOffset + edit()->selectionLength();
    }

    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }

    void addSelection(int startOffset, int endOffset) override
    {
        setSelection(0, startOffset, endOffset);
    }

    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            edit()->deselect();
    }

    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            edit()->setSelection(startOffset, endOffset - startOffset);
    }

    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }

    QString text(int startOffset, int endOffset) const override
    {
        if (startOffset > endOffset)
            return QString();
        return shownText().mid(startOffset, endOffset - startOffset);
    }

    int characterCount() const override { return int(shownText().size()); }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override
    {
        if (!byItems(boundaryType))
            return QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset,
                                                              endOffset);
        Span before;
        if (offset >= 0 && offset <= characterCount()) {
            const QList<Span> items = itemsOf(finderType(boundaryType), shownText());
            const qsizetype at = itemAt(items, offset);
            const int limit = at >= 0 ? items.at(at).start : offset;
            for (const Span& item : items)
                if (item.end <= limit)
                    before = item;
        }
        return spanText(before, startOffset, endOffset);
    }

    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override
    {
        if (!byItems(boundaryType))
            return QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset,
                                                             endOffset);
        Span after;
        if (offset >= 0 && offset <= characterCount()) {
            for (const Span& item : itemsOf(finderType(boundaryType), shownText())) {
                if (item.start > offset) {
                    after = item;
                    break;
                }
            }
        }
        return spanText(after, startOffset, endOffset);
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override
    {
        if (!byItems(boundaryType))
            return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset,
                                                          endOffset);
        const QList<Span> items = itemsOf(finderType(boundaryType), shownText());
        const qsizetype at = itemAt(items, offset);
        return spanText(at >= 0 ? items.at(at) : Span{}, startOffset, endOffset);
    }

    QRect characterRect(int offset) const override
    {
        const QString text = shownText();
        if (offset < 0 || offset >= text.size())
            return QRect();
        // The caret's place gives where the shown text starts (the edit may have scrolled it),
        // and the font where each character is.
        const QFontMetrics metrics(edit()->font());
        const QRect caret = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int textLeft =
            caret.center().x() - metrics.horizontalAdvance(text.left(edit()->cursorPosition()));
        const QRect local(textLeft + metrics.horizontalAdvance(text.left(offset)), caret.top(),
                          metrics.horizontalAdvance(text.mid(offset, 1)), caret.height());
        return QRect(edit()->mapToGlobal(local.topLeft()), local.size());
    }

    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint local = edit()->mapFromGlobal(point);
        return edit()->rect().contains(local) ? edit()->cursorPositionAt(local) : -1;
    }

    void scrollToSubstring(int startIndex, int endIndex) override
    {
        Q_UNUSED(endIndex);
        edit()->setCursorPosition(startIndex);
    }

    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        // One run of the edit's own font: nothing to tell apart.
        *startOffset = *endOffset = -1;
        if (offset < 0 || offset > characterCount())
            return QString();
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

    // QAccessibleEditableTextInterface

    void deleteText(int startOffset, int endOffset) override
    {
        replaceText(startOffset, endOffset, QString());
    }

    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }

    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        if (edit()->isReadOnly() || startOffset < 0 || endOffset < startOffset)
            return;
        edit()->setSelection(startOffset, endOffset - startOffset);
        if (text.isEmpty())
            edit()->del();
        else
            edit()->insert(text);
    }

private:
    QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }

    // What the edit shows: a password is not told.
    QString shownText() const
    {
        return edit()->echoMode() == QLineEdit::Normal ? edit()->text() : QString();
    }

    static bool byItems(QAccessible::TextBoundaryType type)
    {
        return type == QAccessible::WordBoundary || type == QAccessible::SentenceBoundary;
    }

    static QTextBoundaryFinder::BoundaryType finderType(QAccessible::TextBoundaryType type)
    {
        return type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                 : QTextBoundaryFinder::Sentence;
    }

    // The item the offset is in; between items or at the end, the one before it (as ATK
    // answers); before the first, the first. -1 when there is none or the offset is outside
    // the text.
    qsizetype itemAt(const QList<Span>& items, int offset) const
    {
        if (offset < 0 || offset > characterCount() || items.isEmpty())
            return -1;
        qsizetype before = -1;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items.at(i).start <= offset && offset < items.at(i).end)
                return i;
            if (items.at(i).end <= offset)
                before = i;
        }
        return before >= 0 ? before : 0;
    }

    QString spanText(const Span& span, int* startOffset, int* endOffset) const
    {
        *startOffset = span.start;
        *endOffset = span.end;
        return span.start < 0 ? QString() : text(span.start, span.end);
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (widget->isWindow() && widget->property(kTabOrderedWindow).toBool())
        return new TTabOrderedWindow(widget);
    if (className == QLatin1String("QLineEdit") && widget->property(kAnswersTextQueries).toBool())
        return new TLineEditText(static_cast<QLineEdit*>(widget));
    if (className == QLatin1String("QLabel")) {
        const QVariant kind = widget->property(kLabelKind);
        if (kind.isValid())
            return new TActionLabel(static_cast<QLabel*>(widget), LabelKind(kind.toInt()));
    }
    return nullptr;
}

void install()
{
    // Interfaces are made, and cached, when first asked for: the factory must be in place
    // before then, and once is enough.
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    Q_UNUSED(installed);
}

// An interface made before the widget was marked (Qt makes them as soon as a widget reports a
// change while assistive technology listens) is Qt's own: it goes, so that the next query
// makes the program's.
template <class Interface> void renewInterface(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (face && !dynamic_cast<Interface*>(face))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
}

} // namespace

void orderByTabChain(QWidget* window)
{
    install();
    window->setProperty(kTabOrderedWindow, true);
    renewInterface<TTabOrderedWindow>(window);
}

void setLabelAction(QLabel* label, QAction* action, LabelKind kind)
{
    install();
    label->setProperty(kLabelKind, int(kind));
    // The label's own action: nothing shows it, since the label offers no context menu.
    label->addAction(action);
    if (kind == LabelKind::Link)
        label->setFocusPolicy(Qt::TabFocus);
    renewInterface<TActionLabel>(label);
}

void answerTextQueries(QLineEdit* edit)
{
    install();
    edit->setProperty(kAnswersTextQueries, true);
    renewInterface<TLineEditText>(edit);
}

} // namespace AccessibleTree

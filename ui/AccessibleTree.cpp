// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/AccessibleTree.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QLabel>
#include <QList>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <map>

namespace AccessibleTree {

namespace {

// Dynamic properties that mark the widgets whose interfaces come from here.
constexpr char kTabOrderedWindow[] = "kelvaroTabOrderedWindow";
constexpr char kLabelKind[] = "kelvaroLabelKind";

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

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (widget->isWindow() && widget->property(kTabOrderedWindow).toBool())
        return new TTabOrderedWindow(widget);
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

} // namespace AccessibleTree

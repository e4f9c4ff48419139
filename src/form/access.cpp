/*
 * Keeps a form's controls that lie outside the client widget's rectangle away from the keyboard
 * and from screen readers, and reports a plain window as a frame. ShutOutsideControlsOutOfReach
 * registers a client interface that leaves those children out of its child list. It then takes the
 * focus from each outside direct child and registers an interface that marks it invisible.
 * NextTabStop walks a given Tab order round and skips stops that are hidden, disabled or not
 * reachable by Tab.
 */
#include "form/access.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QWidget>

namespace {

// The checks run in this order, and any other widget reports as Client.
QAccessible::Role RoleOf(const QWidget* control) {
    if (qobject_cast<const QAbstractButton*>(control))
        return QAccessible::PushButton;
    if (qobject_cast<const QListView*>(control))
        return QAccessible::List;
    if (qobject_cast<const QLineEdit*>(control))
        return QAccessible::EditableText;
    if (qobject_cast<const QLabel*>(control))
        return QAccessible::StaticText;
    return QAccessible::Client;
}

// A control that exists and counts as visible for the program, yet never shows.
class OutsideControlAccessible : public QAccessibleWidget {
public:
    explicit OutsideControlAccessible(QWidget* control)
        : QAccessibleWidget(control, RoleOf(control)) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.offscreen = true;
        state.focusable = false;
        return state;
    }
    // A button's name is its caption; every other text comes from the base class.
    QString text(QAccessible::Text t) const override {
        const auto* button = qobject_cast<const QAbstractButton*>(widget());
        if (t == QAccessible::Name && button)
            return button->text();
        return QAccessibleWidget::text(t);
    }
};

// The control's geometry is in its parent's coordinates and client->rect() starts at 0,0, so this
// holds only for direct children of CLIENT; a control of zero size never intersects and so counts
// as outside.
bool IsOutside(const QWidget* control, const QWidget* client) {
    return !control->geometry().intersects(client->rect());
}

// The client area as screen readers see it: without the controls beyond it, which never show.
// They keep an interface of their own (hidden, out of reach) for a reader that asks by widget.
class ClientAccessible : public QAccessibleWidget {
public:
    explicit ClientAccessible(QWidget* client) : QAccessibleWidget(client, QAccessible::Client) {}

    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface* child(int index) const override { return shownChildren().value(index); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return int(shownChildren().indexOf(const_cast<QAccessibleInterface*>(child)));
    }

private:
    // Rebuilt on every call, so the count, the lookup and the index always agree with the current
    // geometry; null children are dropped, and children that are not widgets are kept.
    QList<QAccessibleInterface*> shownChildren() const {
        QList<QAccessibleInterface*> shown;
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface* child = QAccessibleWidget::child(i);
            const auto* control = child ? qobject_cast<const QWidget*>(child->object()) : nullptr;
            if (child && !(control && IsOutside(control, widget())))
                shown.append(child);
        }
        return shown;
    }
};

bool TakesTabFocus(const QWidget* stop) {
    return stop->isVisible() && stop->isEnabled() && (stop->focusPolicy() & Qt::TabFocus);
}

} // namespace

// With no focused stop found, the start is set one before the first (forward) or one after the
// last (backward). For example, four stops, forward, start 3: step 1 gives index 0. The last step
// comes back to the focused stop itself, and an empty ORDER gives null.
QWidget* NextTabStop(const QList<QWidget*>& order, const QWidget* focused, bool forward) {
    const qsizetype count = order.size();
    qsizetype at = -1;
    for (qsizetype i = 0; i < count && at < 0; ++i)
        if (focused && (order[i] == focused || order[i]->focusProxy() == focused))
            at = i;
    if (at < 0)
        at = forward ? count - 1 : 0;
    for (qsizetype step = 1; step <= count; ++step) {
        QWidget* stop = order[(at + (forward ? step : count - step)) % count];
        if (TakesTabFocus(stop))
            return stop;
    }
    return nullptr;
}

void ShutOutsideControlsOutOfReach(QWidget* client) {
    QAccessible::registerAccessibleInterface(new ClientAccessible(client));
    // Direct children only: a widget nested inside an outside control keeps its own focus policy.
    for (QWidget* control : client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!IsOutside(control, client))
            continue;
        control->setFocusPolicy(Qt::NoFocus);
        QAccessible::registerAccessibleInterface(new OutsideControlAccessible(control));
    }
}

void ReportAsFrame(QWidget* window) {
    // A plain widget is a "client" to screen readers; the window's caption names the frame.
    QAccessible::registerAccessibleInterface(new QAccessibleWidget(window, QAccessible::Window));
}

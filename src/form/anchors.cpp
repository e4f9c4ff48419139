#include "form/anchors.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// One axis: START and LENGTH of the control, GROWTH of the parent along it.
std::pair<int, int> AnchoredSpan(int start, int length, bool nearEdge, bool farEdge, int growth) {
    if (nearEdge && farEdge)
        return {start, length + growth};
    if (farEdge)
        return {start + growth, length};
    if (nearEdge)
        return {start, length};
    return {start + growth / 2, length};
}

} // namespace

QRect AnchoredRect(const QRect& design, Anchors anchors, QSize designParent, QSize parent) {
    const auto [left, width] =
        AnchoredSpan(design.left(), design.width(), anchors.testFlag(Anchor::Left),
                     anchors.testFlag(Anchor::Right), parent.width() - designParent.width());
    const auto [top, height] =
        AnchoredSpan(design.top(), design.height(), anchors.testFlag(Anchor::Top),
                     anchors.testFlag(Anchor::Bottom), parent.height() - designParent.height());
    return {left, top, width, height};
}

// Edges are scaled, not lengths, so that controls that touch at 12 pixels still touch.
QRect ScaledRect(const QRect& design, qreal scale) {
    const auto at = [scale](int value) { return int(std::lround(value * scale)); };
    return QRect(
        QPoint(at(design.left()), at(design.top())),
        QPoint(at(design.left() + design.width()) - 1, at(design.top() + design.height()) - 1));
}

QSize ScaledSize(QSize design, qreal scale) {
    return ScaledRect(QRect(QPoint(0, 0), design), scale).size();
}

Anchoring::Anchoring(QWidget* reference, QSize designSize, qreal scale)
    : QObject(reference), reference_(reference), designSize_(designSize), scale_(scale) {
    reference->installEventFilter(this);
}

void Anchoring::anchor(QWidget* control, Anchors anchors, Sizing sizing) {
    anchored_.append({control, control->geometry(), anchors, sizing});
    place();
}

void Anchoring::place() {
    const QSize designSize = ScaledSize(designSize_, scale_);
    // Until it is first laid out, the reference stands at its described size.
    const QSize size = reference_->testAttribute(Qt::WA_Resized) ? reference_->size() : designSize;
    for (const Anchored& item : std::as_const(anchored_)) {
        QRect design = ScaledRect(item.design, scale_);
        if (item.sizing == Sizing::Own)
            design.setSize(item.control->size());
        // A label a line high at 12 pixels stays a line high in a larger font, whose line may
        // be more than the scaled height.
        else if (scale_ > 1.0 && qobject_cast<QLabel*>(item.control))
            design.setHeight(std::max(design.height(), item.control->fontMetrics().height()));
        item.control->setGeometry(AnchoredRect(design, item.anchors, designSize, size));
    }
}

bool Anchoring::eventFilter(QObject* watched, QEvent* event) {
    if (watched == reference_ && event->type() == QEvent::Resize)
        place();
    return false;
}

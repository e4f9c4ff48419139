#pragma once

#include <QFlags>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QVector>

class QWidget;

// The edges of its parent that a control keeps its distance to when the parent changes size. A
// control held by both edges of an axis stretches along it; by one, it keeps its distance to that
// one; by neither, it keeps its centre's place relative to the parent's centre.
enum class Anchor { Left = 1, Top = 2, Right = 4, Bottom = 8 };
Q_DECLARE_FLAGS(Anchors, Anchor)
Q_DECLARE_OPERATORS_FOR_FLAGS(Anchors)

inline constexpr Anchors kAnchorTopLeft = {Anchor::Left, Anchor::Top};
inline constexpr Anchors kAnchorAll = {Anchor::Left, Anchor::Top, Anchor::Right, Anchor::Bottom};

// Where a control placed at DESIGN in a parent of DESIGN_PARENT size goes once the parent has
// grown (or shrunk) to PARENT, as ANCHORS hold it.
QRect AnchoredRect(const QRect& design, Anchors anchors, QSize designParent, QSize parent);

// DESIGN multiplied by SCALE: the place of a control laid out at 12-pixel fonts once the fonts
// are SCALE times as large.
QRect ScaledRect(const QRect& design, qreal scale);
QSize ScaledSize(QSize design, qreal scale);

// Places the controls anchored to it whenever its reference widget changes size: each at its
// described place, scaled by the window's font scale, then moved or stretched by how much the
// reference is larger or smaller than its own described size, scaled alike. The controls may lie
// on the reference itself or on a page inside it that grows with it.
class Anchoring : public QObject {
public:
    Anchoring(QWidget* reference, QSize designSize, qreal scale);

    // Whether a control takes its scaled described size or keeps the one it gave itself (a
    // label sized to its text).
    enum class Sizing { Scaled, Own };

    // Anchors CONTROL, whose present geometry is its described place at 12-pixel fonts.
    void anchor(QWidget* control, Anchors anchors, Sizing sizing = Sizing::Scaled);
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Anchored {
        QWidget* control;
        QRect design;
        Anchors anchors;
        Sizing sizing;
    };
    QWidget* reference_;
    QSize designSize_;
    qreal scale_;
    QVector<Anchored> anchored_;
};

#pragma once

#include <QLabel>

// A label that reports a click with the left button, as the window's link labels and the
// header picture need.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

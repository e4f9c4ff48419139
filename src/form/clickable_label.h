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

// A link label: a clickable label that also takes the keyboard focus by Tab, shows it with a
// frame, and opens with Enter or Space as with a click. Screen readers see it as a link.
class LinkLabel : public ClickableLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

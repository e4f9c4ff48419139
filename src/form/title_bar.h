#pragma once

#include <QPoint>
#include <QWidget>

class QLabel;
class QToolButton;

// The skinned title bar that a frameless window draws for itself: the window icon, the caption
// (both follow the window), and the minimise and close buttons with the hints "Minimize" and
// "Close". There is no maximise button. Dragging the bar moves the window.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(QWidget* window);

    static constexpr int kHeight = 26;

    QLabel* icon = nullptr;
    QLabel* caption = nullptr;
    QToolButton* minimizeButton = nullptr;
    QToolButton* closeButton = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void showIcon();

    QWidget* window_;
    // Set while the window follows the mouse by hand, where the window system can't move it.
    bool dragging_ = false;
    QPoint grabOffset_;
};

// Gives WINDOW a fixed size around a client area of CLIENT_SIZE and returns the widget, of
// exactly that size, in which the window's controls belong. While the skin is active the window
// is frameless and wears the skinned frame and title bar; otherwise the window system's frame
// stays and the client area fills the window.
QWidget* FrameClientArea(QWidget* window, QSize clientSize);

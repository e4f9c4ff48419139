#pragma once

#include <QPoint>
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

// The skinned title bar that a frameless window draws for itself: the window icon, the caption
// (both follow the window), and the minimise and close buttons with the hints "Minimize" and
// "Close". There is no maximise button. Dragging the bar moves the window. A click on the icon
// or Alt+Space opens the system menu: Move (by the arrow keys), Minimize, Close.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(QWidget* window);

    static constexpr int kHeight = 26;

    QLabel* icon = nullptr;
    QLabel* caption = nullptr;
    QToolButton* minimizeButton = nullptr;
    QToolButton* closeButton = nullptr;
    QMenu* systemMenu = nullptr;

    void showSystemMenu();
    void startKeyboardMove();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showIcon();
    void createSystemMenu();
    void endKeyboardMove();

    QWidget* window_;
    // Set while the window follows the mouse by hand, where the window system can't move it.
    bool dragging_ = false;
    QPoint grabOffset_;
    // Set while the arrow keys move the window, after the system menu's "Move".
    bool movingByKeys_ = false;
    QPoint moveStart_;
};

// Gives WINDOW a fixed size around a client area of CLIENT_SIZE and returns the widget, of
// exactly that size, in which the window's controls belong. While the skin is active the window
// is frameless and wears the skinned frame and title bar; otherwise the window system's frame
// stays and the client area fills the window.
QWidget* FrameClientArea(QWidget* window, QSize clientSize);

// Fixes the size of a window made by FrameClientArea to its client area and frame where they fit
// in AVAILABLE; where they don't, the window takes what there is and its client area scrolls.
void FitClientArea(QWidget* window, QSize available);

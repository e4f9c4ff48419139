#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QToolButton;

// The skinned title bar that a frameless window draws for itself: the window icon, the caption
// (both follow the window), and the minimise, maximise (restore, while maximised) and close
// buttons with the hints "Minimize", "Maximize" ("Restore") and "Close". Dragging the bar moves
// the window, a double click maximises or restores it. A click on the icon or Alt+Space opens
// the system menu: Restore, Move (by the arrow keys), Minimize, Maximize, Close.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(QWidget* window);

    // The bar's height at 12-pixel fonts; it grows with a larger caption font.
    static constexpr int kHeight = 26;

    QLabel* icon = nullptr;
    QLabel* caption = nullptr;
    QToolButton* minimizeButton = nullptr;
    QToolButton* maximizeButton = nullptr;
    QToolButton* closeButton = nullptr;
    QMenu* systemMenu = nullptr;

    void showSystemMenu();
    void startKeyboardMove();
    // Maximises the window, or restores it when it is maximised.
    void toggleMaximized();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showIcon();
    void createSystemMenu();
    void endKeyboardMove();
    void showWindowState();

    QAction* restoreAction_ = nullptr;
    QAction* maximizeAction_ = nullptr;

    QWidget* window_;
    // Set while the window follows the mouse by hand, where the window system can't move it.
    bool dragging_ = false;
    QPoint grabOffset_;
    // Set while the arrow keys move the window, after the system menu's "Move".
    bool movingByKeys_ = false;
    QPoint moveStart_;
};

// Where a frame that stood at START lies once its EDGES have been dragged by DELTA, never smaller
// than MINIMUM: an edge stops where the frame would get too small, the opposite one stays.
QRect ResizedFrame(const QRect& start, Qt::Edges edges, QPoint delta, QSize minimum);

// The edges of a frame of SIZE that a point AT on its border of BORDER pixels grabs; near a
// corner (within CORNER pixels along the border) both of its edges.
Qt::Edges FrameEdgesAt(QPoint at, QSize size, int border, int corner);

// Gives WINDOW a client area of at least CLIENT_SIZE, which grows with the window, and returns
// the widget in which the window's controls belong. The window opens at the size that holds the
// client area at CLIENT_SIZE; it can be resized and maximised. While the skin is active the
// window is frameless and wears the skinned frame, whose edges resize it, and title bar;
// otherwise the window system's frame stays and the client area fills the window.
QWidget* FrameClientArea(QWidget* window, QSize clientSize);

// Gives a window made by FrameClientArea the least size that holds its client area and frame,
// where that fits in AVAILABLE; where it doesn't, the window takes what there is and its client
// area scrolls. A window larger than AVAILABLE shrinks to it.
void FitClientArea(QWidget* window, QSize available);

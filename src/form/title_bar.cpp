/*
 * Gives windows under the skin a drawn title bar and a resizable frame in place of the window
 * system's own, and wraps each window's content in a scroll area sized to the room available.
 * FrameClientArea puts a scroll view around a client widget. When SkinActive() holds, it also
 * makes the window frameless, stacks a TitleBar above the view inside a kFrameWidth margin, and
 * attaches a FrameResizer that handles the mouse in that margin. TitleBar mirrors the window's
 * title, icon and maximised state, and moves the window by mouse drag or by arrow keys from its
 * system menu. Each move or resize asks the window system first, then falls back to following the
 * mouse; FitClientArea sets the window's least size from the client's minimum plus frame and
 * scroll bars.
 */
#include "form/title_bar.h"

#include "form/clickable_label.h"
#include "form/skin.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace {

// Thickness of the skinned frame: the layout margin around the title bar and view, and the band in
// which the mouse resizes.
constexpr int kFrameWidth = 3;
// Along the frame, this far from a corner a drag takes both of the corner's edges.
constexpr int kCornerReach = 16;
constexpr int kIconSize = 16;
// The object name by which FitClientArea finds the scroll view that FrameClientArea made.
constexpr char kClientViewName[] = "ClientView";

enum class Glyph { Minimize, Maximize, Restore, Close };

// The caption buttons' glyphs, drawn white to stand on the skin's coloured buttons, at the
// screen's own resolution so that they stay sharp on a scaled screen.
QIcon glyphIcon(Glyph glyph) {
    const qreal ratio = qApp->devicePixelRatio();
    // The pixmap is 12 x 12 in logical pixels and 12 x 12 times the ratio in device pixels; the
    // drawing coordinates below stay logical.
    QPixmap pixmap(QSize(12, 12) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    switch (glyph) {
    case Glyph::Close:
        painter.drawLine(QPointF(2.5, 2.5), QPointF(9.5, 9.5));
        painter.drawLine(QPointF(9.5, 2.5), QPointF(2.5, 9.5));
        break;
    case Glyph::Minimize:
        painter.drawLine(QPointF(2.5, 9), QPointF(9.5, 9));
        break;
    case Glyph::Maximize:
        painter.drawRect(QRectF(2, 2, 8, 8));
        break;
    case Glyph::Restore:
        // Restore uses a thinner pen: a front square, plus the top and right edges of the square
        // behind it.
        painter.setPen(QPen(Qt::white, 1.5));
        painter.drawRect(QRectF(1.5, 4.5, 6, 6));
        painter.drawPolyline(QPolygonF{{4.5, 2.5}, {10.5, 2.5}, {10.5, 8.5}});
        break;
    }
    painter.end();
    return QIcon(pixmap);
}

// A caption button showing HINT when the mouse rests on it, and named SPOKENNAME to screen
// readers, in the window's language.
QToolButton* captionButton(QWidget* parent, const char* name, const QString& hint,
                           const QString& spokenName, Glyph glyph) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    button->setAccessibleName(spokenName);
    button->setIcon(glyphIcon(glyph));
    button->setIconSize(QSize(12, 12));
    // With no focus, clicking a caption button leaves focus where it was, and Tab never stops on
    // it.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

TitleBar::TitleBar(QWidget* window) : QWidget(window), window_(window) {
    setObjectName(QStringLiteral("TitleBar"));
    setAttribute(Qt::WA_StyledBackground);
    // A caption in a larger desktop font gets the room it needs.
    setFixedHeight(std::max(kHeight, fontMetrics().height() + 10));

    icon = new ClickableLabel(this);
    icon->setObjectName(QStringLiteral("TitleBarIcon"));
    icon->setAccessibleName(QStringLiteral("系统菜单"));
    icon->setFixedSize(kIconSize, kIconSize);
    caption = new QLabel(window->windowTitle(), this);
    caption->setObjectName(QStringLiteral("TitleBarCaption"));
    minimizeButton = captionButton(this, "TitleBarMinimize", QStringLiteral("Minimize"),
                                   QStringLiteral("最小化"), Glyph::Minimize);
    maximizeButton = captionButton(this, "TitleBarMaximize", QStringLiteral("Maximize"),
                                   QStringLiteral("最大化"), Glyph::Maximize);
    closeButton = captionButton(this, "TitleBarClose", QStringLiteral("Close"),
                                QStringLiteral("关闭"), Glyph::Close);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 2, 0);
    row->setSpacing(6);
    row->addWidget(icon);
    row->addWidget(caption, 1);
    row->addWidget(minimizeButton);
    row->addWidget(maximizeButton);
    row->addWidget(closeButton);

    showIcon();
    // The caption and icon keep following the window's title and icon.
    connect(window, &QWidget::windowTitleChanged, caption, &QLabel::setText);
    connect(window, &QWidget::windowIconChanged, this, &TitleBar::showIcon);
    connect(minimizeButton, &QToolButton::clicked, window, &QWidget::showMinimized);
    connect(maximizeButton, &QToolButton::clicked, this, &TitleBar::toggleMaximized);
    connect(closeButton, &QToolButton::clicked, window, &QWidget::close);
    // Must come before showWindowState, which enables the menu's restore and maximise actions.
    createSystemMenu();
    // The filter passes WindowStateChange to showWindowState, so the button and menu follow
    // maximising by any route, including the window system's own.
    window->installEventFilter(this);
    showWindowState();
}

void TitleBar::toggleMaximized() {
    if (window_->isMaximized())
        window_->showNormal();
    else
        window_->showMaximized();
}

// The maximise button and the menu follow the window's state, however it changed.
void TitleBar::showWindowState() {
    const bool maximized = window_->isMaximized();
    maximizeButton->setIcon(glyphIcon(maximized ? Glyph::Restore : Glyph::Maximize));
    maximizeButton->setToolTip(maximized ? QStringLiteral("Restore") : QStringLiteral("Maximize"));
    maximizeButton->setAccessibleName(maximized ? QStringLiteral("还原")
                                                : QStringLiteral("最大化"));
    // Restore is offered only when the window is maximised, Maximize only when it is not.
    restoreAction_->setEnabled(maximized);
    maximizeAction_->setEnabled(!maximized);
}

bool TitleBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::WindowStateChange)
        showWindowState();
    return QWidget::eventFilter(watched, event);
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    // A left double click toggles maximising; other buttons do nothing here.
    if (event->button() == Qt::LeftButton)
        toggleMaximized();
}

void TitleBar::createSystemMenu() {
    systemMenu = new QMenu(this);
    systemMenu->setObjectName(QStringLiteral("SystemMenu"));
    restoreAction_ =
        systemMenu->addAction(QStringLiteral("&Restore"), window_, &QWidget::showNormal);
    systemMenu->addAction(QStringLiteral("&Move"), this, &TitleBar::startKeyboardMove);
    systemMenu->addAction(QStringLiteral("Mi&nimize"), window_, &QWidget::showMinimized);
    maximizeAction_ =
        systemMenu->addAction(QStringLiteral("Ma&ximize"), window_, &QWidget::showMaximized);
    systemMenu->addSeparator();
    systemMenu->addAction(QStringLiteral("&Close"), window_, &QWidget::close);
    // icon is created as a ClickableLabel in the constructor, so it is cast to that type.
    connect(static_cast<ClickableLabel*>(icon), &ClickableLabel::clicked, this,
            &TitleBar::showSystemMenu);
    // Parented to the window, so Alt+Space opens the menu from anywhere in it.
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), window_);
    connect(shortcut, &QShortcut::activated, this, &TitleBar::showSystemMenu);
}

void TitleBar::showSystemMenu() {
    // Pops up just below the icon's bottom-left corner.
    systemMenu->popup(icon->mapToGlobal(QPoint(0, icon->height())));
}

void TitleBar::startKeyboardMove() {
    // A maximised window is restored first so it can move. The start position is kept for Escape,
    // and grabbing the keyboard sends every key to keyPressEvent until endKeyboardMove.
    if (window_->isMaximized())
        window_->showNormal();
    moveStart_ = window_->pos();
    movingByKeys_ = true;
    grabKeyboard();
}

void TitleBar::endKeyboardMove() {
    movingByKeys_ = false;
    releaseKeyboard();
}

void TitleBar::keyPressEvent(QKeyEvent* event) {
    if (!movingByKeys_)
        return QWidget::keyPressEvent(event);
    // Arrows move by 8 pixels (1 with Ctrl); Enter ends there, Escape puts the window back.
    const int step = event->modifiers() & Qt::ControlModifier ? 1 : 8;
    // Keys other than these are swallowed while the move lasts. Example: Right twice and then
    // Ctrl+Down move the window 16 pixels right and 1 down; Escape then returns it to where the
    // move began.
    switch (event->key()) {
    case Qt::Key_Left:
        window_->move(window_->pos() + QPoint(-step, 0));
        break;
    case Qt::Key_Right:
        window_->move(window_->pos() + QPoint(step, 0));
        break;
    case Qt::Key_Up:
        window_->move(window_->pos() + QPoint(0, -step));
        break;
    case Qt::Key_Down:
        window_->move(window_->pos() + QPoint(0, step));
        break;
    case Qt::Key_Escape:
        window_->move(moveStart_);
        endKeyboardMove();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        endKeyboardMove();
        break;
    default:
        break;
    }
}

void TitleBar::showIcon() {
    icon->setPixmap(window_->windowIcon().pixmap(QSize(kIconSize, kIconSize), devicePixelRatio()));
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
    // Any mouse press ends a keyboard move, leaving the window where it stands.
    if (movingByKeys_)
        endKeyboardMove();
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The window system moves the window where it can; elsewhere it follows the mouse by hand.
    QWindow* handle = window_->windowHandle();
    if (handle && handle->startSystemMove())
        return;
    dragging_ = true;
    // The cursor's offset from the frame's top-left, which mouseMoveEvent keeps constant. Pressed
    // at (500, 300) on a frame at (400, 280), the offset is (100, 20), and the cursor at (600,
    // 350) then moves the window to (500, 330).
    grabOffset_ = event->globalPosition().toPoint() - window_->frameGeometry().topLeft();
}

void TitleBar::mouseMoveEvent(QMouseEvent* event) {
    // Acts only while a drag made by hand is under way and the left button is still down.
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        window_->move(event->globalPosition().toPoint() - grabOffset_);
    QWidget::mouseMoveEvent(event);
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

// Moves each edge in EDGES by DELTA, but stops it where the frame would fall below MINIMUM;
// QRect's right and bottom are inclusive, hence the +1 and -1. Example: left 100 and right 499
// (width 400) with a minimum width of 300; dragging the left edge by +150 gives min(250, 200) =
// 200, a width of 300.
QRect ResizedFrame(const QRect& start, Qt::Edges edges, QPoint delta, QSize minimum) {
    QRect frame = start;
    if (edges & Qt::LeftEdge)
        frame.setLeft(std::min(start.left() + delta.x(), start.right() + 1 - minimum.width()));
    if (edges & Qt::RightEdge)
        frame.setRight(std::max(start.right() + delta.x(), start.left() - 1 + minimum.width()));
    if (edges & Qt::TopEdge)
        frame.setTop(std::min(start.top() + delta.y(), start.bottom() + 1 - minimum.height()));
    if (edges & Qt::BottomEdge)
        frame.setBottom(std::max(start.bottom() + delta.y(), start.top() - 1 + minimum.height()));
    return frame;
}

// Points outside the window, or inside the BORDER-wide band, touch no edge. A point in the band
// gets every edge within CORNER of it: in an 800 x 600 window with border 3 and corner 16, (1, 10)
// and (10, 1) both give left and top, and (400, 598) gives only the bottom.
Qt::Edges FrameEdgesAt(QPoint at, QSize size, int border, int corner) {
    const QRect inside = QRect(QPoint(0, 0), size).adjusted(border, border, -border, -border);
    if (!QRect(QPoint(0, 0), size).contains(at) || inside.contains(at))
        return {};
    Qt::Edges edges;
    if (at.x() < corner)
        edges |= Qt::LeftEdge;
    if (at.x() >= size.width() - corner)
        edges |= Qt::RightEdge;
    if (at.y() < corner)
        edges |= Qt::TopEdge;
    if (at.y() >= size.height() - corner)
        edges |= Qt::BottomEdge;
    return edges;
}

namespace {

// Diagonal pairs take the diagonal cursors, and a single left or right edge takes the horizontal
// one; the rest, a single top or bottom edge, take the vertical one.
Qt::CursorShape ResizeCursor(Qt::Edges edges) {
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        return Qt::SizeBDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge))
        return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}

// The skinned frame's edges resize the window: through the window system where it can, else by
// following the mouse.
class FrameResizer : public QObject {
public:
    explicit FrameResizer(QWidget* window) : QObject(window), window_(window) {
        // Mouse tracking lets moves with no button pressed reach the filter, so the cursor can
        // change over the band. Only events delivered to the window itself are seen here, which is
        // the margin around the title bar and view.
        window->setMouseTracking(true);
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_)
            return false;
        switch (event->type()) {
        case QEvent::MouseMove:
            return mouseMoved(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonPress:
            return mousePressed(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonRelease:
            // A release ends a resize made by hand, and is consumed only then.
            if (grabbed_ == Qt::Edges())
                return false;
            grabbed_ = {};
            return true;
        case QEvent::Leave:
            // Leaving the window resets the cursor, unless a resize is under way.
            if (grabbed_ == Qt::Edges())
                window_->unsetCursor();
            return false;
        default:
            return false;
        }
    }

private:
    Qt::Edges edgesAt(QPoint at) const {
        // A maximised or full-screen window has no resize band.
        if (window_->isMaximized() || window_->isFullScreen())
            return {};
        return FrameEdgesAt(at, window_->size(), kFrameWidth, kCornerReach);
    }

    bool mouseMoved(QMouseEvent* event) {
        if (grabbed_ != Qt::Edges()) {
            // The new frame comes from the frame and cursor at the press plus the total movement,
            // not step by step, so clamping at the minimum loses no distance.
            const QPoint delta = event->globalPosition().toPoint() - grabAt_;
            window_->setGeometry(
                ResizedFrame(startFrame_, grabbed_, delta, window_->minimumSize()));
            return true;
        }
        const Qt::Edges edges = edgesAt(event->position().toPoint());
        if (edges == Qt::Edges())
            window_->unsetCursor();
        else
            window_->setCursor(ResizeCursor(edges));
        return false;
    }

    bool mousePressed(QMouseEvent* event) {
        const Qt::Edges edges = edgesAt(event->position().toPoint());
        if (event->button() != Qt::LeftButton || edges == Qt::Edges())
            return false;
        QWindow* handle = window_->windowHandle();
        // When the window system takes the resize, grabbed_ stays empty and the press is still
        // consumed.
        if (handle && handle->startSystemResize(edges))
            return true;
        grabbed_ = edges;
        grabAt_ = event->globalPosition().toPoint();
        startFrame_ = window_->geometry();
        return true;
    }

    QWidget* window_;
    // Empty while no resize made by hand is under way; otherwise, the edges being dragged.
    Qt::Edges grabbed_;
    QPoint grabAt_;
    QRect startFrame_;
};

} // namespace

QWidget* FrameClientArea(QWidget* window, QSize clientSize) {
    // Returns the widget the caller fills with controls. clientSize becomes its minimum, and the
    // resizable scroll view stretches it to the view when the window is larger.
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("ClientFrame"));
    area->setMinimumSize(clientSize);
    area->resize(clientSize);
    // The client area scrolls only where the screen is too small for it; Tab scrolls the control
    // it reaches into view, and focus never stops on the view itself.
    auto* view = new QScrollArea(window);
    view->setObjectName(QLatin1String(kClientViewName));
    view->setFrameShape(QFrame::NoFrame);
    view->setFocusPolicy(Qt::NoFocus);
    view->setWidgetResizable(true);
    view->setWidget(area);
    // The window's own background shows through the view, as it would without it.
    view->viewport()->setAutoFillBackground(false);
    area->setAutoFillBackground(false);

    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (SkinActive()) {
        // Qt drops the frameless hint while title hints are asked for; the minimise and close
        // hints stay, so the window system still offers exactly those two.
        const Qt::WindowFlags titleHints =
            Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
        window->setWindowFlags((window->windowFlags() & ~titleHints) | Qt::FramelessWindowHint);
        // The skin draws the frame on windows that carry this mark.
        window->setProperty("skinFrame", true);
        window->setAttribute(Qt::WA_StyledBackground);
        // The margin leaves the window itself exposed as the band that FrameResizer handles and
        // the skin's frame covers.
        column->setContentsMargins(kFrameWidth, kFrameWidth, kFrameWidth, kFrameWidth);
        auto* titleBar = new TitleBar(window);
        column->addWidget(titleBar);
        // Parented to the window, so it lives as long as the window does.
        new FrameResizer(window);
        // The resize cursor of the frame stops at its inside.
        titleBar->setCursor(Qt::ArrowCursor);
        // Without a cursor of their own, these children would show whatever cursor the window last
        // took.
        view->setCursor(Qt::ArrowCursor);
    }
    column->addWidget(view);
    // With unbounded room, the window takes the client's least size plus the frame, with no scroll
    // bars.
    FitClientArea(window, QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    return area;
}

void FitClientArea(QWidget* window, QSize available) {
    // Expects a window set up by FrameClientArea, whose scroll view it dereferences. Example: a
    // 400 x 300 client under a 28-pixel title bar and a 3-pixel frame needs 406 x 334. With only
    // 1024 x 320 available it is too tall, so a vertical scroll bar's width, say 17, is added,
    // giving 423 x 334, and the least size becomes 423 x 320.
    auto* view =
        window->findChild<QScrollArea*>(QLatin1String(kClientViewName), Qt::FindDirectChildrenOnly);
    const auto* titleBar = window->findChild<TitleBar*>(QString(), Qt::FindDirectChildrenOnly);
    const QSize frame = titleBar
                            ? QSize(2 * kFrameWidth, titleBar->minimumHeight() + 2 * kFrameWidth)
                            : QSize(0, 0);
    QSize size = view->widget()->minimumSize() + frame;
    // A scroll bar takes room of its own across the way it scrolls.
    const bool tooTall = size.height() > available.height();
    const bool tooWide = size.width() > available.width();
    if (tooTall)
        size.rwidth() += view->verticalScrollBar()->sizeHint().width();
    if (tooWide)
        size.rheight() += view->horizontalScrollBar()->sizeHint().height();
    const QSize least = size.boundedTo(available);
    // A window not yet sized opens at its least size, and one at its least size stays there.
    const bool atLeast =
        !window->testAttribute(Qt::WA_Resized) || window->size() == window->minimumSize();
    window->setMinimumSize(least);
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // A maximised or full-screen window keeps its size; only its minimum is updated.
    if (window->isMaximized() || window->isFullScreen())
        return;
    const QSize now = atLeast ? least : window->size();
    // A window that was at its least size, or never sized, takes the new least size. A window
    // sized by the user keeps its size, grown to the least and cut to the room available.
    window->resize(now.expandedTo(least).boundedTo(available));
}

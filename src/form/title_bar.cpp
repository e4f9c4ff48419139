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

namespace {

constexpr int kFrameWidth = 3;
constexpr int kIconSize = 16;
constexpr char kClientViewName[] = "ClientView";

enum class Glyph { Minimize, Close };

// The caption buttons' glyphs, drawn white to stand on the skin's coloured buttons, at the
// screen's own resolution so that they stay sharp on a scaled screen.
QIcon glyphIcon(Glyph glyph) {
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap(QSize(12, 12) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    if (glyph == Glyph::Close) {
        painter.drawLine(QPointF(2.5, 2.5), QPointF(9.5, 9.5));
        painter.drawLine(QPointF(9.5, 2.5), QPointF(2.5, 9.5));
    } else {
        painter.drawLine(QPointF(2.5, 9), QPointF(9.5, 9));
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
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

TitleBar::TitleBar(QWidget* window) : QWidget(window), window_(window) {
    setObjectName(QStringLiteral("TitleBar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(kHeight);

    icon = new ClickableLabel(this);
    icon->setObjectName(QStringLiteral("TitleBarIcon"));
    icon->setAccessibleName(QStringLiteral("系统菜单"));
    icon->setFixedSize(kIconSize, kIconSize);
    caption = new QLabel(window->windowTitle(), this);
    caption->setObjectName(QStringLiteral("TitleBarCaption"));
    minimizeButton = captionButton(this, "TitleBarMinimize", QStringLiteral("Minimize"),
                                   QStringLiteral("最小化"), Glyph::Minimize);
    closeButton = captionButton(this, "TitleBarClose", QStringLiteral("Close"),
                                QStringLiteral("关闭"), Glyph::Close);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 2, 0);
    row->setSpacing(6);
    row->addWidget(icon);
    row->addWidget(caption, 1);
    row->addWidget(minimizeButton);
    row->addWidget(closeButton);

    showIcon();
    connect(window, &QWidget::windowTitleChanged, caption, &QLabel::setText);
    connect(window, &QWidget::windowIconChanged, this, &TitleBar::showIcon);
    connect(minimizeButton, &QToolButton::clicked, window, &QWidget::showMinimized);
    connect(closeButton, &QToolButton::clicked, window, &QWidget::close);
    createSystemMenu();
}

void TitleBar::createSystemMenu() {
    systemMenu = new QMenu(this);
    systemMenu->setObjectName(QStringLiteral("SystemMenu"));
    systemMenu->addAction(QStringLiteral("&Move"), this, &TitleBar::startKeyboardMove);
    systemMenu->addAction(QStringLiteral("Mi&nimize"), window_, &QWidget::showMinimized);
    systemMenu->addSeparator();
    systemMenu->addAction(QStringLiteral("&Close"), window_, &QWidget::close);
    connect(static_cast<ClickableLabel*>(icon), &ClickableLabel::clicked, this,
            &TitleBar::showSystemMenu);
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), window_);
    connect(shortcut, &QShortcut::activated, this, &TitleBar::showSystemMenu);
}

void TitleBar::showSystemMenu() {
    systemMenu->popup(icon->mapToGlobal(QPoint(0, icon->height())));
}

void TitleBar::startKeyboardMove() {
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
    if (movingByKeys_)
        endKeyboardMove();
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The window system moves the window where it can; elsewhere it follows the mouse by hand.
    QWindow* handle = window_->windowHandle();
    if (handle && handle->startSystemMove())
        return;
    dragging_ = true;
    grabOffset_ = event->globalPosition().toPoint() - window_->frameGeometry().topLeft();
}

void TitleBar::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        window_->move(event->globalPosition().toPoint() - grabOffset_);
    QWidget::mouseMoveEvent(event);
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

QWidget* FrameClientArea(QWidget* window, QSize clientSize) {
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("ClientFrame"));
    area->setFixedSize(clientSize);
    // The client area scrolls only where the screen is too small for it; Tab scrolls the control
    // it reaches into view, and focus never stops on the view itself.
    auto* view = new QScrollArea(window);
    view->setObjectName(QLatin1String(kClientViewName));
    view->setFrameShape(QFrame::NoFrame);
    view->setFocusPolicy(Qt::NoFocus);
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
        column->setContentsMargins(kFrameWidth, kFrameWidth, kFrameWidth, kFrameWidth);
        column->addWidget(new TitleBar(window));
    }
    column->addWidget(view);
    FitClientArea(window, QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    return area;
}

void FitClientArea(QWidget* window, QSize available) {
    auto* view =
        window->findChild<QScrollArea*>(QLatin1String(kClientViewName), Qt::FindDirectChildrenOnly);
    const QSize frame = window->property("skinFrame").toBool()
                            ? QSize(2 * kFrameWidth, TitleBar::kHeight + 2 * kFrameWidth)
                            : QSize(0, 0);
    QSize size = view->widget()->size() + frame;
    // A scroll bar takes room of its own across the way it scrolls.
    const bool tooTall = size.height() > available.height();
    const bool tooWide = size.width() > available.width();
    if (tooTall)
        size.rwidth() += view->verticalScrollBar()->sizeHint().width();
    if (tooWide)
        size.rheight() += view->horizontalScrollBar()->sizeHint().height();
    window->setFixedSize(size.boundedTo(available));
}

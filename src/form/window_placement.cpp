#include "form/window_placement.h"

#include "form/title_bar.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

int PlaceAlong(int frame, int start, int available) {
    return frame <= available ? start + (available - frame) / 2 : start;
}

void FitOnItsScreen(QWidget* window) {
    FitClientArea(window, window->screen()->availableGeometry().size());
}

void MoveToItsPlace(QWidget* window) {
    window->move(
        PlaceInside(window->frameGeometry().size(), window->screen()->availableGeometry()));
}

} // namespace

QPoint PlaceInside(QSize frame, const QRect& available) {
    return {PlaceAlong(frame.width(), available.left(), available.width()),
            PlaceAlong(frame.height(), available.top(), available.height())};
}

void PlaceOnItsScreen(QWidget* window) {
    FitOnItsScreen(window);
    // The window keeps fitting when it moves to another screen or its screen changes size or
    // scale; it moves only where it would otherwise leave the free area.
    window->winId();
    const auto refit = [window] {
        FitOnItsScreen(window);
        if (!window->screen()->availableGeometry().contains(window->frameGeometry()))
            MoveToItsPlace(window);
    };
    QObject::connect(window->windowHandle(), &QWindow::screenChanged, window, refit);
    for (QScreen* screen : QGuiApplication::screens())
        QObject::connect(screen, &QScreen::availableGeometryChanged, window, refit);
    MoveToItsPlace(window);
}

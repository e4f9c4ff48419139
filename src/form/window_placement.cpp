#include "form/window_placement.h"

#include <QScreen>
#include <QWidget>

namespace {

int PlaceAlong(int frame, int start, int available) {
    return frame <= available ? start + (available - frame) / 2 : start;
}

} // namespace

QPoint PlaceInside(QSize frame, const QRect& available) {
    return {PlaceAlong(frame.width(), available.left(), available.width()),
            PlaceAlong(frame.height(), available.top(), available.height())};
}

void PlaceOnItsScreen(QWidget* window) {
    window->move(
        PlaceInside(window->frameGeometry().size(), window->screen()->availableGeometry()));
}

#include "form/progress_bar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

void TProgressBar::paintEvent(QPaintEvent* event) {
    if (minimum() != 0 || maximum() != 0) {
        QProgressBar::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.maximum = 1; // position 0 of 0..1: empty, and the style sees nothing to animate
    painter.drawControl(QStyle::CE_ProgressBar, option);
}

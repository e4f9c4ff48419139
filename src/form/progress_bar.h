#pragma once

#include <QProgressBar>

// ProgressBar1: a progress bar whose range 0..0, set for a content of unknown length, draws as an
// empty, still bar, as the Windows control does, where Qt's own would run a busy animation.
class TProgressBar : public QProgressBar {
    Q_OBJECT
public:
    using QProgressBar::QProgressBar;

protected:
    void paintEvent(QPaintEvent* event) override;
};

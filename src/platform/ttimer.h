#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// A timer with the semantics the program relies on: setting Interval or Enabled to the value it
// already has changes nothing, a change restarts the countdown from the full interval, and an
// interval of 0 never fires (a bare QTimer with interval 0 fires on every loop pass).
class TTimer : public QObject {
    Q_OBJECT
public:
    explicit TTimer(QObject* parent = nullptr);

    int Interval() const { return interval_; }
    void setInterval(int milliseconds);
    bool Enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // True while a countdown is running, i.e. enabled with a non-zero interval.
    bool isCounting() const { return timer_.isActive(); }

    std::function<void()> OnTimer;

private:
    void restart();

    QTimer timer_;
    int interval_ = 1000;
    bool enabled_ = true;
};

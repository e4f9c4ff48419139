#include "form/first_exposure.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// Watches the widget until it has a native window, then that window until it is exposed.
class FirstExposureWatcher : public QObject {
public:
    FirstExposureWatcher(QWidget* window, FirstPaint when, std::function<void()> work)
        : QObject(window), window_(window), when_(when), work_(std::move(work)) {
        window->installEventFilter(this);
        if (QWindow* native = window->windowHandle())
            native->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        QWindow* native = window_->windowHandle();
        if (watched == window_ && event->type() == QEvent::Show && native) {
            native->installEventFilter(this);
        } else if (watched == native && event->type() == QEvent::Expose && native->isExposed()) {
            // The window is painted while this event is handled, after this filter.
            if (when_ == FirstPaint::Before)
                work_();
            else
                QTimer::singleShot(0, window_, std::move(work_));
            window_->removeEventFilter(this);
            native->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QWidget* window_;
    FirstPaint when_;
    std::function<void()> work_;
};

} // namespace

void AtFirstExposure(QWidget* window, FirstPaint when, std::function<void()> work) {
    new FirstExposureWatcher(window, when, std::move(work));
}

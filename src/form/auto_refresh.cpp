#include "form/auto_refresh.h"

#include "form/unit1.h"
#include "update/listing_update.h"
#include "update/refresh_schedule.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <algorithm>

namespace {

// The daily wait is taken in steps: the timers stop while the computer sleeps, the clock not.
constexpr qint64 kLongestWaitMs = 10 * 60 * 1000;

} // namespace

AutoRefresh::AutoRefresh(TForm1& form) : QObject(&form), form_(form) {
    dailyTimer_.setSingleShot(true);
    retryTimer_.setSingleShot(true);
    connect(&dailyTimer_, &QTimer::timeout, this, &AutoRefresh::dailyTimeout);
    connect(&retryTimer_, &QTimer::timeout, this, &AutoRefresh::attempt);
}

void AutoRefresh::start() {
    started_ = true;
    settingChanged();
    if (shownBeforeStart_)
        decideAtStart(*shownBeforeStart_);
}

void AutoRefresh::settingChanged() {
    setting_ = LoadAutoRefreshSetting();
    if (started_)
        armDaily();
}

void AutoRefresh::listingShown(const QDateTime& fetched) {
    if (!started_) {
        if (!shownBeforeStart_)
            shownBeforeStart_ = fetched;
        return;
    }
    decideAtStart(fetched);
}

void AutoRefresh::decideAtStart(const QDateTime& fetched) {
    if (!std::exchange(startDecisionPending_, false))
        return;
    if (RefreshDueAtStart(setting_, fetched, form_.clock()))
        makeDue();
}

void AutoRefresh::makeDue() {
    due_ = true;
    updatesWhenDue_ = form_.update->updatesBegun();
    // From the event loop, not from within whatever made it due.
    retryTimer_.start(0);
}

void AutoRefresh::attempt() {
    if (!due_)
        return;
    // Without an address the update could only say that one is missing; an update the user
    // began meanwhile was the refresh.
    if (!form_.update->listingAddressSet || form_.update->updatesBegun() != updatesWhenDue_) {
        due_ = false;
        return;
    }
    if (heldUp()) {
        retryTimer_.start(retryMs);
        return;
    }
    due_ = false;
    form_.ButtonDowndateClick();
}

// An update runs, or the user has a dialog or a menu open.
bool AutoRefresh::heldUp() const {
    if (form_.update->isRunning() || QApplication::activeModalWidget() ||
        QApplication::activePopupWidget())
        return true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* window) {
        return window->isVisible() &&
               (qobject_cast<const QDialog*>(window) || qobject_cast<const QMenu*>(window));
    });
}

void AutoRefresh::armDaily() {
    nextDaily_ = NextDailyRefresh(setting_, form_.clock());
    if (!nextDaily_.isValid()) {
        dailyTimer_.stop();
        return;
    }
    dailyTimeout();
}

void AutoRefresh::dailyTimeout() {
    const QDateTime now = form_.clock();
    if (!nextDaily_.isValid())
        return;
    if (now >= nextDaily_) {
        makeDue();
        nextDaily_ = NextDailyRefresh(setting_, now);
    }
    dailyTimer_.start(int(std::clamp<qint64>(now.msecsTo(nextDaily_), 0, kLongestWaitMs)));
}

#pragma once

#include "settings/auto_refresh_setting.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <optional>

class TForm1;

// Refreshes the schedules without being asked, as the setting "自动更新" says: at the program's
// start when they are old, and each day at the set time while it runs. A refresh is a press of
// "更新列表" made in code, down the same road with all its safety. It never comes while no
// listing address is set (it could only say so), and waits while an update runs or a dialog or
// menu is open, trying again a little later; an update begun meanwhile stands for it.
class AutoRefresh : public QObject {
public:
    explicit AutoRefresh(TForm1& form);

    // The program has started: the first listing shown, before or after this, decides the
    // start's refresh, and the daily one is armed.
    void start();
    // A listing is shown, of schedules fetched at FETCHED (invalid: none).
    void listingShown(const QDateTime& fetched);
    // The setting was changed: the daily refresh follows it.
    void settingChanged();

    // How long a refresh held up waits before it tries again.
    int retryMs = 60 * 1000;

private:
    void decideAtStart(const QDateTime& fetched);
    void makeDue();
    void attempt();
    bool heldUp() const;
    void armDaily();
    void dailyTimeout();

    TForm1& form_;
    AutoRefreshSetting setting_;
    bool started_ = false;
    bool startDecisionPending_ = true;
    // The first listing's fetch time, when it was shown before the start.
    std::optional<QDateTime> shownBeforeStart_;
    bool due_ = false;
    quint64 updatesWhenDue_ = 0;
    QDateTime nextDaily_;
    QTimer dailyTimer_;
    QTimer retryTimer_;
};

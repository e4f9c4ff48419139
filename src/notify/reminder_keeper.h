#pragma once

#include "store/reminders.h"

#include <QObject>
#include <functional>

class DesktopNotifier;
class QTimer;

// The user's reminders and the one timer aimed at the next that falls due. The timer is never
// aimed further than a minute ahead: a timer does not count the time the machine sleeps, and the
// wall clock may be set, so each minute at most the due times are looked at again.
class ReminderKeeper : public QObject {
    Q_OBJECT
public:
    // Reads the reminders and the lead time from the settings. CLOCK tells the wall-clock time.
    explicit ReminderKeeper(std::function<QDateTime()> clock, QObject* parent = nullptr);

    const QList<Reminder>& reminders() const { return reminders_; }
    bool hasReminder(const QString& channel, const QDateTime& start) const;
    int leadMinutes() const { return leadMinutes_; }
    // The notifier, made at the first reminder that falls due.
    DesktopNotifier* notifier();

    // Each change is kept in the settings at once and raises TelmoraError when it can't be.
    // Adds REMINDER, or removes the one of its channel and start; true when added.
    bool toggle(const Reminder& reminder);
    void remove(const QString& channel, const QDateTime& start);
    void setLeadMinutes(int minutes);
    // Matches the reminders to the schedules after an update (see RematchReminders); returns
    // how many were dropped.
    qsizetype rematch(
        const std::function<std::optional<QList<ScheduledProgramme>>(const QString&)>& programmesOf,
        const std::function<QString(const QString&)>& channelName);

    // Tells the reminders due now and aims the timer at the next; also what the timer runs.
    void check();

signals:
    void changed();
    void opened(const Reminder& reminder);
    void unavailable(const QString& reason);
    // The reminders told could not be struck from the settings.
    void saveFailed(const QString& message);

private:
    std::function<QDateTime()> clock_;
    QList<Reminder> reminders_;
    int leadMinutes_;
    QTimer* timer_;
    DesktopNotifier* notifier_ = nullptr;

    void keep(QList<Reminder> reminders);
    void aimTimer();
};

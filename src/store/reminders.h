#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// A programme the user asked to be reminded of. The channel is its file's name relative to the
// working folder, as favourites are kept, so the reminder outlives rescans and updates that
// keep the file; the start is a moment (kept in UTC), so a change of time zone or clock does not
// move it.
struct Reminder {
    QString channel;     // the channel file, relative to the working folder
    QString channelName; // the name the channel list shows, for the notification
    QDateTime start;     // UTC
    QString title;

    bool isFor(const QString& otherChannel, const QDateTime& otherStart) const {
        return channel == otherChannel && start == otherStart;
    }
};

// A programme of a channel's schedule as a reminder needs it.
struct ScheduledProgramme {
    QDateTime start;
    QString title;
    qsizetype line = 0; // in the channel file
};

inline constexpr int kDefaultLeadMinutes = 5;
inline constexpr int kLongestLeadMinutes = 24 * 60;
// A reminder whose moment passed while nothing could tell it (the program was closed, the
// machine asleep) is still told within this long after the programme began; later it is dropped.
inline constexpr int kLateReminderMinutes = 10;

// When REMINDER is told, LEADMINUTES before its programme starts.
QDateTime ReminderDueAt(const Reminder& reminder, int leadMinutes);

// REMINDERS split at NOW: those to tell now, those to keep for later, and those too late to tell.
struct DueSplit {
    QList<Reminder> due;
    QList<Reminder> pending;
    QList<Reminder> missed;
};
DueSplit SplitDueReminders(const QList<Reminder>& reminders, int leadMinutes, const QDateTime& now);

// The earliest moment one of REMINDERS falls due, or nothing when there are none.
std::optional<QDateTime> NextReminderDue(const QList<Reminder>& reminders, int leadMinutes);

// REMINDERS sorted by start, the earliest first.
QList<Reminder> SortedReminders(QList<Reminder> reminders);

// Adds a reminder of (CHANNEL, START), or removes it when there is one; true when it was added.
bool ToggleReminder(QList<Reminder>& reminders, const Reminder& reminder);

// REMINDERS matched again to the schedules after an update, by channel and start: a match takes
// the schedule's title and CHANNELNAME's name; a reminder whose channel or programme the
// schedules no longer hold is left out of the result and counted in DROPPED.
QList<Reminder> RematchReminders(
    const QList<Reminder>& reminders,
    const std::function<std::optional<QList<ScheduledProgramme>>(const QString&)>& programmesOf,
    const std::function<QString(const QString&)>& channelName, qsizetype* dropped);

// The programmes of a channel file's LINES, read as the schedule view reads them at NOW, with
// their starts as moments.
QList<ScheduledProgramme> ScheduledProgrammes(const QStringList& lines, const QDateTime& now);

/*
 * Works out when reminders fall due and sorts them at a given moment into due, pending and missed.
 * It also adds or removes a reminder by channel and start. After a schedule update, it matches
 * reminders again to the programmes that `ScheduledProgrammes` reads from a channel file, whose
 * starts it gives as UTC moments so they compare equal to `Reminder::start`.
 */
#include "store/reminders.h"

#include "platform/error.h"
#include "store/schedule.h"

#include <algorithm>

QDateTime ReminderDueAt(const Reminder& reminder, int leadMinutes) {
    return reminder.start.addSecs(-qint64(leadMinutes) * 60);
}

DueSplit SplitDueReminders(const QList<Reminder>& reminders, int leadMinutes,
                           const QDateTime& now) {
    DueSplit split;
    for (const Reminder& reminder : reminders) {
        // Missed is checked before due, so a reminder is dropped once it is `kLateReminderMinutes`
        // past its start, even though its due time has also passed. For example, with a start of
        // 20:00 and a lead of 5: at 20:09 it is due, and at 20:10 it is missed.
        if (reminder.start.addSecs(kLateReminderMinutes * 60) <= now)
            split.missed.append(reminder);
        else if (ReminderDueAt(reminder, leadMinutes) <= now)
            split.due.append(reminder);
        else
            split.pending.append(reminder);
    }
    return split;
}

std::optional<QDateTime> NextReminderDue(const QList<Reminder>& reminders, int leadMinutes) {
    std::optional<QDateTime> next;
    for (const Reminder& reminder : reminders) {
        const QDateTime due = ReminderDueAt(reminder, leadMinutes);
        // An empty list leaves `next` empty.
        if (!next || due < *next)
            next = due;
    }
    return next;
}

QList<Reminder> SortedReminders(QList<Reminder> reminders) {
    // A stable sort keeps reminders with equal starts in their listed order.
    std::stable_sort(reminders.begin(), reminders.end(),
                     [](const Reminder& a, const Reminder& b) { return a.start < b.start; });
    return reminders;
}

bool ToggleReminder(QList<Reminder>& reminders, const Reminder& reminder) {
    // Every reminder with the same channel and start is removed, duplicates included, and the
    // given one is then not added.
    const qsizetype removed = reminders.removeIf(
        [&](const Reminder& kept) { return kept.isFor(reminder.channel, reminder.start); });
    if (removed > 0)
        return false;
    reminders.append(reminder);
    return true;
}

QList<Reminder> RematchReminders(
    const QList<Reminder>& reminders,
    const std::function<std::optional<QList<ScheduledProgramme>>(const QString&)>& programmesOf,
    const std::function<QString(const QString&)>& channelName, qsizetype* dropped) {
    QList<Reminder> matched;
    qsizetype lost = 0;
    for (const Reminder& reminder : reminders) {
        const std::optional<QList<ScheduledProgramme>> programmes = programmesOf(reminder.channel);
        const auto programme = programmes
                                   ? std::find_if(programmes->cbegin(), programmes->cend(),
                                                  [&](const ScheduledProgramme& scheduled) {
                                                      return scheduled.start == reminder.start;
                                                  })
                                   : QList<ScheduledProgramme>::const_iterator();
        // When `programmesOf` gives nothing, the check stops at `!programmes`, so the default
        // iterator is never compared.
        if (!programmes || programme == programmes->cend()) {
            ++lost;
            continue;
        }
        // The copy keeps its channel and UTC start; only the title and the shown name are
        // refreshed.
        Reminder kept = reminder;
        kept.title = programme->title;
        kept.channelName = channelName(reminder.channel);
        matched.append(kept);
    }
    if (dropped)
        *dropped = lost;
    return matched;
}

QList<ScheduledProgramme> ScheduledProgrammes(const QStringList& lines, const QDateTime& now) {
    const QDate today = now.date();
    QList<ScheduledProgramme> scheduled;
    // Passing now's minute lets a listing without day headings that runs past midnight be read as
    // yesterday's, as the schedule view reads it.
    for (const Programme& programme : ParseSchedule(lines, today, MinuteOf(now, today)))
        scheduled.append({ScheduleDateTime(programme.start, today).toUTC(),
                          ProgrammeTitle(lines[programme.line]), programme.line});
    return scheduled;
}

/*
 * Keeps the user's reminders in memory, sorted, with one single-shot timer that runs check. Each
 * change to the set (toggle, remove, rematch) builds a new list and hands it to keep, which sorts,
 * emits changed, saves and then runs check, so a reminder added when already due is told at once.
 * check splits the set by the lead time and the clock, tells the due ones through a notifier made
 * at first need, and re-aims the timer through aimTimer.
 */
#include "notify/reminder_keeper.h"

#include "notify/desktop_notifier.h"
#include "platform/error.h"
#include "settings/reminder_settings.h"

#include <QTimer>
#include <algorithm>

namespace {

// The furthest the timer looks ahead; see the class comment.
constexpr qint64 kLongestWaitMs = 60 * 1000;

} // namespace

ReminderKeeper::ReminderKeeper(std::function<QDateTime()> clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)), reminders_(SortedReminders(SavedReminders())),
      leadMinutes_(SavedLeadMinutes()), timer_(new QTimer(this)) {
    // Aimed at once: an overdue reminder gets a wait of 0 and is told at the first turn of the
    // event loop.
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &ReminderKeeper::check);
    aimTimer();
}

DesktopNotifier* ReminderKeeper::notifier() {
    // Made at first use; its two signals pass through as this object's own.
    if (!notifier_) {
        notifier_ = new DesktopNotifier(this);
        connect(notifier_, &DesktopNotifier::opened, this, &ReminderKeeper::opened);
        connect(notifier_, &DesktopNotifier::unavailable, this, &ReminderKeeper::unavailable);
    }
    return notifier_;
}

bool ReminderKeeper::hasReminder(const QString& channel, const QDateTime& start) const {
    return std::any_of(reminders_.cbegin(), reminders_.cend(),
                       [&](const Reminder& kept) { return kept.isFor(channel, start); });
}

bool ReminderKeeper::toggle(const Reminder& reminder) {
    // Changed on a copy, so keep replaces the set only as a whole.
    QList<Reminder> changed = reminders_;
    const bool added = ToggleReminder(changed, reminder);
    keep(std::move(changed));
    return added;
}

void ReminderKeeper::remove(const QString& channel, const QDateTime& start) {
    QList<Reminder> changed = reminders_;
    changed.removeIf([&](const Reminder& kept) { return kept.isFor(channel, start); });
    keep(std::move(changed));
}

void ReminderKeeper::setLeadMinutes(int minutes) {
    SaveLeadMinutes(minutes);
    // Read back from the settings, so the value held is the one saved; check then tells what the
    // new lead time makes due.
    leadMinutes_ = SavedLeadMinutes();
    check();
}

qsizetype ReminderKeeper::rematch(
    const std::function<std::optional<QList<ScheduledProgramme>>(const QString&)>& programmesOf,
    const std::function<QString(const QString&)>& channelName) {
    // An empty set is neither saved nor checked again.
    if (reminders_.isEmpty())
        return 0;
    qsizetype dropped = 0;
    keep(RematchReminders(reminders_, programmesOf, channelName, &dropped));
    return dropped;
}

void ReminderKeeper::check() {
    const QDateTime now = clock_();
    // Missed reminders leave the set together with the due ones, but only the due ones are told.
    const DueSplit split = SplitDueReminders(reminders_, leadMinutes_, now.toUTC());
    if (!split.due.isEmpty() || !split.missed.isEmpty()) {
        // Kept before telling: a notification is never told twice, even if the settings can't
        // be written (the set in memory has changed all the same).
        reminders_ = split.pending;
        emit changed();
        for (const Reminder& reminder : split.due)
            notifier()->notify(reminder, now);
        // Reached from the timer, where nothing above would catch it.
        try {
            SaveReminders(reminders_);
        } catch (const TelmoraError& error) {
            emit saveFailed(error.message());
        }
    }
    // Aimed again on every path, whether or not anything was told.
    aimTimer();
}

void ReminderKeeper::keep(QList<Reminder> reminders) {
    reminders_ = SortedReminders(std::move(reminders));
    emit changed();
    // When this throws TelmoraError the set in memory has already changed, but check does not run
    // and the timer is not re-aimed.
    SaveReminders(reminders_);
    check();
}

void ReminderKeeper::aimTimer() {
    timer_->stop();
    // With nothing ahead the timer stays stopped.
    const std::optional<QDateTime> next = NextReminderDue(reminders_, leadMinutes_);
    if (!next)
        return;
    // A due time already past gives 0; one ten minutes ahead gives 60000, so the timer wakes,
    // finds nothing due and aims again.
    const qint64 wait = std::clamp<qint64>(clock_().msecsTo(*next), 0, kLongestWaitMs);
    timer_->start(std::chrono::milliseconds(wait));
}

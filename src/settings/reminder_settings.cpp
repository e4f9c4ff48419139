/*
 * Stores the reminders, the lead time and the keep-in-tray flag under the "reminders/" keys of the
 * user settings. Reminders are an array rewritten whole on each save, then synced; a TelmoraError
 * naming the file is raised when that fails. The two single values are written through
 * KeepUserSetting with the same failure text.
 */
#include "settings/reminder_settings.h"

#include "platform/error.h"
#include "settings/user_settings.h"

#include <algorithm>

namespace {

const QString kRemindersKey = QStringLiteral("reminders/programmes");
const QString kLeadKey = QStringLiteral("reminders/leadMinutes");
const QString kTrayKey = QStringLiteral("reminders/keepInTray");

const QString kSaveFailure = QStringLiteral("无法保存提醒到 %1");

// sync() writes now, so status() reports whether this write failed.
void Sync(QSettings& settings) {
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw TelmoraError(kSaveFailure.arg(settings.fileName()));
}

} // namespace

QList<Reminder> SavedReminders() {
    QSettings settings = UserSettings();
    QList<Reminder> reminders;
    const int count = settings.beginReadArray(kRemindersKey);
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        Reminder reminder{settings.value("channel").toString(), settings.value("name").toString(),
                          QDateTime::fromString(settings.value("start").toString(), Qt::ISODate),
                          settings.value("title").toString()};
        // An entry edited by hand into something unreadable is passed over, not told at a
        // wrong moment.
        if (!reminder.channel.isEmpty() && reminder.start.isValid())
            reminders.append(reminder);
    }
    settings.endArray();
    return reminders;
}

void SaveReminders(const QList<Reminder>& reminders) {
    QSettings settings = UserSettings();
    // The old array is removed first, so a shorter list leaves no stale higher entries. An empty
    // list leaves the key absent, and SavedReminders then reads none.
    settings.remove(kRemindersKey);
    if (!reminders.isEmpty()) {
        settings.beginWriteArray(kRemindersKey, int(reminders.size()));
        for (int i = 0; i < reminders.size(); ++i) {
            settings.setArrayIndex(i);
            settings.setValue("channel", reminders[i].channel);
            settings.setValue("name", reminders[i].channelName);
            // Starts are written in UTC, so the stored text does not depend on the local zone when
            // read back.
            settings.setValue("start", reminders[i].start.toUTC().toString(Qt::ISODate));
            settings.setValue("title", reminders[i].title);
        }
        settings.endArray();
    }
    Sync(settings);
}

int SavedLeadMinutes() {
    bool ok = false;
    const int minutes = UserSettings().value(kLeadKey, kDefaultLeadMinutes).toInt(&ok);
    // A stored value that is not a number, or is outside 0 to kLongestLeadMinutes (for example
    // -5), falls back to kDefaultLeadMinutes.
    return ok && minutes >= 0 && minutes <= kLongestLeadMinutes ? minutes : kDefaultLeadMinutes;
}

void SaveLeadMinutes(int minutes) {
    // A value above kLongestLeadMinutes is stored as that limit, and a negative one as 0.
    KeepUserSetting(kLeadKey, std::clamp(minutes, 0, kLongestLeadMinutes), kSaveFailure);
}

bool SavedKeepInTray() {
    return UserSettings().value(kTrayKey, false).toBool();
}

void SaveKeepInTray(bool keep) {
    KeepUserSetting(kTrayKey, keep, kSaveFailure);
}

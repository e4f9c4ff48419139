/*
 * Decides whether schedules fetched at a given moment must be refreshed when the program starts,
 * and when the next daily refresh falls. The daily cases build today's moment at the setting's
 * time of day in NOW's own time zone, then step one day back or forward from it.
 */
#include "update/refresh_schedule.h"

#include <QTimeZone>

namespace {

// The last daily moment at or before NOW.
QDateTime lastDailyMoment(const AutoRefreshSetting& setting, const QDateTime& now) {
    const QDateTime today(now.date(), setting.dailyAt, now.timeZone());
    return today <= now ? today
                        : QDateTime(now.date().addDays(-1), setting.dailyAt, now.timeZone());
}

} // namespace

bool RefreshDueAtStart(const AutoRefreshSetting& setting, const QDateTime& fetched,
                       const QDateTime& now) {
    switch (setting.mode) {
    case AutoRefreshMode::Off:
        return false;
    case AutoRefreshMode::AtStart:
        // The hours are widened to qint64 before multiplying. For example, with maxAgeHours 24,
        // schedules fetched 25 hours before NOW give 90000 seconds, which is more than 86400, so a
        // refresh is due.
        return !fetched.isValid() || fetched.secsTo(now) > qint64(setting.maxAgeHours) * 3600;
    case AutoRefreshMode::Daily:
        return !fetched.isValid() || fetched < lastDailyMoment(setting, now);
    }
    return false;
}

QDateTime NextDailyRefresh(const AutoRefreshSetting& setting, const QDateTime& now) {
    if (setting.mode != AutoRefreshMode::Daily)
        return {};
    const QDateTime today(now.date(), setting.dailyAt, now.timeZone());
    return today > now ? today : QDateTime(now.date().addDays(1), setting.dailyAt, now.timeZone());
}

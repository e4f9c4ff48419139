/*
 * Builds one channel's row of the overview of what is on at a moment, and the order of the rows.
 * NowOverviewRowOf parses the lines as of today, ends programmes at the guide's stops when details
 * are given, then takes the programme on at the moment's minute and the next one and labels their
 * starts. NowOverviewOrder puts favourites before the rest, and the 20:00 helpers give the moments
 * the buttons choose.
 */
#include "store/now_overview.h"

#include <algorithm>
#include <vector>

namespace {

// START's time of day, with its day when that is not MOMENTDAY.
QString startLabel(ScheduleMinute start, QDate today, QDate momentDay) {
    const QString time = ScheduleTimeLabel(start);
    // MOMENTDAY's first schedule minute, counted from today's midnight: a moment day one after
    // today gives 1440, so a start at 1500 shows its time alone while one at 100 gets its day.
    const ScheduleMinute dayStart = ScheduleMinute(today.daysTo(momentDay)) * kMinutesPerDay;
    if (start < dayStart || start >= dayStart + kMinutesPerDay)
        return ScheduleDayLabel(start, today) + u' ' + time;
    return time;
}

} // namespace

NowOverviewRow NowOverviewRowOf(const QList<QStringView>& lines, const QDateTime& moment,
                                QDate today, const std::optional<ChannelDetails>& details) {
    const QDate day = moment.date();
    const ScheduleMinute minute = MinuteOf(moment, today);
    QList<Programme> programmes = ParseSchedule(lines, today, minute);
    // Stops must be applied before the programme on is chosen, so a gap after a known stop leaves
    // nothing on.
    if (details)
        ApplyStopTimes(programmes, *details, today);
    NowOverviewRow row;
    if (const qsizetype on = ProgrammeOnNow(programmes, minute); on >= 0) {
        const Programme& programme = programmes[on];
        row.hasNow = true;
        row.nowTitle = ProgrammeTitle(lines[programme.line]);
        row.nowStart = startLabel(programme.start, today, day);
        row.nowLine = programme.line;
        row.nowStartTime = ScheduleDateTime(programme.start, today);
        row.minutesRun = minute - programme.start;
        row.minutesLong = programme.end - programme.start;
        // Integer percent, e.g. 30 of 45 minutes gives 66; a zero length gives 0 rather than a
        // division by zero.
        row.percentRun = row.minutesLong > 0 ? row.minutesRun * 100 / row.minutesLong : 0;
    }
    if (const qsizetype next = NextProgramme(programmes, minute); next >= 0) {
        const Programme& programme = programmes[next];
        row.hasNext = true;
        row.nextTitle = ProgrammeTitle(lines[programme.line]);
        row.nextStart = startLabel(programme.start, today, day);
        row.nextLine = programme.line;
        row.nextStartTime = ScheduleDateTime(programme.start, today);
    }
    return row;
}

QList<qsizetype> NowOverviewOrder(qsizetype channels, const QList<qsizetype>& favourites) {
    QList<qsizetype> order;
    order.reserve(channels);
    // Marks each index already appended, so a repeated favourite is skipped; a negative count
    // gives an empty list.
    std::vector<bool> placed(size_t(std::max<qsizetype>(channels, 0)), false);
    for (const qsizetype channel : favourites)
        if (channel >= 0 && channel < channels && !placed[size_t(channel)]) {
            placed[size_t(channel)] = true;
            order.append(channel);
        }
    for (qsizetype channel = 0; channel < channels; ++channel)
        if (!placed[size_t(channel)])
            order.append(channel);
    return order;
}

QDateTime TonightAt20(const QDateTime& now) {
    return QDateTime(now.date(), QTime(20, 0));
}

QDateTime TomorrowAt20(const QDateTime& now) {
    return QDateTime(now.date().addDays(1), QTime(20, 0));
}

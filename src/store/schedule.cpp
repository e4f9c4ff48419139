#include "store/schedule.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <numeric>

namespace {

constexpr char16_t kWeekdayNames[] = u"一二三四五六日";

int digitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'０' && u <= u'９')
        return u - u'０';
    return -1;
}

bool isColon(QChar c) {
    return c == u':' || c == u'：';
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\u3000';
}

// Reads one to MAXDIGITS digits at I (moving I behind them); -1 when none stands there.
template <typename Text> int readNumber(Text text, qsizetype& i, int maxDigits) {
    int value = -1;
    for (int n = 0; n < maxDigits && i < text.size(); ++n, ++i) {
        const int digit = digitValue(text[i]);
        if (digit < 0)
            break;
        value = (value < 0 ? 0 : value * 10) + digit;
    }
    return value;
}

// The minute of the day of the time a line starts with, or -1. Hours 24 to 29 stand for the
// small hours after midnight, as some listings write them. END, when given, receives where the
// time ends. Nothing behind the first character that can't be part of a time is looked at.
template <typename Text> int leadingTime(Text line, qsizetype* end = nullptr) {
    qsizetype i = 0;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    const int hour = readNumber(line, i, 2);
    if (hour < 0 || hour > 29 || i >= line.size() || !isColon(line[i]))
        return -1;
    const qsizetype minuteAt = ++i;
    const int minute = readNumber(line, i, 2);
    if (i - minuteAt != 2 || minute > 59)
        return -1;
    if (i + 2 < line.size() && isColon(line[i]) && digitValue(line[i + 1]) >= 0 &&
        digitValue(line[i + 2]) >= 0)
        i += 3; // seconds
    if (i < line.size() && digitValue(line[i]) >= 0)
        return -1;
    if (end)
        *end = i;
    return hour * 60 + minute;
}

// The year that puts MONTH/DAY nearest to TODAY, for dates written without one.
QDate nearestDate(int month, int day, QDate today) {
    QDate best;
    for (int year = today.year() - 1; year <= today.year() + 1; ++year) {
        const QDate candidate(year, month, day);
        if (candidate.isValid() &&
            (!best.isValid() || qAbs(candidate.daysTo(today)) < qAbs(best.daysTo(today))))
            best = candidate;
    }
    return best;
}

// The patterns are per thread: the search index reads schedules on a worker thread while the
// window reads one, and a pattern object is not meant for two threads at once.
QDate dateIn(QStringView line, QDate today) {
    static thread_local const QRegularExpression fullDate(
        QStringLiteral("(?<![0-9])([0-9]{4})\\s*[-/.年]\\s*([0-9]{1,2})\\s*[-/.月]\\s*([0-9]{1,2})"
                       "(?![0-9])"));
    static thread_local const QRegularExpression monthDay(
        QStringLiteral("(?<![0-9])([0-9]{1,2})\\s*月\\s*([0-9]{1,2})(?![0-9])"));
    static thread_local const QRegularExpression slashDate(
        QStringLiteral("(?<![0-9/])([0-9]{1,2})/([0-9]{1,2})(?![0-9/])"));
    if (const auto m = fullDate.match(line); m.hasMatch())
        return QDate(m.capturedView(1).toInt(), m.capturedView(2).toInt(),
                     m.capturedView(3).toInt());
    for (const QRegularExpression* shape : {&monthDay, &slashDate})
        if (const auto m = shape->match(line); m.hasMatch())
            return nearestDate(m.capturedView(1).toInt(), m.capturedView(2).toInt(), today);
    return {};
}

// 1 (Monday) to 7 (Sunday) for the weekday a line names (星期一, 周日, 礼拜天), or 0.
int weekdayIn(QStringView line) {
    static constexpr QStringView prefixes[] = {u"星期", u"周", u"礼拜"};
    for (qsizetype i = 0; i < line.size(); ++i) {
        for (const QStringView prefix : prefixes) {
            const qsizetype at = i + prefix.size();
            if (at >= line.size() || !line.sliced(i).startsWith(prefix))
                continue;
            if (line[at] == u'天')
                return 7;
            if (const qsizetype day = QStringView(kWeekdayNames).indexOf(line[at]); day >= 0)
                return int(day) + 1;
        }
    }
    return 0;
}

// The day a heading line names, or an invalid date when the line is no heading. A weekday is
// the day with that name in the week that starts at the listing's first heading (FIRSTDAY), or
// for the first heading itself, the latest such day up to today: listings start at or before
// the day they are fetched.
QDate headingDay(QStringView line, QDate firstDay, QDate today) {
    // A day heading is a short line; a longer one is text that merely mentions a day.
    if (line.size() > kLongestDayHeading)
        return {};
    // Every date has an ASCII digit; the patterns are looked for only then.
    const bool hasDigit =
        std::any_of(line.begin(), line.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (const QDate date = hasDigit ? dateIn(line, today) : QDate(); date.isValid())
        return date;
    const int weekday = weekdayIn(line);
    if (weekday == 0)
        return {};
    if (!firstDay.isValid())
        return today.addDays(-((today.dayOfWeek() - weekday + 7) % 7));
    return firstDay.addDays((weekday - firstDay.dayOfWeek() + 7) % 7);
}

// Each programme ends where the next one in time starts, and runs at most the longest span.
void setEnds(std::vector<Programme>& programmes) {
    // Listings mostly run forward in time: then the next one in time is the next one listed.
    const bool forward =
        std::is_sorted(programmes.begin(), programmes.end(),
                       [](const Programme& a, const Programme& b) { return a.start < b.start; });
    std::vector<size_t> order;
    if (!forward) {
        order.resize(programmes.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return programmes[a].start < programmes[b].start;
        });
    }
    const auto inTimeOrder = [&](size_t k) -> Programme& {
        return programmes[forward ? k : order[k]];
    };
    for (size_t k = 0; k < programmes.size(); ++k) {
        Programme& programme = inTimeOrder(k);
        programme.end = programme.start + kLongestProgrammeMinutes;
        if (k + 1 < programmes.size())
            programme.end = std::min(programme.end, inTimeOrder(k + 1).start);
    }
}

// The minutes of the day, [first, end), that the local clock runs through twice on DAY because it
// is put back that day; an empty span on other days.
struct RepeatedSpan {
    int first = 0;
    int end = 0;
};
RepeatedSpan RepeatedWallTime(QDate day) {
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime from(day.addDays(-1), QTime(12, 0), Qt::UTC);
    for (const QTimeZone::OffsetData& change : zone.transitions(from, from.addDays(2))) {
        const int before = zone.offsetFromUtc(change.atUtc.addSecs(-1));
        if (before <= change.offsetFromUtc)
            continue;
        // The moment of the change on the clock as it read before.
        const QDateTime wall = change.atUtc.toUTC().addSecs(before);
        if (wall.date() != day)
            continue;
        const int end = wall.time().msecsSinceStartOfDay() / 60000;
        return {end - (before - change.offsetFromUtc) / 60, end};
    }
    return {};
}

qsizetype floorDays(ScheduleMinute minute) {
    return minute >= 0 ? minute / kMinutesPerDay
                       : -((-minute + kMinutesPerDay - 1) / kMinutesPerDay);
}

} // namespace

QList<Programme> ParseSchedule(const QStringList& lines, QDate today) {
    return ParseSchedule(QList<QStringView>(lines.begin(), lines.end()), today);
}

QList<Programme> ParseSchedule(const QList<QStringView>& lines, QDate today) {
    return ParseSchedule(lines, today, -1);
}

QList<Programme> ParseSchedule(const QStringList& lines, QDate today, ScheduleMinute now) {
    return ParseSchedule(QList<QStringView>(lines.begin(), lines.end()), today, now);
}

QList<Programme> ParseSchedule(const QList<QStringView>& lines, QDate today, ScheduleMinute now) {
    ScheduleReader reader(today, lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int minute = leadingTime(lines[i]);
        if (minute >= 0)
            reader.addProgramme(i, minute);
        else
            reader.addOther(lines[i]);
    }
    QList<Programme> programmes = reader.finish();
    reader.undatedNight().moveToReadAt(programmes, now);
    return programmes;
}

void UndatedNight::moveToReadAt(QList<Programme>& programmes, ScheduleMinute now) const {
    if (const ScheduleMinute shift = shiftAt(now); shift != 0)
        for (Programme& programme : programmes) {
            programme.start += shift;
            programme.end += shift;
        }
}

bool IsTimeCharacter(QChar c) {
    return isBlank(c) || isColon(c) || digitValue(c) >= 0;
}

int LeadingMinute(QStringView line) {
    return leadingTime(line);
}

int LeadingMinute(QLatin1StringView line) {
    return leadingTime(line);
}

void ScheduleReader::addOther(QStringView text) {
    // Minutes from today are a ScheduleMinute (±1,491,308 days), and a file (at most 1 MiB shown)
    // runs on at most some 200,000 days past its last heading: a date further away than this is
    // text, not the listing's day, and its minutes would overflow.
    constexpr qint64 kFarthestHeadingDays = 1000000;
    const QDate day = headingDay(text, firstDay_, today_);
    if (!day.isValid() || qAbs(today_.daysTo(day)) > kFarthestHeadingDays)
        return;
    if (!firstDay_.isValid())
        firstDay_ = day;
    dayStart_ = ScheduleMinute(today_.daysTo(day) * kMinutesPerDay);
    previousMinute_ = -1;
}

bool ScheduleReader::stepsBackIntoRepeatedTime(int minute) const {
    // No clock is put back by more than two hours; the step past midnight is a larger one, and
    // the time zone is looked at only for the rare smaller step.
    constexpr int kLargestClockChange = 120;
    if (previousMinute_ - minute > kLargestClockChange)
        return false;
    const RepeatedSpan span = RepeatedWallTime(today_.addDays(floorDays(dayStart_)));
    return span.first <= minute && previousMinute_ < span.end;
}

QList<Programme> ScheduleReader::finish() {
    setEnds(programmes_);
    const bool pastMidnight =
        std::any_of(programmes_.begin(), programmes_.end(),
                    [](const Programme& programme) { return programme.start >= kMinutesPerDay; });
    if (!firstDay_.isValid() && pastMidnight) {
        night_.dayStart = programmes_.front().start;
        for (const Programme& programme : programmes_)
            night_.nightEnd = std::max(night_.nightEnd, programme.end);
    }
    return QList<Programme>(programmes_.begin(), programmes_.end());
}

QString ProgrammeTitle(QStringView line) {
    qsizetype end = 0;
    if (leadingTime(line, &end) < 0)
        return {};
    while (end < line.size() && isBlank(line[end]))
        ++end;
    return line.sliced(end).trimmed().toString();
}

ScheduleMinute MinuteOf(const QDateTime& now, QDate today) {
    const QTime time = now.time();
    return ScheduleMinute(today.daysTo(now.date()) * kMinutesPerDay + time.hour() * 60 +
                          time.minute());
}

qsizetype ProgrammeOnNow(const QList<Programme>& programmes, ScheduleMinute now) {
    qsizetype found = -1;
    for (qsizetype i = 0; i < programmes.size(); ++i)
        if (programmes[i].isOnAt(now) &&
            (found < 0 || programmes[i].start > programmes[found].start))
            found = i;
    return found;
}

qsizetype NextProgramme(const QList<Programme>& programmes, ScheduleMinute now) {
    qsizetype found = -1;
    for (qsizetype i = 0; i < programmes.size(); ++i)
        if (programmes[i].start > now &&
            (found < 0 || programmes[i].start < programmes[found].start))
            found = i;
    return found;
}

QString ScheduleDayLabel(ScheduleMinute minute, QDate today) {
    const QDate day = today.addDays(floorDays(minute));
    return day.toString(Qt::ISODate) + QStringLiteral(" 星期") +
           QChar(kWeekdayNames[day.dayOfWeek() - 1]);
}

QString ScheduleMomentText(const QDateTime& moment) {
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

bool IsDayHeading(QStringView line) {
    // A leap year's day reads every month-day heading, 2月29日 too.
    return LeadingMinute(line) < 0 && headingDay(line, {}, QDate(2000, 1, 1)).isValid();
}

QDateTime ScheduleDateTime(ScheduleMinute minute, QDate today) {
    const qsizetype days = floorDays(minute);
    const int ofDay = int(minute - days * kMinutesPerDay);
    return QDateTime(today.addDays(days), QTime(ofDay / 60, ofDay % 60));
}

QString ScheduleTimeLabel(ScheduleMinute minute) {
    const int ofDay = int(minute - floorDays(minute) * kMinutesPerDay);
    return QStringLiteral("%1:%2")
        .arg(ofDay / 60, 2, 10, QLatin1Char('0'))
        .arg(ofDay % 60, 2, 10, QLatin1Char('0'));
}

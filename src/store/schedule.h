#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

// Times on the local calendar as one number: minutes since midnight of TODAY (negative before
// it). Listings carry no time zone, so their times are the viewer's wall-clock times.
using ScheduleMinute = qint32;

// A programme line of a channel file: which line, and when the programme starts and ends. The
// end is the next programme's start, at most kLongestProgrammeMinutes after its own.
struct Programme {
    qsizetype line = 0;
    ScheduleMinute start = 0;
    ScheduleMinute end = 0;

    bool isOnAt(ScheduleMinute now) const { return start <= now && now < end; }
};

inline constexpr ScheduleMinute kLongestProgrammeMinutes = 4 * 60;
inline constexpr ScheduleMinute kMinutesPerDay = 24 * 60;

// The programmes of a channel file's LINES, in file order. A programme line starts with a time
// of day ("19:00 晚间新闻", "7:05", "19：00", "19:00\t..."); a short line without one that names a
// weekday (星期一, 周一) or a date (2010-10-08, 2010年10月8日, 10月8日, 10/8) starts a new day. A
// listing without day headings is TODAY's. Times that go backwards within one day (23:30 then
// 00:30) belong to the small hours of the next day.
QList<Programme> ParseSchedule(const QList<QStringView>& lines, QDate today);
QList<Programme> ParseSchedule(const QStringList& lines, QDate today);
// The same, as read at NOW (a schedule minute relative to TODAY): a listing without day headings
// whose day runs past midnight is still yesterday's while its night is on (see UndatedNight).
QList<Programme> ParseSchedule(const QList<QStringView>& lines, QDate today, ScheduleMinute now);
QList<Programme> ParseSchedule(const QStringList& lines, QDate today, ScheduleMinute now);

// A listing without day headings is TODAY's, but one whose day runs past midnight (06:00 ...
// 01:30) is a broadcast day: at 00:45 the programme on is the one that began at 00:30 of the
// listing's day, which began yesterday at 06:00, not nothing until 06:00.
struct UndatedNight {
    ScheduleMinute dayStart = 0; // the listing's first programme
    ScheduleMinute nightEnd = 0; // when its last programme ends; 0 for any other listing

    // Minutes to move the listing's programmes by (0 or a day back) to read them at NOW: a day
    // back from midnight until the listing's night is over, when nothing is on yet today.
    ScheduleMinute shiftAt(ScheduleMinute now) const {
        return now >= 0 && now < dayStart && now + kMinutesPerDay < nightEnd ? -kMinutesPerDay : 0;
    }
    // Moves PROGRAMMES, the listing's, by shiftAt(NOW).
    void moveToReadAt(QList<Programme>& programmes, ScheduleMinute now) const;
};

// Whether C can be part of the time a programme line starts with: a blank, a digit or a colon,
// of either width.
bool IsTimeCharacter(QChar c);

// The minute of the day of the time LINE starts with ("19:00", "7:05", "19：00:00"), or -1.
// Only the line's leading time characters and the one character behind them are looked at, so
// a caller may pass just those.
int LeadingMinute(QStringView line);
int LeadingMinute(QLatin1StringView line); // the same, of a line in Latin-1

// The longest line, in characters, that can name a day.
inline constexpr qsizetype kLongestDayHeading = 30;

// Reads a schedule line by line as ParseSchedule does, for callers that find the times of the
// lines themselves.
class ScheduleReader {
public:
    // LINES, when known, is how many lines there are.
    explicit ScheduleReader(QDate today, qsizetype lines = 0) : today_(today) {
        programmes_.reserve(size_t(lines));
    }

    // Line LINE starts with the time MINUTE (from LeadingMinute).
    void addProgramme(qsizetype line, int minute) {
        if (minute < previousMinute_ && !stepsBackIntoRepeatedTime(minute))
            dayStart_ += kMinutesPerDay;
        previousMinute_ = minute;
        programmes_.push_back({line, dayStart_ + minute, 0});
    }
    // The next line without a time is TEXT; it may name a day. A line longer than
    // kLongestDayHeading names none and needn't be given.
    void addOther(QStringView text);
    // The programmes read, in line order.
    QList<Programme> finish();
    // Whether they were a listing without day headings that runs past midnight; after finish().
    UndatedNight undatedNight() const { return night_; }

private:
    // Whether a time before the previous one is the wall-clock time that the day runs through
    // twice when the clocks go back (the same day), not the next day's small hours.
    bool stepsBackIntoRepeatedTime(int minute) const;

    QDate today_;
    QDate firstDay_;
    ScheduleMinute dayStart_ = 0;
    int previousMinute_ = -1;
    std::vector<Programme> programmes_;
    UndatedNight night_;
};

// Whether LINE starts a new day of a listing ("星期五", "2010-10-08 星期五", "10月8日").
bool IsDayHeading(QStringView line);

// The title of a programme line: the text behind its time and the blanks after it; empty for a
// line that holds no programme.
QString ProgrammeTitle(QStringView line);

// NOW as a schedule minute relative to TODAY's midnight.
ScheduleMinute MinuteOf(const QDateTime& now, QDate today);

// The programme on at NOW (index into PROGRAMMES, the latest-starting when several overlap), or
// -1 when nothing is on.
qsizetype ProgrammeOnNow(const QList<Programme>& programmes, ScheduleMinute now);

// The first programme that starts after NOW, or -1.
qsizetype NextProgramme(const QList<Programme>& programmes, ScheduleMinute now);

// "2010-10-08 星期五" for the day of MINUTE, as the guides' day headings read; "19:00" for its time
// of day.
QString ScheduleDayLabel(ScheduleMinute minute, QDate today);

// "2010-10-08 19:00": a moment in local time with its date as the day headings write it, the one
// date style of every label outside the schedule itself.
QString ScheduleMomentText(const QDateTime& moment);
QString ScheduleTimeLabel(ScheduleMinute minute);

// MINUTE as a moment of the viewer's local time.
QDateTime ScheduleDateTime(ScheduleMinute minute, QDate today);

#pragma once

#include <QByteArrayView>
#include <optional>

// The guide's times: XMLTV's written moments, and moments as the viewer's clock shows them.

// Seconds since 1970-01-01 UTC of an XMLTV time: "YYYYMMDDhhmmss" or any leading part of it
// down to "YYYY" (the parts left out take their lowest values), then optionally blanks and a
// zone: "+hhmm", "-hhmm", "+hh:mm", or a zone name such as "UTC", "BST" or "CEST". A time
// without a zone is UTC, as the format says. Nothing for any other form or an impossible date
// or time.
std::optional<qint64> XmltvTimeToEpoch(QByteArrayView text);

// An XMLTV time as it is written: its date and time of day counted as if they were UTC, and the
// offset its zone gives, none when it names no zone. Nothing where XmltvTimeToEpoch gives nothing.
struct WrittenXmltvTime {
    qint64 wallClock = 0;
    std::optional<int> offsetMinutes;
};
std::optional<WrittenXmltvTime> ParseXmltvTime(QByteArrayView text);

// A moment as the viewer's clock and calendar show it.
struct LocalTime {
    int year = 0;
    int month = 0; // 1 to 12
    int day = 0;
    int weekday = 0; // 0 for Sunday
    int hour = 0;
    int minute = 0;
};

// The local times of moments, as localtime_r gives them in the time zone read by tzset(), with
// the zone looked up about once per local day rather than once per moment: a day that begins
// at 00:00:00 and ends at 23:59:59 at one offset from UTC is counted through by hand; a day on
// which the offset changes (summer time, a new zone rule) is left to the C library moment by
// moment. This holds as long as the offset does not change and change back within one day,
// which no zone does.
class LocalTimes {
public:
    LocalTime at(qint64 utc);

private:
    void learnDayOf(qint64 utc);

    qint64 dayStart_ = 0; // the moment of the day's 00:00:00
    qint64 dayEnd_ = 0;   // empty until a day is learned
    bool steady_ = false; // one offset all day
    LocalTime day_;
};

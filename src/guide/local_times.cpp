#include "guide/local_times.h"

#include <algorithm>
#include <ctime>
#include <string_view>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number the COUNT digits at TEXT spell.
int digitsValue(const char* text, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// TEXT without the blanks ' ', '\t', '\n', '\v', '\f' and '\r' at either end.
QByteArrayView trimmedAscii(QByteArrayView text) {
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.isEmpty() && blank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && blank(text.back()))
        text.chop(1);
    return text;
}

// Whether the day exists in the Gregorian calendar, from the year 1 on.
bool isDate(int year, int month, int day) {
    static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Days from 1970-01-01 to the Gregorian day, counted through eras of 400 years (146,097 days),
// the year taken to begin in March so that the leap day ends it.
qint64 daysSinceUnixEpoch(int year, int month, int day) {
    const int marchYear = month <= 2 ? year - 1 : year;
    const int era = marchYear / 400; // never below 0: years begin at 1
    const int yearOfEra = marchYear - era * 400;
    const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return qint64(era) * 146097 + dayOfEra - 719468;
}

// The zone names guides carry, as the XMLTV tools read them: each stands for one fixed offset
// (a summer name is its own row). IST is the Irish one, as in the guides of the British Isles.
struct NamedZone {
    std::string_view name;
    int minutes;
};
constexpr NamedZone kNamedZones[] = {
    {"UTC", 0},     {"GMT", 0},    {"Z", 0},      {"UT", 0},     {"BST", 60},   {"IST", 60},
    {"WET", 0},     {"WEST", 60},  {"CET", 60},   {"CEST", 120}, {"MET", 60},   {"MEST", 120},
    {"EET", 120},   {"EEST", 180}, {"MSK", 180},  {"EST", -300}, {"EDT", -240}, {"CST", -360},
    {"CDT", -300},  {"MST", -420}, {"MDT", -360}, {"PST", -480}, {"PDT", -420}, {"AKST", -540},
    {"AKDT", -480}, {"HST", -600}, {"JST", 540},  {"KST", 540},  {"HKT", 480},  {"SGT", 480},
    {"AEST", 600},  {"AEDT", 660}, {"ACST", 570}, {"ACDT", 630}, {"AWST", 480}, {"NZST", 720},
    {"NZDT", 780},
};

// The offset from UTC in minutes of an XMLTV zone: "" (UTC, as the format says), "+hhmm",
// "-hhmm", "+hh:mm", "-hh:mm", or a name of the table above in any case. Nothing for any other
// form.
std::optional<int> zoneOffsetMinutes(QByteArrayView zone) {
    if (zone.isEmpty())
        return 0;
    if (zone.front() != '+' && zone.front() != '-') {
        for (const NamedZone& named : kNamedZones) {
            if (zone.compare(QByteArrayView(named.name.data(), qsizetype(named.name.size())),
                             Qt::CaseInsensitive) == 0)
                return named.minutes;
        }
        return std::nullopt;
    }
    const QByteArrayView hhmm = zone.sliced(1);
    const bool plain = hhmm.size() == 4 && std::all_of(hhmm.begin(), hhmm.end(), isDigit);
    const bool colon = hhmm.size() == 5 && hhmm[2] == ':' && isDigit(hhmm[0]) && isDigit(hhmm[1]) &&
                       isDigit(hhmm[3]) && isDigit(hhmm[4]);
    if (!plain && !colon)
        return std::nullopt;
    const int hours = digitsValue(hhmm.data(), 2);
    const int minutes = digitsValue(hhmm.data() + (colon ? 3 : 2), 2);
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    return (zone.front() == '-' ? -1 : 1) * (hours * 60 + minutes);
}

// A local time as the C library gives it, with its seconds and its offset from UTC.
struct ZonedTime {
    LocalTime time;
    int second = 0;
    long offset = 0;
};

ZonedTime libcLocalTime(qint64 utc) {
    const time_t moment = time_t(utc);
    struct tm local {};
    localtime_r(&moment, &local);
    return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday, local.tm_hour,
             local.tm_min},
            local.tm_sec,
            local.tm_gmtoff};
}
} // namespace

std::optional<qint64> XmltvTimeToEpoch(QByteArrayView text) {
    const std::optional<WrittenXmltvTime> written = ParseXmltvTime(text);
    if (!written)
        return std::nullopt;
    return written->wallClock - written->offsetMinutes.value_or(0) * 60;
}

std::optional<WrittenXmltvTime> ParseXmltvTime(QByteArrayView text) {
    qsizetype digits = 0;
    while (digits < text.size() && isDigit(text[digits]))
        ++digits;
    // Any leading part of "YYYYMMDDhhmmss" down to the year; what is left out takes its lowest
    // value.
    if (digits < 4 || digits > 14 || digits % 2 != 0)
        return std::nullopt;
    const char* const at = text.data();
    const auto part = [&](int offset, int lowest) {
        return digits > offset ? digitsValue(at + offset, 2) : lowest;
    };
    const int year = digitsValue(at, 4), month = part(4, 1), day = part(6, 1);
    const int hour = part(8, 0), minute = part(10, 0), second = part(12, 0);
    if (!isDate(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QByteArrayView zone = trimmedAscii(text.sliced(digits));
    const std::optional<int> offset = zoneOffsetMinutes(zone);
    if (!offset)
        return std::nullopt;
    return WrittenXmltvTime{daysSinceUnixEpoch(year, month, day) * 86400 + hour * 3600 +
                                minute * 60 + second,
                            zone.isEmpty() ? std::nullopt : offset};
}

LocalTime LocalTimes::at(qint64 utc) {
    if (utc < dayStart_ || utc >= dayEnd_)
        learnDayOf(utc);
    if (!steady_)
        return libcLocalTime(utc).time;
    const qint64 second = utc - dayStart_;
    LocalTime time = day_;
    time.hour = int(second / 3600);
    time.minute = int(second % 3600 / 60);
    return time;
}

void LocalTimes::learnDayOf(qint64 utc) {
    const ZonedTime now = libcLocalTime(utc);
    dayStart_ = utc - (now.time.hour * 3600 + now.time.minute * 60 + now.second);
    dayEnd_ = dayStart_ + 86400;
    const ZonedTime first = libcLocalTime(dayStart_), last = libcLocalTime(dayEnd_ - 1);
    const auto sameDay = [&](const ZonedTime& other) {
        return other.offset == now.offset && other.time.year == now.time.year &&
               other.time.month == now.time.month && other.time.day == now.time.day;
    };
    // A leap second or a change of offset within the day shows at one of its ends.
    steady_ = sameDay(first) && sameDay(last) && first.time.hour == 0 && first.time.minute == 0 &&
              first.second == 0 && last.time.hour == 23 && last.time.minute == 59 &&
              last.second == 59;
    day_ = now.time;
}

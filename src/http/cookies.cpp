#include "http/cookies.h"

#include "http/ip_address.h"

#include <QSet>
#include <algorithm>
#include <array>

namespace {

// RFC 6265 5.1.1: the characters between the tokens of a cookie's date.
bool IsDateDelimiter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == 0x09 || (u >= 0x20 && u <= 0x2f) || (u >= 0x3b && u <= 0x40) ||
           (u >= 0x5b && u <= 0x60) || (u >= 0x7b && u <= 0x7e);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads MINDIGITS to MAXDIGITS digits at TOKEN[AT], which must end the token or be followed by
// a non-digit; AT moves past them.
bool ReadNumber(QByteArrayView token, qsizetype& at, int minDigits, int maxDigits, int& number) {
    number = 0;
    int digits = 0;
    while (at < token.size() && IsDigit(token[at]) && digits < maxDigits) {
        number = number * 10 + (token[at++] - '0');
        ++digits;
    }
    return digits >= minDigits && (at == token.size() || !IsDigit(token[at]));
}

// A whole token of digits and what may follow them: "1*2DIGIT ( non-digit *OCTET )".
bool ReadLeadingNumber(QByteArrayView token, int minDigits, int maxDigits, int& number) {
    qsizetype at = 0;
    return ReadNumber(token, at, minDigits, maxDigits, number);
}

bool ReadTime(QByteArrayView token, int& hour, int& minute, int& second) {
    qsizetype at = 0;
    return ReadNumber(token, at, 1, 2, hour) && at < token.size() && token[at++] == ':' &&
           ReadNumber(token, at, 1, 2, minute) && at < token.size() && token[at++] == ':' &&
           ReadNumber(token, at, 1, 2, second);
}

// The month a token begins with, 1 to 12; 0 for none.
int ReadMonth(QByteArrayView token) {
    static constexpr std::array<const char*, 12> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3)
        return 0;
    const QByteArray start = token.first(3).toByteArray().toLower();
    const auto found = std::find(kMonths.begin(), kMonths.end(), start);
    return found == kMonths.end() ? 0 : int(found - kMonths.begin()) + 1;
}

// The seconds of a Max-Age value: digits after an optional '-'; none when malformed. A value
// too long to count is as good as forever.
std::optional<qint64> ReadMaxAge(QByteArrayView text) {
    const bool negative = text.startsWith('-');
    const QByteArrayView digits = negative ? text.sliced(1) : text;
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), IsDigit))
        return std::nullopt;
    if (negative)
        return 0;
    constexpr qint64 kForever = 100LL * 366 * 24 * 3600;
    bool fits = false;
    const qint64 seconds = digits.toLongLong(&fits);
    return fits ? std::min(seconds, kForever) : kForever;
}

QString LatinText(QByteArrayView bytes) {
    return QString::fromLatin1(bytes.data(), bytes.size());
}

// RFC 6265 5.1.3: HOST is DOMAIN, or a name (not an address) below it. Both in lower case.
bool DomainMatches(const QString& host, const QString& domain) {
    return host == domain ||
           (host.endsWith(domain) && host.at(host.size() - domain.size() - 1) == u'.' &&
            IpAddress(host).isNull());
}

// Whether DOMAIN (in lower case) is one under which anyone may register a name: every top-level
// domain, and the common second-level registries. A short list of our own rather than the
// whole public suffix list: a cookie for a registry missing here still reaches only the hosts of
// one download's redirect chain, kept for one run.
bool IsPublicSuffix(const QString& domain) {
    static const QSet<QString> kSecondLevel = {
        "com.cn", "net.cn", "org.cn", "gov.cn", "edu.cn", "ac.cn",  "com.hk", "net.hk",
        "org.hk", "edu.hk", "gov.hk", "com.mo", "com.tw", "net.tw", "org.tw", "edu.tw",
        "idv.tw", "com.sg", "com.my", "co.jp",  "ne.jp",  "or.jp",  "co.kr",  "or.kr",
        "co.uk",  "org.uk", "ac.uk",  "gov.uk", "com.au", "net.au", "org.au", "co.nz",
        "com.br", "co.in",  "co.za",  "com.tr", "com.ru", "com.mx", "com.ar",
    };
    return !domain.contains(u'.') || kSecondLevel.contains(domain);
}

} // namespace

std::optional<QDateTime> ParseCookieDate(QByteArrayView text) {
    std::optional<QTime> time;
    int day = -1, month = 0, year = -1;
    for (qsizetype at = 0; at < text.size();) {
        while (at < text.size() && IsDateDelimiter(text[at]))
            ++at;
        const qsizetype start = at;
        while (at < text.size() && !IsDateDelimiter(text[at]))
            ++at;
        const QByteArrayView token = text.sliced(start, at - start);
        int hour = 0, minute = 0, second = 0, number = 0;
        if (token.isEmpty())
            continue;
        if (!time && ReadTime(token, hour, minute, second)) {
            if (hour > 23 || minute > 59 || second > 59)
                return std::nullopt;
            time = QTime(hour, minute, second);
        } else if (day < 0 && ReadLeadingNumber(token, 1, 2, number)) {
            day = number;
        } else if (month == 0 && (number = ReadMonth(token)) != 0) {
            month = number;
        } else if (year < 0 && ReadLeadingNumber(token, 2, 4, number)) {
            year = number;
        }
    }
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 69)
        year += 2000;
    const QDate date(year, month, day);
    if (!time || year < 1601 || !date.isValid())
        return std::nullopt;
    return QDateTime(date, *time, Qt::UTC);
}

std::optional<Cookie> ParseSetCookie(QByteArrayView line, const QDateTime& now) {
    if (line.endsWith('\r'))
        line.chop(1);
    // A control character has no place in a cookie, and must never reach a request's header.
    if (std::any_of(line.begin(), line.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return (u < 0x20 && u != '\t') || u == 0x7f;
        }))
        return std::nullopt;
    const qsizetype semicolon = line.indexOf(';');
    const QByteArrayView pair = semicolon < 0 ? line : line.first(semicolon);
    const qsizetype equals = pair.indexOf('=');
    if (equals < 0)
        return std::nullopt;
    Cookie cookie;
    cookie.name = pair.first(equals).trimmed().toByteArray();
    cookie.value = pair.sliced(equals + 1).trimmed().toByteArray();
    if (cookie.name.isEmpty())
        return std::nullopt;
    std::optional<qint64> maxAge;
    QByteArrayView attributes = semicolon < 0 ? QByteArrayView() : line.sliced(semicolon + 1);
    while (!attributes.isEmpty()) {
        const qsizetype end = attributes.indexOf(';');
        const QByteArrayView attribute = end < 0 ? attributes : attributes.first(end);
        attributes = end < 0 ? QByteArrayView() : attributes.sliced(end + 1);
        const qsizetype split = attribute.indexOf('=');
        const QByteArray name =
            (split < 0 ? attribute : attribute.first(split)).trimmed().toByteArray().toLower();
        const QByteArrayView value =
            split < 0 ? QByteArrayView() : attribute.sliced(split + 1).trimmed();
        if (name == "expires") {
            if (const std::optional<QDateTime> date = ParseCookieDate(value))
                cookie.expires = date;
        } else if (name == "max-age") {
            if (const std::optional<qint64> seconds = ReadMaxAge(value))
                maxAge = seconds;
        } else if (name == "domain") {
            QByteArrayView domain = value;
            if (domain.startsWith('.'))
                domain = domain.sliced(1);
            if (!domain.isEmpty())
                cookie.domain = LatinText(domain).toLower();
        } else if (name == "path") {
            if (value.startsWith('/'))
                cookie.path = LatinText(value);
        } else if (name == "secure") {
            cookie.secure = true;
        }
    }
    if (maxAge)
        cookie.expires =
            *maxAge > 0 ? now.addSecs(*maxAge) : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    return cookie;
}

void CookieStore::store(const QByteArray& headerValue, const QString& host, const QDateTime& now) {
    for (const QByteArray& line : headerValue.split('\n')) {
        std::optional<Cookie> cookie = ParseSetCookie(line, now);
        if (!cookie)
            continue;
        const QString lowerHost = host.toLower();
        // RFC 6265 5.3 steps 5 and 6: a registry as the domain is the host alone when the host
        // is that name, else the cookie goes; so does one whose domain the host is not in.
        if (cookie->domain.isEmpty() ||
            (IsPublicSuffix(cookie->domain) && cookie->domain == lowerHost))
            cookie->domain = lowerHost;
        else if (IsPublicSuffix(cookie->domain) || !DomainMatches(lowerHost, cookie->domain))
            continue;
        cookies_.removeIf([&](const Cookie& old) {
            return old.name == cookie->name && old.domain == cookie->domain &&
                   old.path == cookie->path;
        });
        cookies_.append(std::move(*cookie));
    }
}

QByteArray CookieStore::headerFor(const QString& host, const QString& folder, bool secure,
                                  const QDateTime& now) {
    cookies_.removeIf(
        [&](const Cookie& cookie) { return cookie.expires && *cookie.expires <= now; });
    const QString upperHost = host.toUpper();
    QList<QByteArray> pairs;
    for (const Cookie& cookie : std::as_const(cookies_)) {
        if (cookie.value.isEmpty() || (cookie.secure && !secure) ||
            !upperHost.contains(cookie.domain.toUpper()) || !folder.startsWith(cookie.path))
            continue;
        pairs.append(cookie.name + '=' + cookie.value);
    }
    return pairs.join("; ");
}

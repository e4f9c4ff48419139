#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One cookie as a reply set it.
struct Cookie {
    QByteArray name;
    QByteArray value;
    QString domain; // in lower case, without a leading dot
    QString path;   // empty: every folder
    bool secure = false;
    std::optional<QDateTime> expires; // none: kept for the run
};

// The cookie of one "Set-Cookie" line received at NOW, read as RFC 6265 reads it: the name and
// value before the first ';', trimmed; the attributes Expires, Max-Age (which wins over
// Expires; 0 or less expires the cookie at once), Domain, Path and Secure; every other
// attribute and a malformed one ignored. None when the line has no name before an '=', or
// holds a control character other than a tab (a line's final CR aside).
std::optional<Cookie> ParseSetCookie(QByteArrayView line, const QDateTime& now);

// A cookie's date as RFC 6265 reads it, in UTC: the tokens of a time, a day, a month and a year
// in any order, so the HTTP-date forms and the common "Wdy, DD-Mon-YYYY HH:MM:SS GMT" all
// read. None for a text that holds no complete, existing date.
std::optional<QDateTime> ParseCookieDate(QByteArrayView text);

// The cookies that replies set, kept in memory for the run; nothing is written to disk.
class CookieStore {
public:
    // Stores the cookies of one "Set-Cookie" or "Set-Cookie2" header value, one a line,
    // received at NOW from HOST, replacing a stored cookie of the same name, domain and path. A
    // cookie without a domain takes HOST; one whose Domain HOST is not (or is not a name below)
    // is dropped, and so is one whose Domain is a registry such as "com" or "com.cn" other than
    // HOST itself (RFC 6265 5.3).
    void store(const QByteArray& headerValue, const QString& host,
               const QDateTime& now = QDateTime::currentDateTimeUtc());

    // The value of the "Cookie" header for a request, or an empty array when no cookie matches.
    // Expired cookies are dropped first. A cookie matches when its value is not empty, the host
    // contains its domain (compared in upper case), the request's folder (the path up to its
    // last "/") begins with its path, and it is not restricted to secure connections unless
    // the request goes over one (SECURE).
    QByteArray headerFor(const QString& host, const QString& folder, bool secure = false,
                         const QDateTime& now = QDateTime::currentDateTimeUtc());

private:
    QList<Cookie> cookies_;
};

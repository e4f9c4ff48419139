#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QNetworkCookie>
#include <QString>

// The cookies that replies set, kept in memory for the run; nothing is written to disk.
class CookieStore {
public:
    // Stores the cookies of one "Set-Cookie" or "Set-Cookie2" header value, replacing a stored
    // cookie of the same name, domain and path. A cookie without a domain takes the request host.
    void store(const QByteArray& headerValue, const QString& host);

    // The value of the "Cookie" header for a request, or an empty array when no cookie matches.
    // Expired cookies are dropped first. A cookie matches when its value is not empty, the host
    // contains its domain (compared in upper case), the request's folder (the path up to its
    // last "/") begins with its path, and it is not restricted to secure connections unless
    // the request goes over one (SECURE).
    QByteArray headerFor(const QString& host, const QString& folder, bool secure = false,
                         const QDateTime& now = QDateTime::currentDateTimeUtc());

private:
    QList<QNetworkCookie> cookies_;
};

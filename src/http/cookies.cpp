#include "http/cookies.h"

void CookieStore::store(const QByteArray& headerValue, const QString& host) {
    for (QNetworkCookie cookie : QNetworkCookie::parseCookies(headerValue)) {
        if (cookie.domain().isEmpty())
            cookie.setDomain(host);
        cookies_.removeIf([&](const QNetworkCookie& old) { return old.hasSameIdentifier(cookie); });
        cookies_.append(cookie);
    }
}

QByteArray CookieStore::headerFor(const QString& host, const QString& folder, bool secure,
                                  const QDateTime& now) {
    cookies_.removeIf([&](const QNetworkCookie& cookie) {
        return !cookie.isSessionCookie() && cookie.expirationDate() <= now;
    });
    const QString upperHost = host.toUpper();
    QList<QByteArray> pairs;
    for (const QNetworkCookie& cookie : std::as_const(cookies_)) {
        // Qt writes a "Domain" attribute with a leading dot; the host itself must still match.
        QString domain = cookie.domain().toUpper();
        if (domain.startsWith(u'.'))
            domain.remove(0, 1);
        if (cookie.value().isEmpty() || (cookie.isSecure() && !secure) ||
            !upperHost.contains(domain) || !folder.startsWith(cookie.path()))
            continue;
        pairs.append(cookie.name() + '=' + cookie.value());
    }
    return pairs.join("; ");
}

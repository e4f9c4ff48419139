/*
 * Decides how a request reaches its host. The proxy settings come from environment variables.
 * ProxyFor picks a setting by scheme, falls back to all_proxy, and skips the proxy when
 * NoProxyMatches names the host. It then reads the proxy address into a host, a port and Basic
 * credentials. NoProxyMatches splits the list, strips each entry with BareEntry and compares it
 * with EntryNames: as an address or subnet when the host is an address literal, otherwise as a
 * domain or one of its subdomains.
 */
#include "http/route.h"

#include "http/ip_address.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// The first of NAMES that is set to something.
QString FirstSet(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        // A variable set to blanks only counts as unset, and the next name is tried.
        const QString value = qEnvironmentVariable(name).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// An entry of a no_proxy list without its brackets, port and outer dots.
QString BareEntry(QString entry) {
    if (entry.startsWith(u'[')) {
        const qsizetype close = entry.indexOf(u']');
        // "[::1]:8080" gives "::1" (close is 4, so 3 characters from index 1); without a ']', all
        // the text after '[' is kept.
        return entry.mid(1, close < 0 ? -1 : close - 1);
    }
    // One colon is a port; more make an IPv6 address.
    if (entry.count(u':') == 1)
        entry.truncate(entry.indexOf(u':'));
    // ".example.com" becomes "example.com", so a leading dot names the same hosts as the bare
    // domain.
    while (entry.startsWith(u'.'))
        entry.remove(0, 1);
    while (entry.endsWith(u'.'))
        entry.chop(1);
    return entry;
}

bool EntryNames(const QString& entry, const QString& host, const IpAddress& address) {
    if (!address.isNull()) {
        const qsizetype slash = entry.indexOf(u'/');
        if (slash < 0)
            return IpAddress(entry) == address;
        bool valid = false;
        const int bits = entry.mid(slash + 1).toInt(&valid);
        const IpAddress network(entry.left(slash));
        return valid && !network.isNull() && address.isInSubnet(network, bits);
    }
    return host.compare(entry, Qt::CaseInsensitive) == 0 ||
           host.endsWith(u'.' + entry, Qt::CaseInsensitive);
}

} // namespace

quint16 DefaultPort(const QString& scheme) {
    return scheme.compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80;
}

ProxySettings ProxySettings::FromEnvironment() {
    ProxySettings settings;
    settings.httpProxy = FirstSet({"http_proxy"});
    settings.httpsProxy = FirstSet({"https_proxy", "HTTPS_PROXY"});
    settings.allProxy = FirstSet({"all_proxy", "ALL_PROXY"});
    settings.noProxy = FirstSet({"no_proxy", "NO_PROXY"});
    return settings;
}

QString Proxy::name() const {
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

std::optional<Proxy> ProxyFor(const ProxySettings& settings, const QString& scheme,
                              const QString& host) {
    const QString kind = scheme.toLower();
    // Any scheme other than https uses the http setting.
    QString setting = kind == u"https" ? settings.httpsProxy : settings.httpProxy;
    if (setting.isEmpty())
        setting = settings.allProxy;
    // no_proxy is checked before the setting is parsed, so a host it names never raises an error
    // for an unusable proxy setting.
    if (setting.isEmpty() || NoProxyMatches(settings.noProxy, host))
        return std::nullopt;
    if (!setting.contains(QLatin1String("://")))
        setting.prepend(QLatin1String("http://"));
    const QUrl url(setting);
    if (url.scheme().compare(u"http", Qt::CaseInsensitive) != 0)
        throw HttpRouteError(QStringLiteral("The proxy set for %1 addresses is a %2 proxy; only "
                                            "http:// proxies can be used")
                                 .arg(kind, url.scheme()));
    if (!url.isValid() || url.host().isEmpty())
        throw HttpRouteError(
            QStringLiteral("The proxy set for %1 addresses is not a usable address").arg(kind));
    Proxy proxy;
    proxy.host = url.host();
    proxy.port = quint16(url.port(1080));
    if (!url.userName().isEmpty()) {
        const QString credentials =
            url.userName(QUrl::FullyDecoded) + u':' + url.password(QUrl::FullyDecoded);
        proxy.authorization = "Basic " + credentials.toUtf8().toBase64();
    }
    return proxy;
}

bool NoProxyMatches(const QString& noProxy, const QString& host) {
    // Only a list that is "*" alone names every host; "*,example.com" is read entry by entry.
    if (noProxy.trimmed() == u"*")
        return true;
    QString bareHost = host;
    // A fully qualified "example.com." is compared as "example.com".
    if (bareHost.endsWith(u'.'))
        bareHost.chop(1);
    const IpAddress address(bareHost);
    // Built once, the pattern treats any run of commas and whitespace as one separator.
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString& item : noProxy.split(separators, Qt::SkipEmptyParts)) {
        const QString entry = BareEntry(item);
        // Entries that are empty once stripped, such as "." or "[]", name nothing.
        if (!entry.isEmpty() && EntryNames(entry, bareHost, address))
            return true;
    }
    return false;
}

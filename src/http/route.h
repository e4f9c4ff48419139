#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The client would not go on: the server's certificate or the TLS handshake failed, a redirect
// was refused, or a proxy could not be used. The message names the reason, for the user to act
// on.
class HttpRouteError : public TelmoraError {
public:
    using TelmoraError::TelmoraError;
};

// The port an address of SCHEME names when it names none: 443 for https, else 80.
quint16 DefaultPort(const QString& scheme);

// The proxies the environment sets, read as curl reads them: http_proxy for http:// addresses,
// https_proxy (or HTTPS_PROXY) for https:// ones, all_proxy (or ALL_PROXY) for either when its
// own is unset, and no_proxy (or NO_PROXY) for the hosts reached directly. The upper-case
// HTTP_PROXY is never read: a web server's CGI sets it from a request's "Proxy" header.
struct ProxySettings {
    QString httpProxy = {};
    QString httpsProxy = {};
    QString allProxy = {};
    QString noProxy = {};

    static ProxySettings FromEnvironment();
};

// A proxy a request goes through.
struct Proxy {
    QString host;
    quint16 port = 1080;
    // "Basic ..." for the user and password of the proxy's address; empty without them. Sent to
    // the proxy only, and never shown or logged.
    QByteArray authorization;

    // "host:port", for messages.
    QString name() const;
};

// The proxy for a request to HOST over SCHEME ("http" or "https"), or none for a direct
// connection. A proxy address without a scheme is an http:// one, without a port it is 1080 (as
// in curl). Raises HttpRouteError for a proxy setting that can't be used (another kind than
// http://, or no host); the message never holds the setting's user or password.
std::optional<Proxy> ProxyFor(const ProxySettings& settings, const QString& scheme,
                              const QString& host);

// Whether NOPROXY, host names, domains and addresses separated by commas or blanks, names HOST,
// as curl reads it: "*" alone names every host; "example.com" or ".example.com" names it and
// every host under it; "10.0.0.0/8" an address in that subnet; case is ignored, and so is a
// ":port" after an entry.
bool NoProxyMatches(const QString& noProxy, const QString& host);

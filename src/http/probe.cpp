#include "http/probe.h"

#include "http/connection_wait.h"
#include "http/failure_cause.h"
#include "http/ip_address.h"

#include <QUrl>
#include <unistd.h>

bool InternetCheckConnection(const QString& address, int timeoutMs, const ProxySettings& proxies,
                             const std::function<void()>& whileWaiting, QString* cause) {
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    QString host = url.host();
    quint16 port = quint16(url.port(DefaultPort(url.scheme())));
    try {
        if (const std::optional<Proxy> proxy = ProxyFor(proxies, url.scheme(), host)) {
            host = proxy->host;
            port = proxy->port;
        }
    } catch (const HttpRouteError&) {
        // An unusable proxy setting: the download itself names it; here the server is probed.
    }
    IpAddress server(host);
    if (server.isNull()) {
        const QList<IpAddress> found = LookUpHost(host);
        if (found.isEmpty()) {
            if (cause)
                *cause = ConnectFailureCause(ConnectFailure::HostNotFound, host);
            return false;
        }
        server = found.first();
    }
    constexpr int kSliceMs = 20;
    QString failureText;
    ConnectFailure failure = ConnectFailure::Other;
    const int descriptor = ConnectWithin(server, port, QDeadlineTimer(timeoutMs), kSliceMs,
                                         whileWaiting, failureText, failure);
    if (descriptor < 0) {
        if (cause)
            *cause = ConnectFailureCause(failure, host);
        return false;
    }
    ::close(descriptor);
    return true;
}

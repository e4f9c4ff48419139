/*
 * Tells whether the server behind an HTTP or HTTPS address, or the proxy set for it, accepts a TCP
 * connection within a time limit, without sending anything. The address is parsed, the proxy's
 * host and port replace the server's when one applies, a host name is resolved through
 * LookUpWithin, and ConnectWithin opens the connection. Both steps share one deadline and wait in
 * 20 ms slices, running whileWaiting between slices.
 */
#include "http/probe.h"

#include "http/connection_wait.h"
#include "http/failure_cause.h"
#include "http/ip_address.h"

#include <QUrl>
#include <unistd.h>

bool InternetCheckConnection(const QString& address, int timeoutMs, const ProxySettings& proxies,
                             const std::function<void()>& whileWaiting, QString* cause,
                             const HostLookUp& lookUp) {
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
    // The look-up and the connection share the one time limit.
    const QDeadlineTimer deadline(timeoutMs);
    constexpr int kSliceMs = 20;
    IpAddress server(host);
    if (server.isNull()) {
        bool timedOut = false;
        const QList<IpAddress> found =
            LookUpWithin(host, lookUp, deadline, kSliceMs, whileWaiting, timedOut);
        if (found.isEmpty()) {
            if (cause)
                *cause = ConnectFailureCause(ConnectFailure::HostNotFound, host);
            return false;
        }
        // Only the first address found is tried; the others are not used.
        server = found.first();
    }
    QString failureText;
    ConnectFailure failure = ConnectFailure::Other;
    const int descriptor =
        ConnectWithin(server, port, deadline, kSliceMs, whileWaiting, failureText, failure);
    if (descriptor < 0) {
        if (cause)
            *cause = ConnectFailureCause(failure, host);
        return false;
    }
    ::close(descriptor);
    return true;
}

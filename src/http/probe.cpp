#include "http/probe.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUrl>

bool InternetCheckConnection(const QString& address, int timeoutMs, const ProxySettings& proxies) {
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
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(host, port);
    const bool reached = socket.waitForConnected(timeoutMs);
    socket.abort();
    return reached;
}

#include "http/probe.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUrl>

bool InternetCheckConnection(const QString& address, int timeoutMs) {
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(url.host(), quint16(url.port(80)));
    const bool reached = socket.waitForConnected(timeoutMs);
    socket.abort();
    return reached;
}

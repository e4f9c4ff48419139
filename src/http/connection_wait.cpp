#include "http/connection_wait.h"

#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int ConnectWithin(const QHostAddress& address, quint16 port, QDeadlineTimer deadline, int sliceMs,
                  const std::function<void()>& whileWaiting, QString& error) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&v6->sin6_addr, &bytes, sizeof bytes);
        length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        v4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *v4;
    }
    const int descriptor =
        ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (descriptor < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    auto closeUnlessConnected = qScopeGuard([descriptor] { ::close(descriptor); });
    int failure = 0;
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&storage), length) < 0) {
        failure = errno == EINPROGRESS ? 0 : errno;
        for (bool pending = failure == 0; pending;) {
            if (deadline.hasExpired()) {
                error = QStringLiteral("the connection was not made in time");
                return -1;
            }
            pollfd entry{descriptor, POLLOUT, 0};
            const int slice = int(std::min<qint64>(deadline.remainingTime(), sliceMs));
            if (::poll(&entry, 1, slice) > 0) {
                socklen_t size = sizeof failure;
                ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &failure, &size);
                pending = false;
            } else if (whileWaiting) {
                whileWaiting();
            }
        }
    }
    if (failure != 0) {
        error = QString::fromLocal8Bit(std::strerror(failure));
        return -1;
    }
    closeUnlessConnected.dismiss();
    return descriptor;
}

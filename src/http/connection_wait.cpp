#include "http/connection_wait.h"

#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int ConnectWithin(const IpAddress& address, quint16 port, QDeadlineTimer deadline, int sliceMs,
                  const std::function<void()>& whileWaiting, QString& error,
                  ConnectFailure& failure) {
    sockaddr_storage storage;
    const socklen_t length = address.toSocketAddress(port, storage);
    if (length == 0) {
        error = QStringLiteral("no address to connect to");
        failure = ConnectFailure::Other;
        return -1;
    }
    const int descriptor =
        ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (descriptor < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        failure = ConnectFailure::Other;
        return -1;
    }
    auto closeUnlessConnected = qScopeGuard([descriptor] { ::close(descriptor); });
    int errorNumber = 0;
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&storage), length) < 0) {
        errorNumber = errno == EINPROGRESS ? 0 : errno;
        for (bool pending = errorNumber == 0; pending;) {
            if (deadline.hasExpired()) {
                error = QStringLiteral("the connection was not made in time");
                failure = ConnectFailure::TimedOut;
                return -1;
            }
            pollfd entry{descriptor, POLLOUT, 0};
            const int slice = int(std::min<qint64>(deadline.remainingTime(), sliceMs));
            if (::poll(&entry, 1, slice) > 0) {
                socklen_t size = sizeof errorNumber;
                ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &errorNumber, &size);
                pending = false;
            } else if (whileWaiting) {
                whileWaiting();
            }
        }
    }
    if (errorNumber != 0) {
        error = QString::fromLocal8Bit(std::strerror(errorNumber));
        failure = ConnectFailureOf(errorNumber);
        return -1;
    }
    closeUnlessConnected.dismiss();
    return descriptor;
}

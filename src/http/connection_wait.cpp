/*
 * Waits a bounded time for a TCP connection or a host look-up, cut into slices with a caller's
 * callback run between them. ConnectWithin starts a non-blocking connect and polls for writability
 * until the deadline, reading the outcome from SO_ERROR. LookUpWithin runs the look-up on a
 * detached thread; the thread and the caller share a LookUpState through a shared pointer, and the
 * caller waits on its condition variable one slice at a time.
 */
#include "http/connection_wait.h"

#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

int ConnectWithin(const IpAddress& address, quint16 port, QDeadlineTimer deadline, int sliceMs,
                  const std::function<void()>& whileWaiting, QString& error,
                  ConnectFailure& failure) {
    sockaddr_storage storage;
    // A length of 0 means the address gives no socket address to connect to.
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
    // Closes the socket on every failure return or throw from whileWaiting; dismissed only once it
    // is connected.
    auto closeUnlessConnected = qScopeGuard([descriptor] { ::close(descriptor); });
    int errorNumber = 0;
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&storage), length) < 0) {
        // EINPROGRESS means the connection is under way; any other errno fails at once without
        // waiting, and an immediate success leaves errorNumber 0.
        errorNumber = errno == EINPROGRESS ? 0 : errno;
        for (bool pending = errorNumber == 0; pending;) {
            if (deadline.hasExpired()) {
                error = QStringLiteral("the connection was not made in time");
                failure = ConnectFailure::TimedOut;
                return -1;
            }
            pollfd entry{descriptor, POLLOUT, 0};
            // The slice never passes the deadline: with 250 ms left and sliceMs 100 it waits 100,
            // with 40 ms left it waits 40.
            const int slice = int(std::min<qint64>(deadline.remainingTime(), sliceMs));
            // Writability ends the wait, and SO_ERROR then holds the connect's outcome, 0 on
            // success; a timeout or failed poll runs whileWaiting and loops.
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

namespace {

// What a look-up's thread and its caller share; the thread holds it as long as it runs, so an
// abandoned look-up still writes into memory of its own.
struct LookUpState {
    // Guards DONE and ADDRESSES, which the look-up thread writes and the caller reads.
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    QList<IpAddress> addresses;
};

} // namespace

QList<IpAddress> LookUpWithin(const QString& host, const HostLookUp& lookUp,
                              QDeadlineTimer deadline, int sliceMs,
                              const std::function<void()>& whileWaiting, bool& timedOut) {
    timedOut = false;
    auto state = std::make_shared<LookUpState>();
    // The lambda holds its own copies of the state pointer, the look-up and the host, so it
    // touches nothing of the caller's after an abandoned wait.
    std::thread([state, lookUp, host] {
        QList<IpAddress> addresses = lookUp(host);
        const std::lock_guard lock(state->mutex);
        state->addresses = std::move(addresses);
        state->done = true;
        state->answered.notify_all();
    }).detach();
    for (;;) {
        {
            std::unique_lock lock(state->mutex);
            // A deadline that never expires waits a full slice; otherwise the slice is clamped to
            // 0..sliceMs, so 20 ms left with sliceMs 50 waits 20.
            const qint64 remaining = deadline.isForever() ? sliceMs : deadline.remainingTime();
            const auto slice = std::chrono::milliseconds(std::clamp<qint64>(remaining, 0, sliceMs));
            // The predicate also catches an answer given before the wait began; the addresses are
            // moved out while the lock is held.
            if (state->answered.wait_for(lock, slice, [&] { return state->done; }))
                return std::move(state->addresses);
        }
        // Checked with the lock released, so whileWaiting runs without holding it.
        if (deadline.hasExpired()) {
            timedOut = true;
            return {};
        }
        if (whileWaiting)
            whileWaiting();
    }
}

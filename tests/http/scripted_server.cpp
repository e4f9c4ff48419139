#include "scripted_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr int kPollMs = 20;

// A socket on 127.0.0.1 with a port chosen by the system; listening when asked.
int boundSocket(quint16& port, bool listening) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (listening && ::listen(fd, 16) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    port = ntohs(address.sin_port);
    return fd;
}

// False once the client has closed the connection.
bool sendAll(int fd, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // The client may have closed already: no SIGPIPE, just stop.
        const ssize_t n =
            ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

} // namespace

ScriptedServer::ScriptedServer(QList<Exchange> script) : script_(std::move(script)) {
    listener_ = boundSocket(port_, true);
    thread_ = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

QByteArrayList ScriptedServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool ScriptedServer::waitReadable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    while (!stop_) {
        if (::poll(&entry, 1, kPollMs) > 0)
            return true;
    }
    return false;
}

void ScriptedServer::run() {
    while (waitReadable(listener_)) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        ++connections_;
        serve(connection);
        ::close(connection);
    }
}

void ScriptedServer::serve(int connection) {
    QByteArray request;
    while (next_ < script_.size() && readRequest(connection, request)) {
        {
            std::lock_guard lock(mutex_);
            requests_.append(request);
        }
        const Exchange& exchange = script_[next_++];
        for (qsizetype i = 0; i < exchange.pieces.size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(exchange.gapMs));
            sendAll(connection, exchange.pieces[i]);
        }
        if (exchange.endless) {
            // A client that stops reading without closing must not hold the server for ever.
            const timeval limit{0, 500 * 1000};
            ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            while (!stop_ && sendAll(connection, exchange.pieces.last())) {
            }
        }
        if (exchange.closeAfter || exchange.endless)
            return;
    }
    // Out of script: hold the connection until the client closes it or the test ends.
    char sink[4096];
    while (waitReadable(connection) && ::recv(connection, sink, sizeof sink, 0) > 0) {
    }
}

// Reads one request head; false when the client closed the connection first.
bool ScriptedServer::readRequest(int connection, QByteArray& request) {
    request.clear();
    char byte;
    while (!request.endsWith("\r\n\r\n")) {
        if (!waitReadable(connection) || ::recv(connection, &byte, 1, 0) != 1)
            return false;
        request += byte;
    }
    return true;
}

ListeningPort::ListeningPort() {
    fd_ = boundSocket(port_, true);
}

ListeningPort::~ListeningPort() {
    ::close(fd_);
}

quint16 closedPort() {
    quint16 port = 0;
    ::close(boundSocket(port, false));
    return port;
}

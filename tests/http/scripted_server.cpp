/*
 * Runs a loopback HTTP test server on its own thread: it accepts one connection at a time, reads
 * each request head, records it under the mutex for the test thread to read, and answers with the
 * next Exchange of the script. The script position carries over from one connection to the next.
 * Every wait polls in short slices and gives up once stop_ is set, which is what lets the
 * destructor join the thread.
 */
#include "scripted_server.h"

#include "common/loopback.h"

#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr int kPollMs = 20;

} // namespace

ScriptedServer::ScriptedServer(QList<Exchange> script) : script_(std::move(script)) {
    listener_ = BoundLoopbackSocket(port_, true);
    // Started last, once listener_ and port_ are set, because run() polls the listener at once.
    thread_ = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer() {
    stop_ = true;
    // The join returns within one poll slice of stop_ being set, and the listener is closed only
    // after it, so the thread never polls a closed descriptor.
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
        // A quiet or failing poll just loops; the only false result comes from stop_.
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
    // next_ is shared by all connections, so a second connection goes on with the script where the
    // first one left it.
    while (next_ < script_.size() && readRequest(connection, request)) {
        {
            std::lock_guard lock(mutex_);
            requests_.append(request);
        }
        const Exchange& exchange = script_[next_++];
        for (qsizetype i = 0; i < exchange.pieces.size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(exchange.gapMs));
            SendAll(connection, exchange.pieces[i]);
        }
        if (exchange.endless) {
            // A client that stops reading without closing must not hold the server for ever.
            const timeval limit{0, 500 * 1000};
            ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            // Stops on stop_, or as soon as SendAll reports a failed send.
            while (!stop_ && SendAll(connection, exchange.pieces.last())) {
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
    // One byte at a time, so no byte past the empty line is taken from the connection.
    while (!request.endsWith("\r\n\r\n")) {
        if (!waitReadable(connection) || ::recv(connection, &byte, 1, 0) != 1)
            return false;
        request += byte;
    }
    return true;
}

ListeningPort::ListeningPort() {
    fd_ = BoundLoopbackSocket(port_, true);
}

ListeningPort::~ListeningPort() {
    ::close(fd_);
}

quint16 closedPort() {
    quint16 port = 0;
    ::close(BoundLoopbackSocket(port, false));
    return port;
}

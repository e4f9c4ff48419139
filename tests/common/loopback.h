#pragma once

// Plain sockets on 127.0.0.1 for the test servers, which run on threads of their own.

#include <QByteArray>
#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A socket on 127.0.0.1 with a port chosen by the system; listening when asked.
inline int BoundLoopbackSocket(quint16& port, bool listening) {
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

// Sends all of BYTES; false once the peer has closed the connection (no SIGPIPE, just stop).
inline bool SendAll(int fd, const char* data, qsizetype size) {
    for (qsizetype sent = 0; sent < size;) {
        const ssize_t n = ::send(fd, data + sent, size_t(size - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

inline bool SendAll(int fd, const QByteArray& bytes) {
    return SendAll(fd, bytes.constData(), bytes.size());
}

#pragma once

// A test server on 127.0.0.1 that answers each request with raw bytes from a script. It runs on
// a plain thread with POSIX sockets, since the client under test blocks the test's own thread.

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <atomic>
#include <mutex>
#include <thread>

// One reply: its pieces are sent gapMs apart; then the server closes the connection or waits
// for the next request on it. An endless reply sends its last piece again and again, as fast as
// the client takes it, until the client closes the connection.
struct Exchange {
    QByteArrayList pieces;
    bool closeAfter = false;
    bool endless = false;
    int gapMs = 100;
};

class ScriptedServer {
public:
    explicit ScriptedServer(QList<Exchange> script);
    ~ScriptedServer();

    quint16 port() const { return port_; }
    // Each request as received, up to and including its empty line.
    QByteArrayList requests() const;
    int connections() const { return connections_; }

private:
    void run();
    void serve(int connection);
    bool readRequest(int connection, QByteArray& request);
    bool waitReadable(int fd);

    QList<Exchange> script_;
    qsizetype next_ = 0;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    QByteArrayList requests_;
    std::thread thread_;
};

// A port that accepts connections (through the listen backlog) and never answers: the probe's
// target.
class ListeningPort {
public:
    ListeningPort();
    ~ListeningPort();
    quint16 port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort();

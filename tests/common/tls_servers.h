#pragma once

// Test-only TLS pieces on 127.0.0.1: certificates made at test time, a TLS front that serves a
// plain test server's replies over TLS, and an HTTP proxy. Each runs on plain threads, since the
// client under test blocks the test's own thread.

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

// A key and its certificate, in PEM. Made fresh by each test run, valid for a day; test data
// only, never trusted outside the test that made it.
struct TestCredentials {
    QByteArray key;
    QByteArray certificate;
};

// A certificate authority of the test's own.
TestCredentials MakeTestAuthority();
// A server certificate for NAMES ("DNS:localhost", "IP:127.0.0.1"), signed by ISSUER, or by its
// own key (self-signed) when ISSUER is empty.
TestCredentials MakeServerCredentials(const QStringList& names, const TestCredentials& issuer = {});

// Connections handled on threads of their own, ended and joined on destruction.
class ConnectionThreads {
public:
    ~ConnectionThreads();
    void start(int descriptor, std::function<void(int)> serve);
    bool stopping() const { return stop_; }
    // Ends the listener's accepting and every connection.
    void stopAll();

protected:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::list<int> descriptors_;
    std::list<std::thread> threads_;
};

// Accepts TLS connections with CREDENTIALS and relays each, decrypted, to BACKENDPORT on
// 127.0.0.1. When the backend closes, the client gets the TLS close alert, unless
// closeWithoutAlert: then the connection just ends, as a cut would.
class TlsFront {
public:
    TlsFront(quint16 backendPort, const TestCredentials& credentials,
             bool closeWithoutAlert = false);
    ~TlsFront();
    quint16 port() const { return port_; }

private:
    void serve(int client);

    quint16 backendPort_;
    bool closeWithoutAlert_;
    void* context_; // SSL_CTX
    int listener_ = -1;
    quint16 port_ = 0;
    ConnectionThreads connections_;
    std::thread acceptor_;
};

// An HTTP proxy: CONNECT opens a tunnel, a request in absolute form is passed on to its server
// as it came. Servers must be on 127.0.0.1 ("localhost" means it). With a refusal set, every
// request gets it instead.
class TestProxy {
public:
    explicit TestProxy(QByteArray refusal = {});
    ~TestProxy();
    quint16 port() const { return port_; }
    // Each request head as received.
    QByteArrayList requests() const;

private:
    void serve(int client);

    QByteArray refusal_;
    int listener_ = -1;
    quint16 port_ = 0;
    mutable std::mutex requestsMutex_;
    QByteArrayList requests_;
    ConnectionThreads connections_;
    std::thread acceptor_;
};

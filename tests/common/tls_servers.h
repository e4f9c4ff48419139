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
#include <memory>
#include <mutex>
#include <thread>

struct ssl_ctx_st;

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

// A listener on 127.0.0.1 whose connections are each served on a thread of their own. Its
// destruction stops the accepting, ends every connection and joins the threads.
class LoopbackService {
public:
    explicit LoopbackService(std::function<void(int)> serve);
    ~LoopbackService();
    LoopbackService(const LoopbackService&) = delete;
    LoopbackService& operator=(const LoopbackService&) = delete;

    quint16 port() const { return port_; }
    bool stopping() const { return stop_; }

private:
    void acceptLoop();

    std::function<void(int)> serve_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::list<int> descriptors_;
    std::list<std::thread> threads_;
    std::thread acceptor_;
};

// Accepts TLS connections with CREDENTIALS and relays each, decrypted, to BACKENDPORT on
// 127.0.0.1. When the backend closes, the client gets the TLS close alert, unless
// closeWithoutAlert: then the connection just ends, as a cut would.
class TlsFront {
public:
    TlsFront(quint16 backendPort, const TestCredentials& credentials,
             bool closeWithoutAlert = false);
    quint16 port() const { return service_.port(); }

private:
    void serve(int client);

    quint16 backendPort_;
    bool closeWithoutAlert_;
    std::shared_ptr<ssl_ctx_st> context_;
    LoopbackService service_; // last: its threads end before the rest goes
};

// An HTTP proxy: CONNECT opens a tunnel, a request in absolute form is passed on to its server
// as it came. Servers must be on 127.0.0.1 ("localhost" means it). With a refusal set, every
// request gets it instead.
class TestProxy {
public:
    explicit TestProxy(QByteArray refusal = {});
    quint16 port() const { return service_.port(); }
    // Each request head as received.
    QByteArrayList requests() const;

private:
    void serve(int client);

    QByteArray refusal_;
    mutable std::mutex requestsMutex_;
    QByteArrayList requests_;
    LoopbackService service_; // last: its threads end before the rest goes
};

#pragma once

#include <QString>

struct ssl_ctx_st;
struct ssl_st;

// The certificate authorities a TLS connection trusts: the system's, as OpenSSL finds them
// (SSL_CERT_FILE and SSL_CERT_DIR included), and those of EXTRACAFILE (PEM) besides them when one
// is named. Raises HttpRouteError when EXTRACAFILE can't be read.
class TlsContext {
public:
    explicit TlsContext(const QString& extraCaFile);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    ssl_ctx_st* handle() const { return context_; }

private:
    ssl_ctx_st* context_;
};

// The TLS side of one connection over a connected, non-blocking socket. The server's
// certificate must chain to a trusted authority and name HOST (a name or an address); a failed
// handshake raises HttpRouteError naming the reason. Nothing here waits: each call says what the
// socket must become ready for before it is made again.
class TlsSession {
public:
    enum class Wait { None, Read, Write };
    // COUNT bytes moved; none with Wait::None: the server ended the stream.
    struct Io {
        qint64 count = 0;
        Wait wait = Wait::None;
    };

    // PEER ("host:port") names the server in messages.
    TlsSession(const TlsContext& context, int descriptor, const QString& host, const QString& peer);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // One step of the handshake; Wait::None once it is complete.
    Wait handshake();
    // Fills DATA with what can be read now, up to SIZE bytes. Raises TelmoraError when the
    // stream fails.
    Io read(char* data, qint64 size);
    Io write(const char* data, qint64 size);
    // Whether the server ended the stream with its close alert. A bare close of the connection
    // could be an attacker's cut (RFC 8446 6.1).
    bool closedCleanly() const { return closedCleanly_; }
    // Decrypted bytes ready to be read.
    qint64 buffered() const;
    // Sends the close alert if the socket takes it at once; never waits.
    void close();

private:
    Wait waitFor(int result, const char* doing);

    ssl_st* ssl_;
    QString peer_;
    bool ended_ = false;
    bool closedCleanly_ = false;
};

#pragma once

#include <QString>
#include <memory>

// The TLS side of the client. OpenSSL lives in a piece of its own beside the program
// (libtelmora_tls.so), loaded at the first secure connection: linked into the program, its
// libraries would be loaded and relocated at every start, before the window can show.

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
    virtual ~TlsSession() = default;

    // One step of the handshake; Wait::None once it is complete.
    virtual Wait handshake() = 0;
    // Fills DATA with what can be read now, up to SIZE bytes. Raises TelmoraError when the
    // stream fails.
    virtual Io read(char* data, qint64 size) = 0;
    virtual Io write(const char* data, qint64 size) = 0;
    // Whether the server ended the stream with its close alert. A bare close of the connection
    // could be an attacker's cut (RFC 8446 6.1).
    virtual bool closedCleanly() const = 0;
    // Decrypted bytes ready to be read.
    virtual qint64 buffered() const = 0;
    // Sends the close alert if the socket takes it at once; never waits.
    virtual void close() = 0;
};

// The certificate authorities a TLS connection trusts: the system's, as OpenSSL finds them
// (SSL_CERT_FILE and SSL_CERT_DIR included), and those of the extra CA file (PEM) besides them
// when one is named.
class TlsContext {
public:
    virtual ~TlsContext() = default;
    // A session over DESCRIPTOR with the server HOST; PEER ("host:port") names it in messages.
    virtual std::unique_ptr<TlsSession> open(int descriptor, const QString& host,
                                             const QString& peer) const = 0;
};

// Raises HttpRouteError when TLS can't be loaded or EXTRACAFILE can't be read.
std::unique_ptr<TlsContext> MakeTlsContext(const QString& extraCaFile);

// What the TLS piece gives: a new context (the caller owns it), raising as MakeTlsContext says.
using MakeTlsContextFunction = TlsContext* (*)(const QString& extraCaFile);
#define TELMORA_TLS_ENTRY "TelmoraMakeTlsContext"

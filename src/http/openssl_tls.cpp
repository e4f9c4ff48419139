// The TLS piece: OpenSSL behind the client's TLS interface, loaded by the program at its first
// secure connection.
#include "http/ip_address.h"
#include "http/route.h"
#include "http/tls_session.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

// The text of the oldest error OpenSSL queued on this thread, or DEFAULTTEXT when none.
QString QueuedError(const QString& defaultText) {
    // Peeks rather than pops, so the error stays queued. OpenSSL's short reason string is
    // preferred over the full coded text.
    const unsigned long code = ERR_peek_error();
    if (code == 0)
        return defaultText;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    const char* reason = ERR_reason_error_string(code);
    return QString::fromLatin1(reason ? reason : text);
}

// One TLS connection over the socket DESCRIPTOR; PEER only names the server in error texts.
class OpenSslSession : public TlsSession {
public:
    OpenSslSession(SSL_CTX* context, int descriptor, const QString& host, const QString& peer);
    ~OpenSslSession() override { SSL_free(ssl_); }
    OpenSslSession(const OpenSslSession&) = delete;
    OpenSslSession& operator=(const OpenSslSession&) = delete;

    Wait handshake() override;
    Io read(char* data, qint64 size) override;
    Io write(const char* data, qint64 size) override;
    bool closedCleanly() const override { return closedCleanly_; }
    qint64 buffered() const override { return SSL_pending(ssl_); }
    void close() override;

private:
    bool expectServer(const QString& host);
    Wait waitFor(int result, const char* doing);

    SSL* ssl_;
    QString peer_;
    // ended_ is set once the peer has ended the connection, cleanly or not, and it stops further
    // reads and the shutdown in close(). closedCleanly_ is set only by the peer's close_notify.
    bool ended_ = false;
    bool closedCleanly_ = false;
};

// Holds the one SSL_CTX whose settings every session made by open() shares.
class OpenSslContext : public TlsContext {
public:
    explicit OpenSslContext(const QString& extraCaFile);
    ~OpenSslContext() override { SSL_CTX_free(context_); }
    OpenSslContext(const OpenSslContext&) = delete;
    OpenSslContext& operator=(const OpenSslContext&) = delete;

    std::unique_ptr<TlsSession> open(int descriptor, const QString& host,
                                     const QString& peer) const override {
        return std::make_unique<OpenSslSession>(context_, descriptor, host, peer);
    }

private:
    SSL_CTX* context_;
};

OpenSslContext::OpenSslContext(const QString& extraCaFile)
    : context_(SSL_CTX_new(TLS_client_method())) {
    if (!context_)
        throw HttpRouteError(QStringLiteral("TLS is not available: %1")
                                 .arg(QueuedError(QStringLiteral("no context"))));
    // Every session checks the server's certificate against the trusted authorities and refuses
    // anything older than TLS 1.2; a failed check ends the handshake.
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_default_verify_paths(context_) != 1) {
        const QString reason = QueuedError(QStringLiteral("no settings"));
        // A constructor that throws runs no destructor, so the context is freed by hand before
        // each throw.
        SSL_CTX_free(context_);
        throw HttpRouteError(QStringLiteral("TLS is not available: %1").arg(reason));
    }
    // EXTRACAFILE is added to the default authorities, not put in their place; an empty name adds
    // nothing.
    if (!extraCaFile.isEmpty() &&
        SSL_CTX_load_verify_locations(context_, QFile::encodeName(extraCaFile).constData(),
                                      nullptr) != 1) {
        const QString reason = QueuedError(QStringLiteral("unreadable"));
        SSL_CTX_free(context_);
        throw HttpRouteError(QStringLiteral("The certificate authorities in %1 can't be read: %2")
                                 .arg(extraCaFile, reason));
    }
}

OpenSslSession::OpenSslSession(SSL_CTX* context, int descriptor, const QString& host,
                               const QString& peer)
    : ssl_(SSL_new(context)), peer_(peer) {
    if (!ssl_)
        throw HttpRouteError(QStringLiteral("TLS is not available"));
    // Clears the queue so that QueuedError, which reads the oldest entry, reports this session's
    // failure and not one left over on the thread.
    ERR_clear_error();
    if (SSL_set_fd(ssl_, descriptor) != 1 || !expectServer(host)) {
        const QString reason = QueuedError(QStringLiteral("its name can't be set"));
        // Freed by hand for the same reason as in OpenSslContext: the destructor won't run.
        SSL_free(ssl_);
        throw HttpRouteError(
            QStringLiteral("The secure connection to %1 failed: %2").arg(peer_, reason));
    }
    // Makes this session the client side of the handshake.
    SSL_set_connect_state(ssl_);
}

// The certificate must name HOST: an address as an address, a name as a name (also sent as the
// server name, so the server picks the right certificate). An address's zone names the way out
// of this machine, not the server, and is no part of what a certificate names. False when any
// of it can't be set: the handshake would then check less than it should.
bool OpenSslSession::expectServer(const QString& host) {
    if (!IpAddress(host).isNull()) {
        // The "%zone" is cut off, so "fe80::1%eth0" is checked as fe80::1.
        const QByteArray address = host.section(u'%', 0, 0).toLatin1();
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), address.constData()) == 1;
    }
    const QByteArray name = host.toUtf8();
    return SSL_set_tlsext_host_name(ssl_, name.constData()) == 1 &&
           SSL_set1_host(ssl_, name.constData()) == 1;
}

TlsSession::Wait OpenSslSession::handshake() {
    ERR_clear_error();
    const int result = SSL_connect(ssl_);
    // WANT_READ or WANT_WRITE means the socket isn't ready yet; handshake() is to be called again
    // once it is.
    if (result == 1)
        return Wait::None;
    const int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_READ)
        return Wait::Read;
    if (error == SSL_ERROR_WANT_WRITE)
        return Wait::Write;
    // A failed certificate check is reported ahead of the error code. SSL_ERROR_SYSCALL with an
    // empty queue is a socket error, or the end of the connection when errno is 0.
    const long verified = SSL_get_verify_result(ssl_);
    QString reason;
    if (verified != X509_V_OK)
        reason = QStringLiteral("its certificate is not trusted (%1)")
                     .arg(QString::fromLatin1(X509_verify_cert_error_string(verified)));
    else if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
        reason = errno ? QString::fromLocal8Bit(std::strerror(errno))
                       : QStringLiteral("the server closed the connection");
    else
        reason = QueuedError(QStringLiteral("the handshake failed"));
    throw HttpRouteError(
        QStringLiteral("The secure connection to %1 failed: %2").arg(peer_, reason));
}

TlsSession::Io OpenSslSession::read(char* data, qint64 size) {
    Io io;
    // Keeps reading until SIZE bytes are in, the peer has ended the connection, or no more is at
    // hand.
    while (!ended_ && io.count < size) {
        ERR_clear_error();
        size_t read = 0;
        const int result = SSL_read_ex(ssl_, data + io.count, size_t(size - io.count), &read);
        if (result == 1) {
            io.count += qint64(read);
            continue;
        }
        const int error = SSL_get_error(ssl_, result);
        if (error == SSL_ERROR_ZERO_RETURN) {
            closedCleanly_ = true;
            ended_ = true;
        } else if (error == SSL_ERROR_SSL &&
                   ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            // An end without close_notify also ends the content, but leaves closedCleanly_ false,
            // so a reply that was cut short can be told from a whole one.
            ended_ = true;
        } else if (io.count == 0) {
            // A wait or an error reaches the caller only when nothing was read; waitFor raises for
            // anything that isn't a wait.
            io.wait = waitFor(result, "reading");
            return io;
        } else {
            break; // what was read comes first; the next call reports the rest
        }
    }
    return io;
}

TlsSession::Io OpenSslSession::write(const char* data, qint64 size) {
    ERR_clear_error();
    size_t written = 0;
    // A single SSL_write_ex call. On success the count is what it reports as written; on a wait
    // the count is 0.
    const int result = SSL_write_ex(ssl_, data, size_t(size), &written);
    if (result == 1)
        return {qint64(written), Wait::None};
    return {0, waitFor(result, "sending")};
}

// What a failed read or write waits for; raises for anything but a wait.
TlsSession::Wait OpenSslSession::waitFor(int result, const char* doing) {
    const int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_READ)
        return Wait::Read;
    if (error == SSL_ERROR_WANT_WRITE)
        return Wait::Write;
    // With SSL_ERROR_SYSCALL and no queued error, the cause lies in errno, so its text is given.
    const QString reason = error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0
                               ? QString::fromLocal8Bit(std::strerror(errno))
                               : QueuedError(QStringLiteral("unknown error"));
    // Unlike the handshake's failures, this raises a plain TelmoraError, naming what was going on
    // ("reading" or "sending").
    throw TelmoraError(QStringLiteral("The secure connection to %1 failed while %2: %3")
                           .arg(peer_, QLatin1String(doing), reason));
}

void OpenSslSession::close() {
    ERR_clear_error();
    // No close_notify is sent once the peer has ended the connection. The queue is cleared before
    // and after, so no error from the shutdown is left for a later QueuedError.
    if (!ended_)
        SSL_shutdown(ssl_);
    ERR_clear_error();
}

} // namespace

// The C-named entry through which the program gets its TLS context. The caller owns the returned
// object, and an HttpRouteError from the constructor passes out through this call.
extern "C" Q_DECL_EXPORT TlsContext* TelmoraMakeTlsContext(const QString& extraCaFile) {
    return new OpenSslContext(extraCaFile);
}

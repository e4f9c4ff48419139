/*
 * Builds P-256 test certificates with OpenSSL, accepts loopback connections each on its own
 * thread, and moves bytes between sockets. Make writes a new key and certificate to PEM, signed by
 * the given issuer or else by its own key. LoopbackService runs the accept loop and owns every
 * client descriptor and thread. TlsFront completes the TLS handshake before it connects to the
 * backend and relays, and TestProxy records each request head and then refuses it, tunnels it or
 * forwards it. Relay is shared by both, and it checks the service's stop flag between waits.
 */
#include "common/tls_servers.h"

#include "common/loopback.h"

#include <QUrl>
#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// This bounds each wait of the accept and relay loops, so a stop is noticed within about this many
// milliseconds.
constexpr int kPollMs = 20;

// Prints OpenSSL's error queue, then qFatal ends the test program.
[[noreturn]] void Fail(const char* what) {
    ERR_print_errors_fp(stderr);
    qFatal("test TLS: %s", what);
}

int ConnectLocal(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One side of a relay: reads what is there (0: ended), writes all.
struct RelayEnd {
    int fd;
    std::function<ssize_t(char*, size_t)> read;
    std::function<bool(const char*, size_t)> write;
    // Plain sockets hold nothing buffered. For a TLS end this reports decrypted bytes kept inside
    // the library, which poll cannot see.
    std::function<bool()> buffered = [] { return false; };
};

// Passes bytes both ways until either side ends or the service stops.
void Relay(const RelayEnd& a, const RelayEnd& b, const LoopbackService& service) {
    char buffer[64 * 1024];
    while (!service.stopping()) {
        pollfd entries[2] = {{a.fd, POLLIN, 0}, {b.fd, POLLIN, 0}};
        // When either end has buffered bytes the poll is skipped and both revents stay 0, so that
        // pass reads only the buffered end. A timeout or poll error just goes back to the stop
        // check.
        if (!a.buffered() && !b.buffered() && ::poll(entries, 2, kPollMs) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            const RelayEnd& from = i == 0 ? a : b;
            const RelayEnd& to = i == 0 ? b : a;
            // Hang-up and error also lead to a read, which then returns 0 or -1 and ends the
            // relay.
            if (!from.buffered() && !(entries[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = from.read(buffer, sizeof buffer);
            // An end of either side, a read error or a failed write ends both directions, and the
            // caller then closes.
            if (n <= 0 || !to.write(buffer, size_t(n)))
                return;
        }
    }
}

RelayEnd PlainEnd(int fd) {
    return {fd, [fd](char* data, size_t size) { return ::recv(fd, data, size, 0); },
            [fd](const char* data, size_t size) { return SendAll(fd, data, qsizetype(size)); }};
}

// The caller frees the returned name after handing it to the certificate.
X509_NAME* CommonName(const char* name) {
    X509_NAME* subject = X509_NAME_new();
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    return subject;
}

// The context names the issuer, so the configuration value is applied against that issuer's
// certificate.
void AddExtension(X509* certificate, X509* issuer, int nid, const QByteArray& value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    if (!extension)
        Fail("extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Runs WRITE into a memory BIO and copies out whatever it wrote.
QByteArray Pem(const std::function<int(BIO*)>& write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, size);
    BIO_free(bio);
    return pem;
}

// A certificate for KEY named SUBJECT, signed by ISSUERKEY as ISSUERCERT (itself when null).
TestCredentials Make(const char* subject, const QByteArray& extensions, bool authority,
                     const TestCredentials& issuer) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (!key || !certificate)
        Fail("key");
    X509_set_version(certificate, X509_VERSION_3);
    // Shared by every thread and call, so the certificates of one run get serials 1, 2, 3 and so
    // on.
    static std::atomic<long> serial{1};
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
    // The certificate is valid from an hour before now until a day after.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = CommonName(subject);
    X509_set_subject_name(certificate, name);
    X509_NAME_free(name);

    // This is the self-signed default: the certificate's own key signs, and its own subject
    // becomes the issuer.
    EVP_PKEY* signer = key;
    X509* issuerCertificate = certificate;
    // The issuer's PEM is parsed here, and those objects are freed below only when signer differs
    // from key.
    if (!issuer.key.isEmpty()) {
        BIO* keyBio = BIO_new_mem_buf(issuer.key.constData(), int(issuer.key.size()));
        BIO* certificateBio =
            BIO_new_mem_buf(issuer.certificate.constData(), int(issuer.certificate.size()));
        signer = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        issuerCertificate = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
        BIO_free(keyBio);
        BIO_free(certificateBio);
    }
    X509_set_issuer_name(certificate, X509_get_subject_name(issuerCertificate));
    // An authority gets a critical CA:TRUE plus key usage for signing certificates and CRLs; a
    // server certificate gets CA:FALSE.
    AddExtension(certificate, issuerCertificate, NID_basic_constraints,
                 authority ? "critical,CA:TRUE" : "CA:FALSE");
    if (authority)
        AddExtension(certificate, issuerCertificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    if (!extensions.isEmpty())
        AddExtension(certificate, issuerCertificate, NID_subject_alt_name, extensions);
    if (X509_sign(certificate, signer, EVP_sha256()) == 0)
        Fail("sign");

    TestCredentials made;
    made.key = Pem([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    });
    made.certificate = Pem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate); });
    if (signer != key) {
        EVP_PKEY_free(signer);
        X509_free(issuerCertificate);
    }
    EVP_PKEY_free(key);
    X509_free(certificate);
    return made;
}

} // namespace

TestCredentials MakeTestAuthority() {
    return Make("Telmora test authority", {}, true, {});
}

TestCredentials MakeServerCredentials(const QStringList& names, const TestCredentials& issuer) {
    return Make("Telmora test server", names.join(u',').toLatin1(), false, issuer);
}

// The port is set before the acceptor thread starts, so port() is valid as soon as the constructor
// returns.
LoopbackService::LoopbackService(std::function<void(int)> serve) : serve_(std::move(serve)) {
    listener_ = BoundLoopbackSocket(port_, true);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// Joining the acceptor first stops descriptors_ and threads_ from growing. Shutdown then wakes
// serve threads that are blocked reading, and the descriptors are closed only after their threads
// have joined.
LoopbackService::~LoopbackService() {
    stop_ = true;
    acceptor_.join();
    for (int fd : descriptors_)
        ::shutdown(fd, SHUT_RDWR);
    for (std::thread& thread : threads_)
        thread.join();
    for (int fd : descriptors_)
        ::close(fd);
    ::close(listener_);
}

// Polling with a timeout lets the loop see stop_ even when no client ever connects.
void LoopbackService::acceptLoop() {
    pollfd entry{listener_, POLLIN, 0};
    while (!stop_) {
        if (::poll(&entry, 1, kPollMs) <= 0)
            continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        descriptors_.push_back(client);
        threads_.emplace_back([this, client] { serve_(client); });
    }
}

TlsFront::TlsFront(quint16 backendPort, const TestCredentials& credentials, bool closeWithoutAlert)
    : backendPort_(backendPort), closeWithoutAlert_(closeWithoutAlert),
      context_(SSL_CTX_new(TLS_server_method()), SSL_CTX_free),
      service_([this](int client) { serve(client); }) {
    BIO* keyBio = BIO_new_mem_buf(credentials.key.constData(), int(credentials.key.size()));
    BIO* certificateBio =
        BIO_new_mem_buf(credentials.certificate.constData(), int(credentials.certificate.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    X509* certificate = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
    // Bad credentials abort the test program.
    if (!context_ || SSL_CTX_use_certificate(context_.get(), certificate) != 1 ||
        SSL_CTX_use_PrivateKey(context_.get(), key) != 1)
        Fail("server credentials");
    EVP_PKEY_free(key);
    X509_free(certificate);
    BIO_free(keyBio);
    BIO_free(certificateBio);
}

void TlsFront::serve(int client) {
    SSL* ssl = SSL_new(context_.get());
    SSL_set_fd(ssl, client);
    // A probe connects and leaves without a handshake; a refused certificate ends it too.
    if (SSL_accept(ssl) == 1) {
        // The backend is connected only after a successful handshake, so a probe never reaches it.
        const int backend = ConnectLocal(backendPort_);
        if (backend >= 0) {
            // SSL_read returns 0 or less on a close alert or an error, which ends the relay. The
            // write counts as done only when the whole chunk went out.
            const RelayEnd tlsEnd{
                client,
                [ssl](char* data, size_t size) { return ssize_t(SSL_read(ssl, data, int(size))); },
                [ssl](const char* data, size_t size) {
                    return SSL_write(ssl, data, int(size)) == int(size);
                },
                [ssl] { return SSL_pending(ssl) > 0; }};
            Relay(tlsEnd, PlainEnd(backend), service_);
            ::close(backend);
            // Skipping SSL_shutdown sends no close_notify, so the client sees a bare end of the
            // connection.
            if (!closeWithoutAlert_)
                SSL_shutdown(ssl);
        }
    }
    // The client descriptor stays open here; the service's destructor closes it.
    SSL_free(ssl);
    ::shutdown(client, SHUT_RDWR);
}

TestProxy::TestProxy(QByteArray refusal)
    : refusal_(std::move(refusal)), service_([this](int client) { serve(client); }) {}

// Returns a copy, taken under the lock, because serve threads append to the list at the same time.
QByteArrayList TestProxy::requests() const {
    std::lock_guard lock(requestsMutex_);
    return requests_;
}

void TestProxy::serve(int client) {
    QByteArray head;
    char byte;
    // The head is read one byte at a time, so no byte past the blank line is consumed and the
    // relay still gets the body.
    while (!head.endsWith("\r\n\r\n")) {
        if (::recv(client, &byte, 1, 0) != 1)
            return;
        head += byte;
    }
    {
        std::lock_guard lock(requestsMutex_);
        requests_.append(head);
    }
    // A refused request is still recorded above.
    if (!refusal_.isEmpty()) {
        SendAll(client, refusal_);
        ::shutdown(client, SHUT_RDWR);
        return;
    }
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const bool tunnel = requestLine.value(0) == "CONNECT";
    const QUrl target(
        QString::fromLatin1(tunnel ? "//" + requestLine.value(1) : requestLine.value(1)));
    const int server = ConnectLocal(quint16(target.port(80)));
    // When the target cannot be reached, the client gets no reply, only the end of the connection.
    if (server < 0)
        return;
    // A tunnel answers the client itself. A plain request is passed on as it came, in absolute
    // form.
    if (tunnel) {
        const QByteArray established = "HTTP/1.1 200 Connection established\r\n\r\n";
        SendAll(client, established);
    } else {
        SendAll(server, head);
    }
    Relay(PlainEnd(client), PlainEnd(server), service_);
    ::close(server);
    ::shutdown(client, SHUT_RDWR);
}

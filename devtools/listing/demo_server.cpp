/*
 * Serves one listing over HTTP on the loopback interface, using raw non-blocking sockets watched
 * by QSocketNotifier. acceptAll takes each pending connection and wires its read and write
 * notifiers to readFrom and writeTo. readFrom gathers bytes until the blank line that ends the
 * request head, then answer builds the whole reply at once and writeTo sends it, arming the write
 * notifier only while the socket is full. The listing, its ETag, the validators flag and the last
 * request sit under mutex_ so other threads may set or read them; the counters and the 304
 * timestamp are atomics. DemoServerThread builds a server inside run(), publishes it through
 * server_, and its constructor returns only after run() releases ready_.
 */
#include "listing/demo_server.h"

#include <QCryptographicHash>
#include <QMutexLocker>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// One accepted connection: the request read so far, then the reply still to send.
class DemoListingServer::Connection : public QObject {
public:
    Connection(int descriptor, QObject* parent)
        : QObject(parent), descriptor(descriptor),
          reading(new QSocketNotifier(descriptor, QSocketNotifier::Read, this)),
          writing(new QSocketNotifier(descriptor, QSocketNotifier::Write, this)) {
        // Armed only while a send would block; a writable socket would otherwise fire this
        // notifier on every pass of the event loop.
        writing->setEnabled(false);
    }
    // The descriptor closes only when the object is deleted, which finish() defers, so the
    // notifiers never watch a closed descriptor.
    ~Connection() override { ::close(descriptor); }

    // Stops watching the connection and lets it go once the event loop is back.
    void finish() {
        reading->setEnabled(false);
        writing->setEnabled(false);
        // finish() is called from handlers of this object's own notifiers, so deleting at once
        // would destroy them inside their own signal.
        deleteLater();
    }

    const int descriptor;
    QSocketNotifier* const reading;
    QSocketNotifier* const writing;
    // Bytes received up to and past the end of the head; after answered is set, later bytes are
    // dropped.
    QByteArray request;
    bool answered = false;
    // The full response with head and content, built once; sent is the offset already passed to
    // the kernel.
    QByteArray reply;
    qsizetype sent = 0;
    // False only for a listing delivered as Stall, so that connection stays open after its half.
    bool closeWhenSent = true;
};

namespace {

// The one date the listing claims as its last change.
const QByteArray kLastModified = "Wed, 16 Dec 2026 06:00:00 GMT";

// Quoted first 16 hex digits of the SHA-256 of the content; equal listings give equal tags.
QByteArray etagOf(const QByteArray& listing) {
    return '"' + QCryptographicHash::hash(listing, QCryptographicHash::Sha256).toHex().left(16) +
           '"';
}

// The value of the request header NAME (ASCII, compared without regard to case); null when the
// request has none.
QByteArray requestHeader(const QByteArray& request, const QByteArray& name) {
    // Lines split on '\n' keep their trailing '\r', which trimmed() removes. The first matching
    // line wins, and a null result means the header is absent.
    for (const QByteArray& line : request.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

// etag_ is declared after listing_, so etagOf already sees the moved-in content.
DemoListingServer::DemoListingServer(QByteArray listing, QObject* parent)
    : QObject(parent), listing_(std::move(listing)), etag_(etagOf(listing_)) {}

void DemoListingServer::setListing(const QByteArray& listing) {
    // The listing and its tag change under one lock, so answer never pairs a new listing with the
    // old tag.
    const QMutexLocker lock(&mutex_);
    listing_ = listing;
    etag_ = etagOf(listing);
}

void DemoListingServer::setValidators(bool on) {
    const QMutexLocker lock(&mutex_);
    validators_ = on;
}

QByteArray DemoListingServer::lastListingRequest() const {
    const QMutexLocker lock(&mutex_);
    return lastListingRequest_;
}

// RFC 9110 13.2.2: If-None-Match decides when present, else If-Modified-Since.
bool DemoListingServer::stillCurrent(const QByteArray& request) const {
    const QByteArray noneMatch = requestHeader(request, "If-None-Match");
    // Once If-None-Match is present it alone decides, even when If-Modified-Since would match.
    if (!noneMatch.isNull()) {
        for (const QByteArray& tag : noneMatch.split(',')) {
            const QByteArray named = tag.trimmed();
            // Matches the wildcard, the exact tag or its weak form.
            if (named == "*" || named == etag_ || named == "W/" + etag_)
                return true;
        }
        return false;
    }
    // Compared as bytes, not as a date: only a client echoing Last-Modified exactly counts as
    // current.
    return requestHeader(request, "If-Modified-Since") == kLastModified;
}

DemoListingServer::~DemoListingServer() {
    if (listener_ >= 0)
        ::close(listener_);
}

bool DemoListingServer::start(quint16 port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // getsockname below writes the bound address back, so port_ holds the port the kernel chose
    // when PORT is 0.
    socklen_t length = sizeof address;
    const int yes = 1;
    // A failed socket() short-circuits the rest; a later failure leaves listener_ open for the
    // destructor to close.
    if (listener_ < 0 || ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    port_ = ntohs(address.sin_port);
    accepting_ = new QSocketNotifier(listener_, QSocketNotifier::Read, this);
    connect(accepting_, &QSocketNotifier::activated, this, &DemoListingServer::acceptAll);
    return true;
}

QString DemoListingServer::listingUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/download/showtime.zip").arg(port_);
}

QString DemoListingServer::probeUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/?qq=qvox_InternetCheckConnection").arg(port_);
}

void DemoListingServer::acceptAll() {
    // Accepts until accept4 fails, normally with EAGAIN once the queue is empty, since one
    // activation may cover several waiting connections.
    for (int descriptor; (descriptor = ::accept4(listener_, nullptr, nullptr,
                                                 SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
        auto* connection = new Connection(descriptor, this);
        // The connection is the context object, so these handlers are disconnected when it is
        // deleted.
        connect(connection->reading, &QSocketNotifier::activated, connection,
                [this, connection] { readFrom(connection); });
        connect(connection->writing, &QSocketNotifier::activated, connection,
                [this, connection] { writeTo(connection); });
    }
}

void DemoListingServer::readFrom(Connection* connection) {
    char buffer[16384];
    for (;;) {
        // Drains the socket until EAGAIN; EINTR matches neither branch below, so the loop retries;
        // 0 means the peer closed.
        const ssize_t count = ::recv(connection->descriptor, buffer, sizeof buffer, 0);
        if (count > 0) {
            // What comes after the request is not read as another one.
            if (!connection->answered)
                connection->request.append(buffer, count);
        } else if (count < 0 && errno == EAGAIN) {
            break;
        } else if (count == 0 || errno != EINTR) {
            connection->finish(); // the client is gone
            return;
        }
    }
    if (connection->answered)
        return;
    // Answered only once the head is complete; partial heads wait for more bytes up to 64 KiB.
    if (connection->request.contains("\r\n\r\n"))
        answer(connection);
    else if (connection->request.size() > 65536)
        connection->finish(); // headers beyond a sane size are not a request this server answers
}

void DemoListingServer::answer(Connection* connection) {
    connection->answered = true;
    // The trailing space requires the exact path: "GET /download/showtime.zip?x HTTP/1.1" gets the
    // short page.
    const bool listing = connection->request.startsWith("GET /download/showtime.zip ");
    // The lock is held until return, across building the reply and the first writeTo.
    const QMutexLocker lock(&mutex_);
    if (listing) {
        listingRequests_.ref();
        lastListingRequest_ = connection->request;
    }
    if (listing && validators_ && stillCurrent(connection->request)) {
        connection->reply =
            "HTTP/1.1 304 Not Modified\r\nETag: " + etag_ + "\r\nConnection: close\r\n\r\n";
        // Counted and timed as it leaves: whoever it reaches sees the count.
        notModifiedReplies_.ref();
        // Nanoseconds since the steady clock's epoch, comparable with steady_clock readings in
        // other threads.
        notModifiedSentNs_.storeRelaxed(std::chrono::steady_clock::now().time_since_epoch() /
                                        std::chrono::nanoseconds(1));
        writeTo(connection);
        return;
    }
    const QByteArray body = listing ? listing_ : QByteArray("Telmora demo listing server\n");
    const QByteArray type = listing ? "application/zip" : "text/plain";
    const QByteArray status = listing ? listingStatus_ : QByteArray("200 OK");
    // Content-Length always states the full size; with a 1000-byte listing and Cut or Stall, the
    // head says 1000 and only 500 bytes follow.
    const bool whole = !listing || delivery_ == ListingDelivery::Whole;
    const QByteArray validators =
        listing && validators_ ? "ETag: " + etag_ + "\r\nLast-Modified: " + kLastModified + "\r\n"
                               : QByteArray();
    connection->reply = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                        "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
                        validators + "Connection: close\r\n\r\n" +
                        (whole ? body : body.left(body.size() / 2));
    // False only for the listing delivered as Stall.
    connection->closeWhenSent = whole || delivery_ == ListingDelivery::Cut;
    writeTo(connection);
}

void DemoListingServer::writeTo(Connection* connection) {
    while (connection->sent < connection->reply.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE, which then
        // ends the connection through finish().
        const ssize_t count =
            ::send(connection->descriptor, connection->reply.constData() + connection->sent,
                   size_t(connection->reply.size() - connection->sent), MSG_NOSIGNAL);
        if (count < 0 && errno == EAGAIN) {
            // Resumed from the write notifier once the socket can take more.
            connection->writing->setEnabled(true);
            return;
        }
        if (count < 0 && errno != EINTR) {
            connection->finish();
            return;
        }
        // An EINTR result of -1 adds nothing and the send is retried.
        connection->sent += std::max<ssize_t>(count, 0);
    }
    connection->writing->setEnabled(false);
    if (connection->closeWhenSent)
        connection->finish();
}

DemoServerThread::DemoServerThread(QByteArray listing, QByteArray status, ListingDelivery delivery)
    : listing_(std::move(listing)), status_(std::move(status)), delivery_(delivery) {
    // The constructor blocks until run() has started the server and stored its addresses.
    start();
    ready_.acquire();
}

DemoServerThread::~DemoServerThread() {
    // quit() ends exec() in run(), and the server, a local there, is destroyed on its own thread.
    quit();
    wait();
}

void DemoServerThread::run() {
    // Built inside run() so the server and its notifiers belong to this thread and its event loop.
    DemoListingServer server(listing_);
    server.setListingStatus(status_);
    server.setDelivery(delivery_);
    server.start();
    listingUrl_ = server.listingUrl();
    probeUrl_ = server.probeUrl();
    // Paired with loadAcquire in the accessors; the URLs are written before ready_ is released, so
    // the constructor's caller sees them.
    server_.storeRelease(&server);
    ready_.release();
    exec();
}

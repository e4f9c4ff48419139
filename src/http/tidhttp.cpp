#include "http/tidhttp.h"

#include "http/connection_wait.h"
#include "http/failure_cause.h"
#include "http/response_parser.h"
#include "http/tls_session.h"

#include <QScopedValueRollback>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

using telmora::http::ChunkDecoder;
using telmora::http::ContentFraming;
using telmora::http::HeadLimits;
using telmora::http::ParseStatus;
using telmora::http::ResponseHead;
using telmora::http::ResponseHeadParser;

namespace {

constexpr qint64 kBlockSize = 32768;
// The most read at once: the size of the one read buffer.
constexpr qint64 kReadSize = 256 * 1024;

// Where progress is reported while a content is read: the first block is whatever had arrived
// when the reading started, then blocks of kBlockSize follow. With a known total the last mark is
// the total; without one (until the connection closes) a last partial block gets no mark.
class BlockMarks {
public:
    BlockMarks(qint64 first, qint64 total) : total_(total), next_(first > 0 ? first : kBlockSize) {
        clamp();
    }

    // Calls report(mark) for each mark that count has reached, in order.
    template <typename Report> void reach(qint64 count, Report report) {
        while (next_ > 0 && count >= next_) {
            const qint64 mark = next_;
            if (total_ >= 0 && next_ >= total_) {
                next_ = -1;
            } else {
                next_ += kBlockSize;
                clamp();
            }
            report(mark);
        }
    }

private:
    void clamp() {
        if (total_ >= 0 && next_ > total_)
            next_ = total_;
    }

    qint64 total_;
    qint64 next_;
};

TelmoraError tooLarge(qint64 limit) {
    return TelmoraError(QStringLiteral("The content is larger than %1 bytes").arg(limit));
}

TelmoraError connectionLost(int error) {
    return TelmoraError(QStringLiteral("The connection was lost: %1").arg(qt_error_string(error)));
}

TelmoraError damagedReply(telmora::http::ParseError error) {
    return TelmoraError(QStringLiteral("Damaged reply: %1")
                            .arg(QLatin1String(telmora::http::parseErrorText(error))));
}

// VALIDATORS without the values that can't go into a header line as they are.
HttpValidators sendable(const HttpValidators& validators) {
    const auto safe = [](const QByteArray& value) {
        return IsSafeHeaderValue(value) ? value : QByteArray();
    };
    return {validators.address, safe(validators.etag), safe(validators.lastModified)};
}

// The validators HEAD gives ADDRESS's content.
HttpValidators validatorsOf(const QUrl& address, const ResponseHead& head) {
    return sendable({address, head.value("ETag").trimmed(), head.value("Last-Modified").trimmed()});
}

// What is left of a budget of header lines and bytes once a section used some.
HeadLimits remainingAfter(HeadLimits limits, qsizetype bytes, qsizetype lines) {
    limits.section -= bytes;
    limits.lines -= lines;
    return limits;
}

} // namespace

// What a download address names: where to connect and what to send.
struct TIdHTTP::Target {
    QUrl url;
    bool tls = false;
    QString host;
    quint16 port = 80;
    QByteArray authority;  // host:port, for a tunnel
    QByteArray hostHeader; // the host, with ":" and the port when it is not the scheme's own
    QByteArray path;       // the path, file name and query
    QString folder;        // the path up to its last "/", for the cookie rule
    std::optional<Proxy> proxy;

    static Target parse(const QUrl& url, const ProxySettings& proxies) {
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
            throw TelmoraError(
                QStringLiteral("Not an HTTP address: %1").arg(url.toString(QUrl::RemoveUserInfo)));
        Target target;
        target.url = url;
        target.tls = scheme == u"https";
        target.host = url.host();
        target.port = quint16(url.port(DefaultPort(scheme)));
        const QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
        target.hostHeader = host.contains(':') ? '[' + host + ']' : host;
        target.authority = target.hostHeader + ':' + QByteArray::number(target.port);
        if (target.port != DefaultPort(scheme))
            target.hostHeader = target.authority;
        target.path = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.path.isEmpty())
            target.path = "/";
        target.folder = QString::fromLatin1(target.path.left(target.path.lastIndexOf('/') + 1));
        if (url.hasQuery())
            target.path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
        target.proxy = ProxyFor(proxies, scheme, target.host);
        return target;
    }

    // Where the connection goes: the proxy, or the server itself.
    QString connectHost() const { return proxy ? proxy->host : host; }
    quint16 connectPort() const { return proxy ? proxy->port : port; }
    QString peer() const { return QString::fromLatin1(authority); }
    // What a connection serves: a plain one through a proxy takes the whole address.
    QByteArray requestTarget() const { return proxy && !tls ? "http://" + authority + path : path; }
    QString connection() const {
        return (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + peer() +
               (proxy ? QStringLiteral(" via ") + proxy->name() : QString());
    }
};

bool IsSafeHeaderValue(const QByteArray& value) {
    return !value.isEmpty() && std::none_of(value.begin(), value.end(), [](char c) {
        return (uchar(c) < 0x20) || uchar(c) == 0x7f;
    });
}

bool SameResource(const QUrl& a, const QUrl& b) {
    const QString scheme = a.scheme().toLower();
    return scheme == b.scheme().toLower() && a.host().toLower() == b.host().toLower() &&
           a.port(DefaultPort(scheme)) == b.port(DefaultPort(scheme)) &&
           a.path(QUrl::FullyEncoded) == b.path(QUrl::FullyEncoded) &&
           a.query(QUrl::FullyEncoded) == b.query(QUrl::FullyEncoded);
}

TIdHTTP::TIdHTTP() = default;

// The form is going away: the connection closes without events.
TIdHTTP::~TIdHTTP() {
    tls_.reset();
}

FetchResult TIdHTTP::Get(const QString& url, ContentSink& content,
                         const HttpValidators& conditional) {
    deadline_.setRemainingTime(Limits.totalMs);
    headBudget_ = Limits.head;
    QUrl address(url);
    for (int redirects = 1;; ++redirects) {
        const Target target = Target::parse(address, Proxies);
        Hop hop;
        try {
            hop = fetch(target, content, conditional);
        } catch (const HttpReplyError&) {
            throw; // a complete reply: the connection was settled as the reply asked
        } catch (...) {
            // After a broken exchange the connection's state is unknown.
            endConnection();
            throw;
        }
        if (!hop.redirect)
            return hop.result;
        address = redirectTarget(address, *hop.redirect, redirects);
    }
}

TIdHTTP::Hop TIdHTTP::fetch(const Target& target, ContentSink& content,
                            const HttpValidators& conditional) {
    openConnection(target);
    // The validators go back only to the address that gave them, never with a value that could
    // end the line, whoever kept it; a 304 counts only when at least one of them went.
    const HttpValidators validators = sendable(conditional);
    const bool validated = !validators.isEmpty() && SameResource(target.url, validators.address);
    sendRequest(target, validated ? &validators : nullptr);
    const ResponseHead head = readHead();
    for (const telmora::http::Header& header : head.headers) {
        if (header.name.compare("Set-Cookie", Qt::CaseInsensitive) == 0 ||
            header.name.compare("Set-Cookie2", Qt::CaseInsensitive) == 0)
            cookies_.store(header.value, target.host);
    }
    static constexpr int kRedirects[] = {301, 302, 303, 307, 308};
    const bool redirect = HandleRedirects && head.has("Location") &&
                          std::find(std::begin(kRedirects), std::end(kRedirects), head.status) !=
                              std::end(kRedirects);
    // RFC 9110 15.4.5: the content the validators came with is still current (and RFC 9112
    // 6.3: a 304 has no content). A 304 that answers no validators of ours says nothing about
    // what we hold: a failure.
    if (validated && head.status == 304) {
        if (serverClosed_ || ClosesConnection(head))
            endConnection();
        return {std::nullopt, {true, validators}};
    }
    // Without redirects, a "Location" makes any reply a failure.
    const bool success =
        head.status >= 200 && head.status <= 299 && (HandleRedirects || !head.has("Location"));
    BufferSink scratch;
    {
        // A redirect's content is not the listing's: it is read past without work events.
        const QScopedValueRollback quiet(reportWork_, !redirect);
        readContent(head, success ? content : scratch,
                    success ? Limits.readMs : Limits.failureReadMs);
    }
    // The end event has fired; closing comes after it.
    if (serverClosed_ || ClosesConnection(head))
        endConnection();
    if (redirect)
        return {QUrl(QString::fromUtf8(head.value("Location"))), {}};
    if (!success)
        throw HttpReplyError(head.status, head.statusLine, std::move(scratch.bytes()));
    return {std::nullopt, {false, validatorsOf(target.url, head)}};
}

// Where a redirect from FROM leads, as the REDIRECTS-th of the chain.
QUrl TIdHTTP::redirectTarget(const QUrl& from, const QUrl& location, int redirects) const {
    if (redirects > RedirectMaximum)
        throw HttpRouteError(QStringLiteral("More than %1 redirects from %2")
                                 .arg(RedirectMaximum)
                                 .arg(from.toString(QUrl::RemoveUserInfo)));
    QUrl next = from.resolved(location).adjusted(QUrl::RemoveFragment);
    const QString scheme = next.scheme().toLower();
    if (!next.isValid() || (scheme != u"http" && scheme != u"https") || next.host().isEmpty())
        throw HttpRouteError(QStringLiteral("A redirect leads to %1, not an http or https address")
                                 .arg(next.toString(QUrl::RemoveUserInfo)));
    // What was asked for over TLS never goes on in the clear.
    if (from.scheme().compare(u"https", Qt::CaseInsensitive) == 0 && scheme == u"http")
        throw HttpRouteError(QStringLiteral("A redirect from https to http was refused: %1")
                                 .arg(next.toString(QUrl::RemoveUserInfo)));
    return next;
}

void TIdHTTP::openConnection(const Target& target) {
    if (socket_.isOpen() && connection_ != target.connection())
        Disconnect();
    if (socket_.isOpen()) {
        // While the connection was idle, the server may have closed it or sent bytes nobody
        // asked for: then it is out of step.
        if (serverClosedWhileIdle())
            dropClosedConnection();
        else if (arrivedSize() > 0)
            Disconnect();
    }
    if (!socket_.isOpen())
        connectTo(target);
}

void TIdHTTP::connectTo(const Target& target) {
    const QString host = target.connectHost();
    IpAddress address(host);
    if (address.isNull()) {
        status(TIdStatus::hsResolving, QStringLiteral("Resolving hostname %1.").arg(host));
        // Bounded like connecting, and a quit gets through while the resolver is silent.
        bool timedOut = false;
        const QList<IpAddress> addresses = LookUpWithin(
            host, Resolve, QDeadlineTimer(waitLimit(Limits.connectMs)), kRepaintIntervalMs,
            [this] { repaint(false); }, timedOut);
        if (addresses.isEmpty())
            throw HttpConnectError(
                QStringLiteral("The %1 %2 cannot be found%3")
                    .arg(target.proxy ? QStringLiteral("proxy") : QStringLiteral("host"), host,
                         timedOut ? QStringLiteral(" in time") : QString()),
                ConnectFailure::HostNotFound, host);
        address = addresses.first();
        waitLimit(Limits.connectMs); // the look-up may have used up the fetch's time
    }
    status(TIdStatus::hsConnecting, QStringLiteral("Connecting to %1.").arg(address.toString()));
    // The wait is cut into repaint intervals, so a quit gets through while a server that does
    // not answer keeps the connection pending. The exchange runs on this descriptor alone.
    QString failureText;
    ConnectFailure failure = ConnectFailure::Other;
    const int descriptor = ConnectWithin(
        address, target.connectPort(), QDeadlineTimer(waitLimit(Limits.connectMs)),
        kRepaintIntervalMs, [this] { repaint(false); }, failureText, failure);
    if (descriptor < 0)
        throw HttpConnectError(
            QStringLiteral("Cannot connect to %1%2:%3: %4")
                .arg(target.proxy ? QStringLiteral("the proxy ") : QString(), host)
                .arg(target.connectPort())
                .arg(failureText),
            failure, host);
    socket_.reset(descriptor);
    connection_ = target.connection();
    serverClosed_ = false;
    pending_.clear();
    pendingPos_ = 0;
    status(TIdStatus::hsConnected, QStringLiteral("Connected."));
    if (target.proxy && target.tls)
        openTunnel(target);
    if (target.tls)
        startTls(target);
}

// RFC 9110 9.3.6: the proxy opens a tunnel to the server, and TLS runs through it.
void TIdHTTP::openTunnel(const Target& target) {
    QByteArray request = "CONNECT " + target.authority + " HTTP/1.1\r\n";
    request += "Host: " + target.authority + "\r\n";
    request += "User-Agent: " + UserAgent + "\r\n";
    if (!target.proxy->authorization.isEmpty())
        request += "Proxy-Authorization: " + target.proxy->authorization + "\r\n";
    request += "\r\n";
    sendAll(request);
    const ResponseHead head = readHead();
    if (head.status < 200 || head.status > 299)
        throw HttpRouteError(
            QStringLiteral("The proxy %1 refused the tunnel to %2: %3")
                .arg(target.proxy->name(), target.peer(), QString::fromLatin1(head.statusLine)));
    // The server speaks first only once TLS has begun.
    if (pendingSize() > 0)
        throw HttpRouteError(QStringLiteral("The proxy %1 sent more than its answer to the tunnel")
                                 .arg(target.proxy->name()));
}

void TIdHTTP::startTls(const Target& target) {
    if (!tlsContext_)
        tlsContext_ = MakeTlsContext(ExtraCaFile);
    tls_ = tlsContext_->open(descriptor(), target.host, target.peer());
    // The handshake is part of connecting, and bounded like it.
    QElapsedTimer clock;
    clock.start();
    for (TlsSession::Wait wait; (wait = tls_->handshake()) != TlsSession::Wait::None;)
        awaitSocket(wait == TlsSession::Wait::Read ? POLLIN : POLLOUT,
                    int(std::max<qint64>(1, Limits.connectMs - clock.elapsed())));
}

void TIdHTTP::sendRequest(const Target& target, const HttpValidators* validators) {
    QByteArray request = "GET " + target.requestTarget() + " HTTP/1.1\r\n";
    request += "Content-Type: " + ContentType + "\r\n";
    request += "Host: " + target.hostHeader + "\r\n";
    request += "Accept: " + Accept + "\r\n";
    request += "User-Agent: " + UserAgent + "\r\n";
    const QByteArray cookie = cookies_.headerFor(target.host, target.folder, target.tls);
    if (!cookie.isEmpty())
        request += "Cookie: " + cookie + "\r\n";
    if (validators && !validators->etag.isEmpty())
        request += "If-None-Match: " + validators->etag + "\r\n";
    if (validators && !validators->lastModified.isEmpty())
        request += "If-Modified-Since: " + validators->lastModified + "\r\n";
    if (target.proxy && !target.tls && !target.proxy->authorization.isEmpty())
        request += "Proxy-Authorization: " + target.proxy->authorization + "\r\n";
    request += "\r\n";
    sendAll(request);
}

void TIdHTTP::sendAll(const QByteArray& bytes) {
    for (qsizetype sent = 0; sent < bytes.size();) {
        if (tls_) {
            const TlsSession::Io io = tls_->write(bytes.constData() + sent, bytes.size() - sent);
            sent += io.count;
            if (io.count == 0)
                awaitSocket(io.wait == TlsSession::Wait::Read ? POLLIN : POLLOUT, Limits.readMs);
            continue;
        }
        const ssize_t n = ::send(descriptor(), bytes.constData() + sent,
                                 size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            awaitSocket(POLLOUT, Limits.readMs);
        } else if (errno != EINTR) {
            serverClosed_ = true;
            throw connectionLost(errno);
        }
    }
}

// Reads the reply's head, skipping interim replies; all the header sections of a fetch share one
// budget.
ResponseHead TIdHTTP::readHead() {
    for (;;) {
        ResponseHeadParser parser(headBudget_);
        ParseStatus result;
        while ((result = parser.parse(pendingData(), pendingSize())) == ParseStatus::NeedMore) {
            if (!receive(Limits.readMs))
                throw TelmoraError(QStringLiteral("The connection closed before the reply"));
        }
        if (result == ParseStatus::Bad)
            throw TelmoraError(QStringLiteral("Malformed reply: %1")
                                   .arg(QLatin1String(parseErrorText(parser.error()))));
        consume(parser.consumed());
        headBudget_ = remainingAfter(headBudget_, parser.consumed(), parser.lines());
        // An interim reply: the real one follows on the same connection.
        if (parser.head().status != 100)
            return parser.head();
    }
}

// RFC 9112 6.3: the framing of a reply's content.
void TIdHTTP::readContent(const ResponseHead& head, ContentSink& out, int waitMs) {
    const ContentFraming framing = telmora::http::FramingOf(head);
    switch (framing.kind) {
    case ContentFraming::Kind::None:
        return;
    case ContentFraming::Kind::Bad:
        throw damagedReply(framing.error);
    case ContentFraming::Kind::Length:
        if (framing.length > std::uint64_t(Limits.maxContent))
            throw tooLarge(Limits.maxContent);
        readCounted(out, qint64(framing.length), waitMs);
        return;
    case ContentFraming::Kind::Chunked:
        readChunked(out, waitMs);
        return;
    case ContentFraming::Kind::UntilClose:
        readUntilClose(out, waitMs);
        return;
    }
}

template <typename Body> void TIdHTTP::workCycle(qint64 workCountMax, Body body) {
    // Repainting goes by time, never by cycle: a content of many tiny chunks costs no more than
    // one of a few large ones.
    const auto end = [this] {
        if (OnWorkEnd && reportWork_)
            OnWorkEnd();
        repaint(false);
    };
    if (OnWorkBegin && reportWork_)
        OnWorkBegin(workCountMax);
    try {
        body([this](qint64 count) {
            if (OnWork && reportWork_)
                OnWork(count);
            repaint(false);
        });
    } catch (...) {
        end();
        throw;
    }
    end();
}

void TIdHTTP::readCounted(ContentSink& out, qint64 length, int waitMs) {
    workCycle(length, [&](auto work) {
        BlockMarks marks(arrivedSize(length), length);
        qint64 count = 0;
        while (count < length) {
            if (pendingSize() == 0 && !receive(waitMs))
                throw TelmoraError(QStringLiteral("The content ended after %1 of %2 bytes")
                                       .arg(count)
                                       .arg(length));
            const qsizetype take = qsizetype(std::min<qint64>(pendingSize(), length - count));
            out.Write(pendingData(), take);
            consume(take);
            count += take;
            marks.reach(count, work);
        }
    });
}

void TIdHTTP::readChunked(ContentSink& out, int waitMs) {
    status(TIdStatus::hsStatusText, QStringLiteral("Chunk started"));
    // The trailer section gets what the head left of the budget.
    ChunkDecoder decoder(std::uint64_t(Limits.maxContent), headBudget_);
    const auto receiveOrFail = [&] {
        if (!receive(waitMs))
            throw TelmoraError(QStringLiteral("The connection closed inside a chunked content"));
    };
    qint64 total = 0;
    for (;;) {
        const ChunkDecoder::Step step = decoder.advance(pendingData(), pendingSize());
        consume(step.consumed);
        switch (step.event) {
        case ChunkDecoder::Event::ChunkBegin:
            break;
        case ChunkDecoder::Event::Done:
            return;
        case ChunkDecoder::Event::Bad:
            throw TelmoraError(QStringLiteral("Malformed chunked content: %1")
                                   .arg(QLatin1String(parseErrorText(decoder.error()))));
        default:
            receiveOrFail();
            continue;
        }
        const qint64 size = qint64(decoder.chunkSize());
        if (size > Limits.maxContent - total)
            throw tooLarge(Limits.maxContent);
        total += size;
        // Each chunk is a work cycle of its own, counted from its start.
        workCycle(size, [&](auto work) {
            BlockMarks marks(arrivedSize(size), size);
            qint64 count = 0;
            for (;;) {
                const ChunkDecoder::Step data = decoder.advance(pendingData(), pendingSize());
                if (data.event == ChunkDecoder::Event::ChunkEnd)
                    return;
                if (data.event != ChunkDecoder::Event::Data) {
                    receiveOrFail();
                    continue;
                }
                out.Write(pendingData(), data.consumed);
                consume(data.consumed);
                count += data.consumed;
                marks.reach(count, work);
            }
        });
    }
}

void TIdHTTP::readUntilClose(ContentSink& out, int waitMs) {
    workCycle(0, [&](auto work) {
        BlockMarks marks(arrivedSize(), -1);
        qint64 count = 0;
        // The last partial block is kept without a progress event.
        while (pendingSize() > 0 || receive(waitMs)) {
            const qsizetype take = pendingSize();
            count += take;
            if (count > Limits.maxContent)
                throw tooLarge(Limits.maxContent);
            out.Write(pendingData(), take);
            consume(take);
            marks.reach(count, work);
        }
        // RFC 9112 9.8: over TLS, only the close alert shows that such a content is whole.
        if (tls_ && !tls_->closedCleanly())
            throw TelmoraError(
                QStringLiteral("The connection closed without the TLS close alert: the content "
                               "may be cut"));
    });
}

void TIdHTTP::Disconnect() {
    if (!socket_.isOpen())
        return;
    status(TIdStatus::hsDisconnecting, QStringLiteral("Disconnecting."));
    if (tls_)
        tls_->close();
    tls_.reset();
    socket_.reset();
    pending_.clear();
    pendingPos_ = 0;
    status(TIdStatus::hsDisconnected, QStringLiteral("Disconnected."));
}

void TIdHTTP::dropClosedConnection() {
    tls_.reset();
    socket_.reset();
    serverClosed_ = false;
    pending_.clear();
    pendingPos_ = 0;
    status(TIdStatus::hsDisconnected, QStringLiteral("Disconnected."));
}

// Ends the connection at the end of a fetch: the server may already have closed it.
void TIdHTTP::endConnection() {
    if (!socket_.isOpen())
        return;
    if (serverClosed_)
        dropClosedConnection();
    else
        Disconnect();
}

void TIdHTTP::consume(qsizetype count) {
    pendingPos_ += count;
    if (pendingPos_ == pending_.size()) {
        pending_.resize(0);
        pendingPos_ = 0;
    }
}

int TIdHTTP::descriptor() const {
    return socket_.get();
}

qint64 TIdHTTP::arrivedSize(qint64 enough) const {
    // Pending bytes that already cover what is wanted spare asking the system, once per chunk.
    if (enough >= 0 && pendingSize() >= enough)
        return pendingSize();
    int queued = 0;
    if (!serverClosed_ && ::ioctl(descriptor(), FIONREAD, &queued) != 0)
        queued = 0;
    return pendingSize() + queued + (tls_ ? tls_->buffered() : 0);
}

bool TIdHTTP::serverClosedWhileIdle() const {
    char byte;
    const ssize_t n = ::recv(descriptor(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Waits until the socket is ready for events; an expired wait or an expired deadline fails the
// fetch. The wait is cut into repaint intervals, so the window keeps being repainted while the
// server is silent.
int TIdHTTP::waitLimit(int waitMs) const {
    if (deadline_.hasExpired())
        throw TelmoraError(
            QStringLiteral("The download did not end within %1 s").arg(Limits.totalMs / 1000.0));
    return int(std::min<qint64>(waitMs, deadline_.remainingTime()));
}

void TIdHTTP::awaitSocket(short events, int waitMs) {
    pollfd entry{descriptor(), events, 0};
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const qint64 left = waitMs - waited.elapsed();
        if (left <= 0)
            throw TelmoraError(
                QStringLiteral("The server did not answer within %1 ms").arg(waitMs));
        const int ready =
            ::poll(&entry, 1, waitLimit(int(std::min<qint64>(left, kRepaintIntervalMs))));
        if (ready > 0)
            return;
        if (ready < 0 && errno != EINTR)
            throw connectionLost(errno);
        repaint(false);
    }
}

// Appends what arrives next to the pending bytes, waiting up to waitMs when nothing has; false
// once the server has closed the connection. Bytes that keep coming do not outlast the deadline.
bool TIdHTTP::receive(int waitMs) {
    if (pendingPos_ > 0) {
        pending_.remove(0, pendingPos_);
        pendingPos_ = 0;
    }
    const qsizetype used = pending_.size();
    waitLimit(waitMs);
    while (!serverClosed_) {
        pending_.resize(used + kReadSize); // within the capacity kept from earlier reads
        Received received;
        try {
            received = readSome(pending_.data() + used, kReadSize);
        } catch (...) {
            pending_.resize(used);
            serverClosed_ = true;
            throw;
        }
        pending_.resize(used + received.count);
        if (received.count > 0)
            return true;
        if (received.waitFor == 0)
            serverClosed_ = true;
        else
            awaitSocket(received.waitFor, waitMs);
    }
    return false;
}

TIdHTTP::Received TIdHTTP::readSome(char* data, qint64 size) {
    if (tls_) {
        const TlsSession::Io io = tls_->read(data, size);
        if (io.wait == TlsSession::Wait::None)
            return {io.count, 0};
        return {0, short(io.wait == TlsSession::Wait::Read ? POLLIN : POLLOUT)};
    }
    for (;;) {
        const ssize_t n = ::recv(descriptor(), data, size_t(size), MSG_DONTWAIT);
        if (n >= 0)
            return {n, 0};
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return {0, POLLIN};
        if (errno != EINTR)
            throw connectionLost(errno);
    }
}

void TIdHTTP::status(TIdStatus kind, const QString& text) {
    if (OnStatus)
        OnStatus(kind, text);
    repaint(true);
}

void TIdHTTP::repaint(bool force) {
    if (!OnRepaint)
        return;
    if (force || !paintClock_.isValid() || paintClock_.elapsed() >= kRepaintIntervalMs) {
        paintClock_.start();
        OnRepaint();
    }
}

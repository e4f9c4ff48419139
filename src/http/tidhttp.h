#pragma once

#include "http/connection_wait.h"
#include "http/content_sink.h"
#include "http/cookies.h"
#include "http/ip_address.h"
#include "http/response_parser.h"
#include "http/route.h"
#include "platform/error.h"
#include "platform/unique_fd.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class TlsContext;
class TlsSession;

// The status events of the client, in the order in which they can occur.
enum class TIdStatus {
    hsResolving,     // the host's address is looked up (only for a name)
    hsConnecting,    // a connection is being made
    hsConnected,     // it was made
    hsStatusText,    // just before the first chunk of a chunked content
    hsDisconnected,  // the server closed the connection, or the client finished closing it
    hsDisconnecting, // the client starts closing the connection
};

// A reply that arrived but was not a success (a status outside 200 to 299, or a "Location"
// header). Carries the status code, the status line as its message, and the reply's content.
class HttpReplyError : public TelmoraError {
public:
    HttpReplyError(int statusCode, const QByteArray& statusLine, QByteArray content)
        : TelmoraError(QString::fromLatin1(statusLine)), statusCode_(statusCode),
          content_(std::move(content)) {}
    int statusCode() const { return statusCode_; }
    const QByteArray& content() const { return content_; }

private:
    int statusCode_;
    QByteArray content_;
};

// The validators of a content fetched before (RFC 9110 8.8), sent back with the next request to
// the address that gave them, and to no other, as "If-None-Match" and "If-Modified-Since".
struct HttpValidators {
    QUrl address;            // the address whose reply carried them
    QByteArray etag;         // its "ETag", empty when it had none
    QByteArray lastModified; // its "Last-Modified", empty when it had none
    bool isEmpty() const { return etag.isEmpty() && lastModified.isEmpty(); }
};

// What a fetch that returned brought.
struct FetchResult {
    // A 304 to a request that carried validators: the content is still the one they came with,
    // and the sink received nothing.
    bool notModified = false;
    // The validators of the reply that delivered the content, at the address that gave them
    // (after redirects, the last one); only values that can go back into a header line.
    HttpValidators validators;
};

// True when VALUE can be written into a header line as it is: no CR, LF or other control
// character can end the line or start another header.
bool IsSafeHeaderValue(const QByteArray& value);
// True when A and B name the same resource: the same scheme, host, port, path and query.
bool SameResource(const QUrl& a, const QUrl& b);

// Time and size limits of a fetch. Each may be lowered for tests.
struct HttpLimits {
    int connectMs = 15000;           // connecting
    int readMs = 30000;              // each wait for data
    int failureReadMs = 2000;        // each wait for a failure reply's content
    int totalMs = 300000;            // the whole fetch, however the server trickles its bytes
    qint64 maxContent = 512LL << 20; // a content announced or grown beyond this fails the fetch
    telmora::http::HeadLimits head;  // each line; the header sections of a reply together
};

// The program's own blocking HTTP/1.1 client behind IdHTTP1. Get() runs on the calling thread
// and raises the events there; it dispatches no window messages. The connection stays open
// from one fetch to the next unless the reply closes it, and cookies are kept for the run.
// https:// addresses go over TLS, the server's certificate verified; the proxies of the
// environment are used as curl uses them: plain requests in absolute form, TLS through CONNECT.
class TIdHTTP {
public:
    TIdHTTP();
    ~TIdHTTP();
    TIdHTTP(const TIdHTTP&) = delete;
    TIdHTTP& operator=(const TIdHTTP&) = delete;

    // Fetches url, handing its content to content as it arrives. Returns normally for a reply
    // from 200 to 299 without "Location"; raises HttpReplyError for any other reply (content then
    // receives nothing), HttpRouteError for a refused certificate, redirect or proxy, and
    // TelmoraError for a failure of the connection, the framing, the sink or a limit. With
    // HandleRedirects, a redirect (301, 302, 303, 307, 308 with "Location") is followed instead,
    // up to RedirectMaximum of them, never from https to http; the limits, the header budget and
    // the cookies then span the whole chain. With CONDITIONAL, the request to its address (and
    // only that one) carries them, and a 304 to it returns as notModified; a 304 to any other
    // request is a failure like any other.
    FetchResult Get(const QString& url, ContentSink& content,
                    const HttpValidators& conditional = {});
    // Closes an open connection, raising the closing status events.
    void Disconnect();
    bool Connected() const { return socket_.isOpen(); }

    QByteArray UserAgent = "Mozilla/3.0 (compatible; Indy Library)";
    QByteArray Accept = "text/html, */*";
    QByteArray ContentType = "text/html";
    HttpLimits Limits;
    bool HandleRedirects = false;
    int RedirectMaximum = 5;
    ProxySettings Proxies = ProxySettings::FromEnvironment();
    // Certificate authorities (a PEM file) trusted besides the system's: TELMORA_CA_FILE.
    QString ExtraCaFile = qEnvironmentVariable("TELMORA_CA_FILE");

    std::function<void(TIdStatus, const QString&)> OnStatus;
    std::function<void(qint64 workCountMax)> OnWorkBegin;
    std::function<void(qint64 workCount)> OnWork;
    std::function<void()> OnWorkEnd;
    // Repaints what the events changed while the transfer blocks the thread; called after
    // status events and at most every kRepaintIntervalMs during a content.
    std::function<void()> OnRepaint;
    // Looks up a host name, on a thread of its own within Limits.connectMs; an empty list means
    // it cannot be found.
    HostLookUp Resolve = LookUpHost;

    static constexpr int kRepaintIntervalMs = 100;

private:
    struct Target;
    // One request and its reply: a redirect to follow, or the fetch's result.
    struct Hop {
        std::optional<QUrl> redirect;
        FetchResult result;
    };

    Hop fetch(const Target& target, ContentSink& content, const HttpValidators& conditional);
    QUrl redirectTarget(const QUrl& from, const QUrl& location, int redirects) const;
    void openConnection(const Target& target);
    void connectTo(const Target& target);
    void openTunnel(const Target& target);
    void startTls(const Target& target);
    // VALIDATORS, when given, go as they are: only sendable values reach here.
    void sendRequest(const Target& target, const HttpValidators* validators);
    void sendAll(const QByteArray& bytes);
    telmora::http::ResponseHead readHead();
    void readContent(const telmora::http::ResponseHead& head, ContentSink& out, int waitMs);
    void readCounted(ContentSink& out, qint64 length, int waitMs);
    void readChunked(ContentSink& out, int waitMs);
    void readUntilClose(ContentSink& out, int waitMs);
    template <typename Body> void workCycle(qint64 workCountMax, Body body);
    void endConnection();
    void dropClosedConnection();

    // Received bytes not yet consumed lie in pending_ from pendingPos_ on. pending_ is the one
    // buffer every read goes into; its capacity is kept from one read to the next.
    const char* pendingData() const { return pending_.constData() + pendingPos_; }
    qsizetype pendingSize() const { return pending_.size() - pendingPos_; }
    void consume(qsizetype count);
    // After connecting, the exchange runs on a descriptor of its own, and no event loop is
    // involved.
    int descriptor() const;
    bool serverClosedWhileIdle() const;
    // The wait allowed now: waitMs, or less when the fetch's deadline comes first. Raises once
    // the deadline has passed.
    int waitLimit(int waitMs) const;
    void awaitSocket(short events, int waitMs);
    // The bytes received so far and not consumed, pending or queued in the system; at least
    // enough of them when that many are pending (-1: all).
    qint64 arrivedSize(qint64 enough = -1) const;
    bool receive(int waitMs);
    // One read from the connection into DATA: bytes read, or none with what to wait for, or
    // none and no wait once the server has closed it.
    struct Received {
        qint64 count = 0;
        short waitFor = 0;
    };
    Received readSome(char* data, qint64 size);

    void status(TIdStatus kind, const QString& text);
    void repaint(bool force);

    UniqueFd socket_; // the connection's descriptor, the client's alone
    std::unique_ptr<TlsContext> tlsContext_;
    std::unique_ptr<TlsSession> tls_;
    QString connection_; // what the open connection leads to, for reuse
    bool serverClosed_ = false;
    bool reportWork_ = true; // false while a redirect's content is skipped
    QByteArray pending_;
    qsizetype pendingPos_ = 0;
    CookieStore cookies_;
    QElapsedTimer paintClock_;
    QDeadlineTimer deadline_;
    telmora::http::HeadLimits headBudget_; // what this reply's header sections may still use
};

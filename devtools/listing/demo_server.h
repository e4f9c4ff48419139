#pragma once

#include <QAtomicInt>
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QThread>

// How the listing's reply is delivered: whole; cut off after half its content, the connection
// closed; or half its content and then nothing more, the connection held open.
enum class ListingDelivery { Whole, Cut, Stall };

// A minimal HTTP/1.1 server on 127.0.0.1 that hands out one listing archive: GET
// /download/showtime.zip answers it whole, anything else a short page (the program's probe only
// needs the connection). Each reply closes its connection. Plain sockets watched by the event
// loop of the thread it lives on.
class DemoListingServer : public QObject {
public:
    explicit DemoListingServer(QByteArray listing, QObject* parent = nullptr);
    ~DemoListingServer() override;

    // The status line of the listing's reply, "200 OK" unless set; the content stays the same.
    void setListingStatus(const QByteArray& status) { listingStatus_ = status; }
    void setDelivery(ListingDelivery delivery) { delivery_ = delivery; }
    // From any thread: what the listing is from the next request on, and whether its replies
    // carry validators (and answer them with 304). A new listing gets a new ETag.
    void setListing(const QByteArray& listing);
    void setValidators(bool on);
    // How many times the listing was asked for, and answered with 304.
    int listingRequests() const { return listingRequests_.loadRelaxed(); }
    int notModifiedReplies() const { return notModifiedReplies_.loadRelaxed(); }
    // The last request for the listing, as received (its head).
    QByteArray lastListingRequest() const;
    // When the last 304 was sent, on the steady clock, in nanoseconds.
    qint64 notModifiedSentNs() const { return notModifiedSentNs_.loadRelaxed(); }

    // Listens on 127.0.0.1 at PORT (0: any free port); false when it can't.
    bool start(quint16 port = 0);
    // Why start() failed.
    QString errorString() const { return error_; }
    QString listingUrl() const;
    QString probeUrl() const;

private:
    class Connection;

    void acceptAll();
    void readFrom(Connection* connection);
    void answer(Connection* connection);
    void writeTo(Connection* connection);

    int listener_ = -1;
    quint16 port_ = 0;
    QString error_;
    QSocketNotifier* accepting_ = nullptr;
    // Whether REQUEST asks with validators that still hold.
    bool stillCurrent(const QByteArray& request) const;

    mutable QMutex mutex_; // guards the listing, its validators and the last request
    QByteArray listing_;
    QByteArray etag_;
    bool validators_ = false;
    QByteArray lastListingRequest_;
    QByteArray listingStatus_ = "200 OK";
    ListingDelivery delivery_ = ListingDelivery::Whole;
    QAtomicInt listingRequests_;
    QAtomicInt notModifiedReplies_;
    QAtomicInteger<qint64> notModifiedSentNs_;
};

// A listing server on a thread of its own, for callers whose own thread blocks while it
// downloads (the program's transfer blocks the window's thread).
class DemoServerThread : public QThread {
public:
    explicit DemoServerThread(QByteArray listing, QByteArray status = "200 OK",
                              ListingDelivery delivery = ListingDelivery::Whole);
    ~DemoServerThread() override;

    QString listingUrl() const { return listingUrl_; }
    QString probeUrl() const { return probeUrl_; }
    int listingRequests() const { return server_.loadAcquire()->listingRequests(); }
    // The listing server itself, for what may be asked or set from any thread.
    DemoListingServer& server() const { return *server_.loadAcquire(); }

protected:
    void run() override;

private:
    QByteArray listing_;
    QByteArray status_;
    ListingDelivery delivery_;
    QSemaphore ready_;
    QAtomicPointer<DemoListingServer> server_;
    QString listingUrl_, probeUrl_;
};

#pragma once

#include <QAtomicInt>
#include <QByteArray>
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
    // How many times the listing was asked for.
    int listingRequests() const { return listingRequests_.loadRelaxed(); }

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
    QByteArray listing_;
    QByteArray listingStatus_ = "200 OK";
    ListingDelivery delivery_ = ListingDelivery::Whole;
    QAtomicInt listingRequests_;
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

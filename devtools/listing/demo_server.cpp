#include "listing/demo_server.h"

#include <QTcpSocket>

DemoListingServer::DemoListingServer(QByteArray listing, QObject* parent)
    : QTcpServer(parent), listing_(std::move(listing)) {
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool DemoListingServer::start(quint16 port) {
    return listen(QHostAddress::LocalHost, port);
}

QString DemoListingServer::listingUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/download/showtime.zip").arg(serverPort());
}

QString DemoListingServer::probeUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/?qq=qvox_InternetCheckConnection").arg(serverPort());
}

void DemoListingServer::answer(QTcpSocket* socket) {
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    if (!request.contains("\r\n\r\n")) {
        // Headers beyond a sane size are not a request this server answers.
        if (request.size() > 65536)
            socket->abort();
        else
            socket->setProperty("request", request);
        return;
    }
    const bool listing = request.startsWith("GET /download/showtime.zip ");
    if (listing)
        listingRequests_.ref();
    const QByteArray body = listing ? listing_ : QByteArray("Telmora demo listing server\n");
    const QByteArray type = listing ? "application/zip" : "text/plain";
    const QByteArray status = listing ? listingStatus_ : QByteArray("200 OK");
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
    if (!listing || delivery_ == ListingDelivery::Whole) {
        socket->write(body);
        socket->disconnectFromHost();
        return;
    }
    socket->write(body.left(body.size() / 2));
    if (delivery_ == ListingDelivery::Cut)
        socket->disconnectFromHost();
}

DemoServerThread::DemoServerThread(QByteArray listing, QByteArray status, ListingDelivery delivery)
    : listing_(std::move(listing)), status_(std::move(status)), delivery_(delivery) {
    start();
    ready_.acquire();
}

DemoServerThread::~DemoServerThread() {
    quit();
    wait();
}

void DemoServerThread::run() {
    DemoListingServer server(listing_);
    server.setListingStatus(status_);
    server.setDelivery(delivery_);
    server.start();
    listingUrl_ = server.listingUrl();
    probeUrl_ = server.probeUrl();
    server_.storeRelease(&server);
    ready_.release();
    exec();
}

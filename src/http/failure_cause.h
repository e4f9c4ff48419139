#pragma once

#include "http/content_sink.h"
#include "platform/error.h"

#include <QByteArrayView>
#include <QString>
#include <utility>

// Why a connection to a server could not be made.
enum class ConnectFailure { HostNotFound, Refused, TimedOut, Other };

// The failure that the errno of a failed connect() means.
ConnectFailure ConnectFailureOf(int errorNumber);

// A connection to a server (or to its proxy) that could not be made.
class HttpConnectError : public TelmoraError {
public:
    HttpConnectError(const QString& message, ConnectFailure failure, QString host)
        : TelmoraError(message), failure_(failure), host_(std::move(host)) {}
    ConnectFailure failure() const { return failure_; }
    const QString& host() const { return host_; }

private:
    ConnectFailure failure_;
    QString host_;
};

// The causes of a failed update as the status line names them, in the window's language.
QString ConnectFailureCause(ConnectFailure failure, const QString& host);
// The cause of a failed fetch: the connection that could not be made, or the reply's status
// code; empty for any other failure.
QString FetchFailureCause(const TelmoraError& error);
extern const QString kWebPageCause;
extern const QString kNoListingAddressCause;

// A status text with its cause after it, "网络未连接! (连接被拒绝)"; the text alone when CAUSE is
// empty.
QString WithCause(const QString& status, const QString& cause);

// Whether a content that begins with START is a web page (HTML) rather than a listing archive or
// an XMLTV guide.
bool LooksLikeWebPage(QByteArrayView start);

// Hands a content on to NEXT and keeps its start, for LooksLikeWebPage.
class ContentStart : public ContentSink {
public:
    explicit ContentStart(ContentSink& next) : next_(next) {}
    void Write(const char* data, qint64 size) override;
    const QByteArray& bytes() const { return start_; }

private:
    ContentSink& next_;
    QByteArray start_;
};

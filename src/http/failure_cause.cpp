/*
 * Turns failed fetches into the status line's cause texts, and spots a web page served where a
 * listing or a guide was expected. FetchFailureCause picks its text from the error's type,
 * WithCause puts a cause after a status, and ContentStart sits in front of another sink to keep
 * the first 1024 bytes that LooksLikeWebPage looks at.
 */
#include "http/failure_cause.h"

#include "http/tidhttp.h"

#include <algorithm>
#include <cerrno>

const QString kWebPageCause = QStringLiteral("该地址给出的是网页,不是列表或节目指南");
const QString kNoListingAddressCause = QStringLiteral("尚未设置列表地址");

// Only ECONNREFUSED and ETIMEDOUT get their own failure; every other errno, 0 included, is Other,
// and HostNotFound never comes from here.
ConnectFailure ConnectFailureOf(int errorNumber) {
    switch (errorNumber) {
    case ECONNREFUSED:
        return ConnectFailure::Refused;
    case ETIMEDOUT:
        return ConnectFailure::TimedOut;
    default:
        return ConnectFailure::Other;
    }
}

QString ConnectFailureCause(ConnectFailure failure, const QString& host) {
    switch (failure) {
    case ConnectFailure::HostNotFound:
        return QStringLiteral("找不到主机 %1").arg(host);
    case ConnectFailure::Refused:
        return QStringLiteral("连接被拒绝");
    case ConnectFailure::TimedOut:
        return QStringLiteral("连接超时");
    case ConnectFailure::Other:
        break;
    }
    // Other, and any value outside the enum, falls through to this general text, which names the
    // host.
    return QStringLiteral("无法连接 %1").arg(host);
}

QString FetchFailureCause(const TelmoraError& error) {
    // A connect error is checked before a reply error; any other TelmoraError has no cause and
    // gives an empty text.
    if (const auto* connect = dynamic_cast<const HttpConnectError*>(&error))
        return ConnectFailureCause(connect->failure(), connect->host());
    if (const auto* reply = dynamic_cast<const HttpReplyError*>(&error))
        return QStringLiteral("服务器返回 HTTP %1").arg(reply->statusCode());
    return {};
}

QString WithCause(const QString& status, const QString& cause) {
    return cause.isEmpty() ? status : QStringLiteral("%1 (%2)").arg(status, cause);
}

bool LooksLikeWebPage(QByteArrayView start) {
    // Only the first 1024 bytes are looked at, in lower case so that "<HTML" matches too; a UTF-8
    // byte order mark is dropped before the blanks are trimmed.
    QByteArray text = start.first(std::min<qsizetype>(start.size(), 1024)).toByteArray().toLower();
    if (text.startsWith("\xef\xbb\xbf"))
        text.remove(0, 3);
    text = text.trimmed();
    if (text.startsWith("<!doctype html") || text.startsWith("<html"))
        return true;
    // An XHTML page opens with the XML declaration, as a guide does; a guide's root is "tv".
    return text.startsWith("<?xml") && !text.contains("<tv") &&
           (text.contains("<!doctype html") || text.contains("<html"));
}

void ContentStart::Write(const char* data, qint64 size) {
    // At most 1024 bytes are kept across all writes: with 1000 kept, a 100-byte write adds 24.
    // Every byte still goes on to next_, and only after the start has taken its share.
    constexpr qint64 kKept = 1024;
    if (start_.size() < kKept)
        start_.append(data, std::min(size, kKept - start_.size()));
    next_.Write(data, size);
}

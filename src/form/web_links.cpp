/*
 * Builds the two web addresses the window opens, parsed tolerantly so the given text is kept.
 */
#include "form/web_links.h"

#include "form/addresses.h"

QUrl VersionTaggedAddress(const QString& host, const QString& version) {
    return QUrl(QStringLiteral("http://") + host + QStringLiteral("/?qq=qvox") + version,
                QUrl::TolerantMode);
}

QUrl EncyclopediaAddress() {
    // Both hosts are constants filled into a fixed path.
    return QUrl(QStringLiteral("http://%1/view/2876.htm?tj=%2")
                    .arg(QLatin1String(kEncyclopediaHost), QLatin1String(kMakerHost)),
                QUrl::TolerantMode);
}

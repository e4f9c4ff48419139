#include "store/favourites.h"

#include "platform/error.h"

#include <QSettings>
#include <algorithm>
#include <numeric>

namespace {

const QString kFavouritesKey = QStringLiteral("channels/favourites");

QSettings userSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Telmora"),
                     QStringLiteral("Telmora"));
}

// Full-width letters and digits as their half-width forms, then case folded.
QString Folded(const QString& text) {
    return text.normalized(QString::NormalizationForm_KC).toCaseFolded();
}

} // namespace

QSet<QString> SavedFavourites() {
    const QStringList saved = userSettings().value(kFavouritesKey).toStringList();
    return QSet<QString>(saved.begin(), saved.end());
}

void SaveFavourites(const QSet<QString>& favourites) {
    QStringList sorted(favourites.begin(), favourites.end());
    sorted.sort();
    QSettings settings = userSettings();
    if (sorted.isEmpty())
        settings.remove(kFavouritesKey);
    else
        settings.setValue(kFavouritesKey, sorted);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw TelmoraError(QStringLiteral("无法保存收藏到 %1").arg(settings.fileName()));
}

QString FavouriteKey(const QString& folder, const QString& path) {
    return path.startsWith(folder) ? path.mid(folder.size()) : path;
}

ChannelList FavouritesFirst(const ChannelList& listing, const QString& folder,
                            const QSet<QString>& favourites) {
    if (favourites.isEmpty())
        return listing;
    QList<qsizetype> order(listing.paths.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_partition(order.begin(), order.end(), [&](qsizetype i) {
        return favourites.contains(FavouriteKey(folder, listing.paths[i]));
    });
    ChannelList sorted;
    sorted.folders = listing.folders;
    sorted.paths.reserve(order.size());
    sorted.names.reserve(order.size());
    sorted.nativePaths.reserve(order.size());
    for (qsizetype i : order) {
        sorted.paths.append(listing.paths[i]);
        sorted.names.append(listing.names[i]);
        sorted.nativePaths.append(listing.nativePaths.value(i));
    }
    return sorted;
}

bool ChannelMatchesFilter(const QString& name, const QString& typed) {
    const QString wanted = Folded(typed.trimmed());
    return wanted.isEmpty() || Folded(name).contains(wanted);
}

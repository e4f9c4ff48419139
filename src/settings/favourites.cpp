/*
 * Keeps the set of favourites in the user settings as a string list and reads it back as a set.
 */
#include "settings/favourites.h"

#include "settings/user_settings.h"

#include <QStringList>

namespace {

const QString kFavouritesKey = QStringLiteral("channels/favourites");

} // namespace

QSet<QString> SavedFavourites() {
    const QStringList saved = UserSettings().value(kFavouritesKey).toStringList();
    return QSet<QString>(saved.begin(), saved.end());
}

void SaveFavourites(const QSet<QString>& favourites) {
    QStringList sorted(favourites.begin(), favourites.end());
    // Sorting gives the stored list an order that does not depend on the set's hash order.
    sorted.sort();
    KeepUserSetting(kFavouritesKey, sorted.isEmpty() ? QVariant() : QVariant(sorted),
                    QStringLiteral("无法保存收藏到 %1"));
}

/*
 * Supports the channel list's view: it derives the key a favourite is stored by, reorders a
 * listing so that favourites come first, and matches display names against the typed filter.
 */
#include "store/favourites.h"

#include "platform/folded_text.h"

#include <algorithm>
#include <numeric>

QString FavouriteKey(const QString& folder, const QString& path) {
    // A path outside FOLDER is kept whole as its own key.
    return path.startsWith(folder) ? path.mid(folder.size()) : path;
}

ChannelList FavouritesFirst(const ChannelList& listing, const QString& folder,
                            const QSet<QString>& favourites) {
    if (favourites.isEmpty())
        return listing;
    QList<qsizetype> order(listing.paths.size());
    // Indices are partitioned instead of entries so that all the parallel lists can follow one
    // order. For example, paths a, b, c with c a favourite give the order 2, 0, 1.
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
        // value() yields an empty byte array where nativePaths is shorter than paths.
        sorted.nativePaths.append(listing.nativePaths.value(i));
    }
    return sorted;
}

bool ChannelMatchesFilter(const QString& name, const QString& typed) {
    // Trimmed first, so a filter made only of spaces matches every name.
    const QString wanted = CaseAndWidthFolded(typed.trimmed());
    return wanted.isEmpty() || CaseAndWidthFolded(name).contains(wanted);
}

#pragma once

#include "store/channel_scan.h"

#include <QSet>
#include <QString>
#include <QStringList>

// The name a favourite is kept by: PATH relative to FOLDER (which ends in '/').
QString FavouriteKey(const QString& folder, const QString& path);

// LISTING with the favourites (by FavouriteKey under FOLDER) moved to the front; both groups keep
// their order, and every parallel list is moved alike, so entry i still belongs to entry i.
ChannelList FavouritesFirst(const ChannelList& listing, const QString& folder,
                            const QSet<QString>& favourites);

// Whether the display name NAME matches what the user typed into the channel filter: a part of
// it, case and full/half width folded. An empty filter matches every name.
bool ChannelMatchesFilter(const QString& name, const QString& typed);

#pragma once

#include <QSet>
#include <QString>

// The user's favourite channels, kept in the settings by their file names relative to the
// working folder (FavouriteKey), so they survive every rescan and update that keeps the file.
QSet<QString> SavedFavourites();
// Raises TelmoraError when the setting can't be written.
void SaveFavourites(const QSet<QString>& favourites);

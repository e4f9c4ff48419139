#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The channels the user watches, kept in the settings by guide channel id or name: the next
// update unpacks only these channels of a guide. Empty: every channel, as without a choice.
QStringList ChosenChannels();
// Raises TelmoraError when the settings can't be written.
void SaveChosenChannels(const QStringList& chosen);

// Every channel name the choice was offered so far, so that channels a choice left out of the
// last update can still be chosen again.
QStringList RememberedChannels();
void RememberChannels(const QStringList& names);

// The choice file's text for CHOSEN: one name per line in UTF-8. Names that hold a line end
// can name no channel and are left out.
QByteArray ChosenChannelsText(const QStringList& chosen);

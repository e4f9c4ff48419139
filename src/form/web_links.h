#pragma once

#include <QString>
#include <QUrl>

// The address of a version-tagged link: "http://" + HOST + "/?qq=qvox" followed directly by
// VERSION as typed. Only what an address must carry to be opened is percent-encoded (spaces,
// characters outside ASCII, a lone '%'); the text itself is kept.
QUrl VersionTaggedAddress(const QString& host, const QString& version);

// The encyclopedia page that the header picture opens; the maker's host is its "tj" value.
QUrl EncyclopediaAddress();

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The listing address setting holds one or more sources, in order; each is an address and,
// after a '#', how its times are corrected:
//   http://a.example/guide.xml.gz
//   http://b.example/guide.xml#shift=+1h        a fixed shift: +1h, -30m, +1h30m (within 24 h)
//   http://c.example/guide.xml#zone=Asia/Tokyo  its times are local times of that zone
// The dialog takes one source a line; TELMORA_LISTING_URL takes them separated by blanks.

// At most this many sources: the archiver reads no more.
inline constexpr qsizetype kMaxListingSources = 64;

struct ListingSource {
    QString address;
    // Empty, or "shift=+1h30m" (the sign, then hours and minutes below 60, each left out when
    // 0) or "zone=Area/City": the form the archiver reads.
    QString correction;

    // The source as the setting writes it: ADDRESS or ADDRESS#CORRECTION.
    QString entry() const;
    friend bool operator==(const ListingSource&, const ListingSource&) = default;
};

// One source as the user wrote it, blanks around the '#' allowed. PROBLEM, when not empty, says
// why it can't serve, as the user is told it: the address's own problem (ListingAddressProblem),
// a correction that is neither a shift nor a zone, a shift beyond 24 hours or without its sign,
// a zone that is not a time zone name. A shift of zero is no correction.
struct ParsedListingSource {
    ListingSource source;
    QString problem;
};
ParsedListingSource ParseListingSource(const QString& entry);

// ENTRIES, the empty ones skipped, as the setting's sources. PROBLEM says why they can't serve:
// the first entry that can't (its position in ENTRIES in PROBLEMAT, so that the caller can name
// it), an address given twice (the second one's position), more than kMaxListingSources.
struct ParsedListingSources {
    QList<ListingSource> sources;
    QString problem;
    qsizetype problemAt = -1;
};
ParsedListingSources ParseListingSources(const QStringList& entries);

// The sources of TEXT written as the environment variable takes them, separated by blanks.
QStringList EnvironmentSourceEntries(const QString& text);
// SOURCES as the environment variable takes them: one line of entries separated by blanks.
QString EnvironmentSourcesText(const QList<ListingSource>& sources);

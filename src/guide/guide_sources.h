#pragma once

#include "guide/local_times.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <optional>

// How the times of one guide are corrected as they are read.
class TimeCorrection {
public:
    // No correction: the times as the guide writes them.
    TimeCorrection() = default;
    // Every time moved by SECONDS.
    static TimeCorrection Shift(qint64 seconds);
    // The guide's times read as the clock in ZONE shows them. A time whose offset is the one ZONE
    // has at that moment keeps it (it tells apart the repeated hour when the clocks go back); a
    // time without a zone, or with an offset ZONE never has then, is taken as ZONE's local time.
    // A local time the clocks skip counts by the offset before the change.
    static TimeCorrection Zone(const QTimeZone& zone);

    // Seconds since 1970 UTC of an XMLTV time, corrected; nothing where it is no XMLTV time.
    std::optional<qint64> epochOf(QByteArrayView xmltvTime) const;

private:
    // ZONE's offset from UTC in seconds at the moment UTC, remembered between its transitions:
    // a guide's times come near one another.
    int zoneOffsetAt(qint64 utc) const;

    qint64 shift_ = 0;
    std::optional<QTimeZone> zone_;
    mutable qint64 knownFrom_ = 0;
    mutable qint64 knownUntil_ = 0; // empty until an offset is known
    mutable int knownOffset_ = 0;
};

// One guide of several to be merged, as the update names it.
struct MergedSource {
    QByteArray path; // empty for the archive of the archiver's command line
    TimeCorrection correction;
    QString address; // where it came from, as the user gave it
};

// The sources of a sources file's TEXT: UTF-8, one line per source, "PATH<TAB>CORRECTION<TAB>
// ADDRESS", PATH "*" on the first line only (the archive given on the command line), an absolute
// path on the others; CORRECTION empty, "shift=+1h", "shift=-30m", "shift=+1h30m", or
// "zone=Area/City"; at most kMostGuideSources lines. Whether each path is a regular file is
// the caller's to check. Nothing, with ERROR set, when the text is not such a list.
inline constexpr qsizetype kMostGuideSources = 64;
std::optional<QList<MergedSource>> ParseGuideSources(QByteArrayView text, QString& error);

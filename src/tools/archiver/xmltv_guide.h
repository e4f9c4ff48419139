#pragma once

#include "tools/archiver/extract.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// An XMLTV guide unpacks like a listing archive: one channel file per channel that has
// programmes, "NAME.txt" after the channel's first display name, holding its programmes in time
// order as the schedule view reads them, in UTF-8:
//
//   2026-12-17 星期四
//   19:00 新闻联播
//   19:30 电视剧 第12集        (the sub-title after the title)
//
// Days and times are the viewer's local ones (the TZ of the run).

// Whether the file open as FD holds an XML document, plain or gzip-compressed, rather than an
// archive: it begins with the gzip signature, a byte-order mark, or '<' after blanks. Reads its
// first bytes without moving the file's position.
bool LooksLikeXmlDocument(int fd);

// Unpacks the guide open as FD (read from its current position; PATH names it in messages) into
// the folder open as DESTINATION. The document is read as a stream in constant memory; the
// programmes of a channel may come anywhere in it, so they are sorted in bounded memory,
// spilling sorted runs to an unnamed file in DESTINATION when a guide is large. No entity is
// ever expanded and nothing outside the document is read: no DTD, no external entity, no network.
//
// Problems are said on standard error, naming what they concern. A programme of an undeclared
// channel, or with a start time that is not an XMLTV time, is skipped. A document that is
// malformed or cut short (no closing </tv>, gzip data without its trailer or with bytes after
// it) writes no channel file at all. A channel without programmes gets no file. Ids, names and
// titles are kept to 1,000 bytes each. Each channel declared counts as an entry, every byte
// written and every byte of the guide read (inflated) toward LIMITS; reaching a limit writes no
// channel file at all. The result is Done when channel files were written; Failed when the
// guide gave none (not a guide, malformed, cut short, no programme of a declared channel) or a
// file could not be written; LimitReached at a limit.
//
// SORTMEMORY bounds the bytes of programmes held in memory before a sorted run is spilled.
inline constexpr qsizetype kGuideSortMemory = 8 * 1024 * 1024;
ExtractResult ExtractXmltvGuide(const QByteArray& path, int fd, int destination,
                                const RunLimits& limits, RunUsage& usage,
                                qsizetype sortMemory = kGuideSortMemory);

// Seconds since 1970-01-01 UTC of an XMLTV time: "YYYYMMDDhhmmss" or any leading part of it
// down to "YYYY" (the parts left out take their lowest values), then optionally blanks and a
// zone: "+hhmm", "-hhmm", "+hh:mm", or a zone name such as "UTC", "BST" or "CEST". A time
// without a zone is UTC, as the format says. Nothing for any other form or an impossible date
// or time.
std::optional<qint64> XmltvTimeToEpoch(QByteArrayView text);

// A moment as the viewer's clock and calendar show it.
struct LocalTime {
    int year = 0;
    int month = 0; // 1 to 12
    int day = 0;
    int weekday = 0; // 0 for Sunday
    int hour = 0;
    int minute = 0;
};

// The local times of moments, as localtime_r gives them in the time zone read by tzset(), with
// the zone looked up about once per local day rather than once per moment: a day that begins
// at 00:00:00 and ends at 23:59:59 at one offset from UTC is counted through by hand; a day on
// which the offset changes (summer time, a new zone rule) is left to the C library moment by
// moment. This holds as long as the offset does not change and change back within one day,
// which no zone does.
class LocalTimes {
public:
    LocalTime at(qint64 utc);

private:
    void learnDayOf(qint64 utc);

    qint64 dayStart_ = 0; // the moment of the day's 00:00:00
    qint64 dayEnd_ = 0;   // empty until a day is learned
    bool steady_ = false; // one offset all day
    LocalTime day_;
};

// The channel file name of a channel: its display name (else its id) made safe as a file name
// ('/', '\' and control characters become '_', blanks are folded, leading dots dropped, at most
// 200 bytes) with ".txt", by the archiver's own placement rules.
QString ChannelFileName(const QString& displayName, const QString& id);

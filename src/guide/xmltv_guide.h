#pragma once

#include "guide/channel_choice.h"
#include "guide/guide_input.h"
#include "guide/guide_sources.h"
#include "tools/archiver/archiver_core.h"

#include <QByteArray>
#include <QList>

// An XMLTV guide unpacks like a listing archive: one channel file per channel that has
// programmes, "NAME.txt" after the channel's first display name (its id when the guide declares
// no such channel, as the format allows), holding its programmes in time order as the schedule
// view reads them, in UTF-8:
//
//   2026-12-17 星期四
//   19:00 新闻联播
//   19:30 电视剧 第12集        (the sub-title after the title)
//
// Days and times are the viewer's local ones (the TZ of the run).

// Unpacks the guide open as FD (read from its current position; PATH names it in messages) into
// the folder open as DESTINATION. The document is read as a stream in constant memory; the
// programmes of a channel may come anywhere in it, so they are sorted in bounded memory,
// spilling sorted runs to an unnamed file in DESTINATION when a guide is large. No entity is
// ever expanded and nothing outside the document is read: no DTD, no external entity, no network.
//
// Problems are said on standard error, naming what they concern. A channel may be declared
// anywhere or nowhere: its file is named once the whole guide is read. A programme with a start
// time that is not an XMLTV time, or without a channel, is skipped, and the skipped are counted.
// A document that is malformed or cut short (no closing </tv>, gzip data without its trailer or
// with bytes after it) writes no channel file at all. A channel without programmes gets no file.
// Ids, names and titles are kept to 1,000 bytes each. Each channel counts as an entry, every byte
// written and every byte of the guide read (inflated) toward LIMITS; reaching a limit writes no
// channel file at all. Beside the files, kGuideChannelsFile lists them in the guide's order with
// the guide's names. The result is Done when channel files and their list were written; Failed
// when the guide gave none (not a guide, malformed, cut short, no programme that can be read) or
// a file could not be written; LimitReached at a limit.
//
// Only the channels CHOICE chooses get files and details; the programmes of the others are passed
// over as they are read, and a guide that has none of the chosen channels' programmes fails.
//
// SORTMEMORY bounds the bytes of programmes held in memory before a sorted run is spilled.
inline constexpr qsizetype kGuideSortMemory = 8 * 1024 * 1024;
ExtractResult ExtractXmltvGuide(const QByteArray& path, int fd, int destination,
                                const RunLimits& limits, RunUsage& usage,
                                qsizetype sortMemory = kGuideSortMemory,
                                const ChannelChoice& choice = {});

// One of several guides unpacked together.
struct GuideToMerge {
    QByteArray path; // names it in messages
    int fd;
    GuideWithin within;
    TimeCorrection correction;
    // Recorded in the details of each channel it gives programmes to; "" records nothing.
    QByteArray address;
};

// Unpacks GUIDES, read in their order, as ExtractXmltvGuide unpacks one guide, into one set of
// channel files (GuideReader says which channels are one; guide_merge.h which programmes stay).
// A guide that fails or reaches a limit fails them all: no channel file is written.
ExtractResult ExtractXmltvGuides(const QList<GuideToMerge>& guides, int destination,
                                 const RunLimits& limits, RunUsage& usage,
                                 qsizetype sortMemory = kGuideSortMemory,
                                 const ChannelChoice& choice = {});

// Where a guide lies in the file open as FD, SIZE bytes long: the whole file when it is an XML
// document (LooksLikeXmlDocument), the one guide it holds when it is such a zip (GuideInZip);
// nothing for any other file.
std::optional<GuideWithin> FindGuide(int fd, quint64 size);

// Unpacks the guide at PATH, open as FD (lying WITHIN it), with the other guides SOURCES names
// (the first of them stands for this one), as ExtractXmltvGuides does. The other guides' files
// are opened here; one that is not a regular file or holds no guide fails the run.
ExtractResult ExtractGuideWithSources(const QByteArray& path, int fd, const GuideWithin& within,
                                      const QList<MergedSource>& sources, int destination,
                                      const RunLimits& limits, RunUsage& usage,
                                      const ChannelChoice& choice = {});

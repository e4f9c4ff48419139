#pragma once

#include "store/channel_file.h"
#include "store/schedule.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class LineDecoder;

// One listed channel as the search reads it.
struct SearchChannel {
    QString name;          // the display name
    QString path;          // the file's path as listed
    QByteArray nativePath; // its bytes on disk when they are not the path's UTF-8, else empty
};

// A line that holds the searched text.
struct SearchHit {
    qsizetype channel = 0; // index into the indexed channels
    qsizetype line = 0;    // the line of the channel's file
    bool hasTime = false;  // the line is a programme line
    bool onNow = false;
    ScheduleMinute start = 0;
    QString text;            // the line
    QString descriptionPart; // for a hit in the programme's description: the part around it
};

// What a result shows of HIT: the programme's title behind its time (the whole line for a line
// without a time), and for a hit in the description, the part of it that holds the text.
QString SearchHitTitle(const SearchHit& hit);

struct SearchResult {
    QList<SearchHit> hits; // the best ones, in order
    qsizetype total = 0;   // how many lines hold the text
    bool complete = false; // every channel was searched
};

// A search's limit that keeps every hit.
inline constexpr qsizetype kAllSearchHits = std::numeric_limits<qsizetype>::max();

// What a running search is told and asked between two channels.
struct SearchFeedback {
    std::function<bool()> cancelled;                  // the search stops once this is true
    std::function<void(const SearchResult&)> partial; // the best hits found so far
    int partialIntervalMs = 50;   // the first hits are told at once, later ones at this pace
    qsizetype partialLimit = 300; // the most hits told before the search ends
};

// The most schedule text the search keeps between two searches. Beyond it, channels are
// read again at each search.
inline constexpr qint64 kSearchCacheBytes = 192LL * 1024 * 1024;

// Searches the text of every listed channel's file. A search reads the files not kept (a file
// that can't hold the text is passed over), searching the text in the file's own encoding and
// decoding only the lines that may hold it; fillCache keeps them, up to CACHEBYTES, so that
// later searches search memory. One thread at a time may use it.
class ProgrammeSearchIndex {
public:
    ProgrammeSearchIndex(QList<SearchChannel> channels, QDate today,
                         qint64 cacheBytes = kSearchCacheBytes);
    ~ProgrammeSearchIndex();

    // The lines that hold TEXT, compared case-insensitively: the programmes on at NOW first,
    // then those still to come in time order, then the earlier ones in time order, then lines
    // without a time; ties in channel and line order. After them, in the same order, the
    // programmes whose description in the guide's details holds TEXT and whose line does not.
    // A programme ends at the stop the details give, where they give one. At most LIMIT hits are
    // returned. A file that can't be read is searched as empty. FEEDBACK hears of the first hits
    // before the search ends and can stop it (the result is then not complete).
    SearchResult find(QStringView text, ScheduleMinute now, qsizetype limit,
                      const SearchFeedback& feedback = {});

    // Reads the channels not yet kept, while there is room and until CANCELLED is true.
    void fillCache(const std::function<bool()>& cancelled);

    QDate today() const { return today_; }
    qsizetype channelCount() const { return channels_.size(); }
    const SearchChannel& channel(qsizetype i) const { return channels_[i]; }

private:
    struct IndexedChannel;
    class Needle;
    std::shared_ptr<const IndexedChannel> indexed(qsizetype c, const Needle* needle,
                                                  LineDecoder& decoder);
    void keep(qsizetype c, const std::shared_ptr<const IndexedChannel>& channel);
    QList<SearchHit> searchChannel(qsizetype c, const Needle& needle, ScheduleMinute now,
                                   LineDecoder& decoder);
    void findDetailStores();
    QList<SearchHit> descriptionHits(const Needle& needle, QStringView text, ScheduleMinute now,
                                     const QList<SearchHit>& lineHits, LineDecoder& decoder,
                                     const std::function<bool()>& cancelled);
    std::vector<QList<SearchHit>> searchChannels(qsizetype first, qsizetype last,
                                                 const Needle& needle, ScheduleMinute now,
                                                 LineDecoder& decoder);

    QDate today_;
    QList<SearchChannel> channels_;
    QList<std::shared_ptr<const IndexedChannel>> kept_;
    qint64 keptBytes_ = 0;
    qint64 cacheBytes_;
    // The folders (ending in '/') whose guide details describe listed channels, and for each
    // listed channel whether it is in one; found at the first search.
    QStringList detailFolders_;
    std::vector<bool> hasDetails_;
    bool detailStoresFound_ = false;
};

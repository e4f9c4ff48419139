#pragma once

#include "store/schedule.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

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
};

struct SearchResult {
    QList<SearchHit> hits; // the best ones, in order
    qsizetype total = 0;   // how many lines hold the text
};

// The text of every listed channel's file, held once so that each key press searches memory,
// never the disk. Built off the user-interface thread (it reads every file); immutable after.
class ProgrammeSearchIndex {
public:
    // Reads the CHANNELS' files and learns their programmes as of TODAY. A file that can't be
    // read is searched as empty.
    static ProgrammeSearchIndex Build(const QList<SearchChannel>& channels, QDate today);

    // The lines that hold TEXT, compared case-insensitively: the programmes on at NOW first,
    // then those still to come in time order, then the earlier ones in time order, then lines
    // without a time; ties in channel and line order. At most LIMIT hits are returned.
    SearchResult find(QStringView text, ScheduleMinute now, qsizetype limit) const;

    QDate today() const { return today_; }
    qsizetype channelCount() const { return channels_.size(); }
    const SearchChannel& channel(qsizetype i) const { return channels_[i].source; }
    QString lineText(const SearchHit& hit) const;

private:
    struct IndexedChannel {
        SearchChannel source;
        QString text;                  // the lines joined by '\n'
        QString folded;                // the text case-folded (shares TEXT when equal)
        QList<qsizetype> lineStarts;   // where each line starts in TEXT
        QList<qsizetype> foldedStarts; // the same in FOLDED, when it differs in length
        QList<Programme> programmes;   // in line order
    };
    void searchChannel(qsizetype c, QStringView folded, ScheduleMinute now,
                       QList<SearchHit>& hits) const;

    QDate today_;
    QList<IndexedChannel> channels_;
};

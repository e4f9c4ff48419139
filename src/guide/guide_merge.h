#pragma once

#include "guide/programme_sorter.h"

#include <QByteArray>
#include <functional>
#include <vector>

// Where several guides give programmes for one channel, the first guide that has the channel's
// programmes for a time wins: a programme of a later guide stays only where it fills a gap the
// earlier ones leave, and one that overlaps theirs (a duplicate above all) is dropped.

// A programme of one channel from one of the merged guides.
struct MergedProgramme {
    qint64 start;
    qint64 stop; // as its guide gives it, kNoStop where it gives none
    quint32 source;
};

// The longest a programme is taken to run where its guide gives no stop: until the next start
// in the same guide, but no further.
inline constexpr qint64 kLongestGuessedProgramme = 4 * 3600;

// For each of PROGRAMMES (one channel's, in order of start, the guides in their order where
// the starts are equal), whether it stays. A programme runs from its start to its stop, else to
// the next later start of its own guide, at most kLongestGuessedProgramme; one that shares a
// moment with a programme kept of an earlier guide is dropped. The programmes of one guide never
// drop one another.
std::vector<bool> KeptProgrammes(const std::vector<MergedProgramme>& programmes);

// Takes the sorted lines of all channels, holds each channel's until the next channel begins,
// and hands on those KeptProgrammes keeps, in their order, to WRITE, and the others to DROP.
class GuideMerge {
public:
    using Write = std::function<bool(const SortedLine&)>;
    using Drop = std::function<void(const SortedLine&)>;
    GuideMerge(Write write, Drop drop) : write_(std::move(write)), drop_(std::move(drop)) {}

    // False where WRITE said to stop.
    bool add(const SortedLine& line);
    // Hands on the last channel's lines.
    bool finish();

private:
    Write write_;
    Drop drop_;
    quint32 channel_ = 0;
    std::vector<MergedProgramme> programmes_;
    std::vector<qsizetype> textEnds_; // in texts_, where each line's text ends
    QByteArray texts_;
};

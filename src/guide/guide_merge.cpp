/*
 * Decides, one channel at a time, which programmes of several guides survive. GuideMerge buffers a
 * channel's sorted lines, packing their texts into one byte array with an end offset per line.
 * When the channel changes or finish() is called, KeptProgrammes uses endsOf to give each
 * programme an end, then keeps those whose span misses everything kept from earlier guides. Kept
 * lines go to the write callback and the others to the drop callback, in the order they came.
 */
#include "guide/guide_merge.h"

#include <algorithm>
#include <utility>

namespace {

struct Span {
    qint64 from;
    qint64 until;
};

// Each programme's end, as KeptProgrammes reads it.
std::vector<qint64> endsOf(const std::vector<MergedProgramme>& programmes) {
    std::vector<qint64> ends(programmes.size());
    // Walking back, the start of each guide's next programme later than those in hand.
    std::vector<qint64> nextStart;
    // Starts are taken in groups of equal value, and nextStart is updated only after a whole
    // group. That way programmes of one guide that start together never take each other's start as
    // their end, which would give them zero length.
    for (qsizetype last = qsizetype(programmes.size()) - 1; last >= 0;) {
        qsizetype first = last;
        while (first > 0 && programmes[first - 1].start == programmes[last].start)
            --first;
        for (qsizetype i = first; i <= last; ++i) {
            const MergedProgramme& programme = programmes[i];
            if (programme.stop != kNoStop && programme.stop > programme.start) {
                ends[i] = programme.stop;
                continue;
            }
            // With guide 0 starting at 100 and 200 and giving no stops, 200 gets 200 + 14400 and
            // then 100 gets min(200, 14500) = 200.
            const qint64 longest = programme.start + kLongestGuessedProgramme;
            ends[i] = programme.source < nextStart.size() && nextStart[programme.source] != kNoStop
                          ? std::min(nextStart[programme.source], longest)
                          : longest;
        }
        for (qsizetype i = first; i <= last; ++i) {
            const quint32 source = programmes[i].source;
            if (source >= nextStart.size())
                nextStart.resize(source + 1, kNoStop);
            nextStart[source] = programmes[i].start;
        }
        last = first - 1;
    }
    return ends;
}

// Whether [FROM, UNTIL) shares a moment with one of COVERED (in order, none overlapping).
bool overlaps(const std::vector<Span>& covered, qint64 from, qint64 until) {
    // The spans are ordered and disjoint, so their ends rise too, and this finds the first span
    // ending after FROM. Spans are half-open, so one that ends exactly at FROM does not count.
    const auto after =
        std::upper_bound(covered.cbegin(), covered.cend(), from,
                         [](qint64 at, const Span& span) { return at < span.until; });
    return after != covered.cend() && after->from < until;
}

// COVERED with SPANS added, in order and joined where they overlap or touch.
void cover(std::vector<Span>& covered, std::vector<Span>& spans) {
    covered.insert(covered.end(), spans.begin(), spans.end());
    std::sort(covered.begin(), covered.end(),
              [](const Span& a, const Span& b) { return a.from < b.from; });
    std::vector<Span> joined;
    for (const Span& span : covered) {
        // Using <= joins touching spans too: [0,10) and [10,20) become [0,20).
        if (!joined.empty() && span.from <= joined.back().until)
            joined.back().until = std::max(joined.back().until, span.until);
        else
            joined.push_back(span);
    }
    covered = std::move(joined);
    spans.clear();
}

} // namespace

std::vector<bool> KeptProgrammes(const std::vector<MergedProgramme>& programmes) {
    std::vector<bool> kept(programmes.size(), false);
    const std::vector<qint64> ends = endsOf(programmes);
    quint32 lastSource = 0;
    for (const MergedProgramme& programme : programmes)
        lastSource = std::max(lastSource, programme.source);
    std::vector<Span> covered, coveredNow;
    // Covered grows only after a whole guide has been scanned, which is why the programmes of one
    // guide never drop one another.
    for (quint32 source = 0; source <= lastSource; ++source) {
        for (size_t i = 0; i < programmes.size(); ++i) {
            if (programmes[i].source != source || overlaps(covered, programmes[i].start, ends[i]))
                continue;
            kept[i] = true;
            coveredNow.push_back({programmes[i].start, ends[i]});
        }
        cover(covered, coveredNow);
    }
    return kept;
}

bool GuideMerge::add(const SortedLine& line) {
    // channel_ starts at 0, and finish() on an empty buffer returns true. The line that opens a
    // new channel is not taken when writing the previous channel stopped.
    if (line.channel != channel_ && !finish())
        return false;
    channel_ = line.channel;
    programmes_.push_back({line.start, line.stop, line.source});
    texts_.append(line.text);
    textEnds_.push_back(texts_.size());
    return true;
}

bool GuideMerge::finish() {
    const std::vector<bool> kept = KeptProgrammes(programmes_);
    bool going = true;
    for (size_t i = 0; i < programmes_.size(); ++i) {
        // The view points into texts_, which is emptied below, so it lasts only through the
        // callback.
        const qsizetype from = i == 0 ? 0 : textEnds_[i - 1];
        const SortedLine line{channel_, programmes_[i].start,
                              QByteArrayView(texts_.constData() + from, textEnds_[i] - from),
                              programmes_[i].source, programmes_[i].stop};
        // Once write_ has said stop, kept lines are neither written nor dropped, while lines that
        // are left out still go to drop_.
        if (!kept[i])
            drop_(line);
        else if (going)
            going = write_(line);
    }
    programmes_.clear();
    textEnds_.clear();
    texts_.truncate(0);
    return going;
}

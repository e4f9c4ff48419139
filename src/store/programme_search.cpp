#include "store/programme_search.h"

#include "store/channel_file.h"

#include <QStringMatcher>
#include <algorithm>
#include <tuple>

namespace {

QList<qsizetype> lineStartsOf(const QString& text) {
    QList<qsizetype> starts{0};
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1))
        starts.append(i + 1);
    return starts;
}

// Where a hit stands in the result order: on now, to come, earlier, without a time.
int hitGroup(const SearchHit& hit, ScheduleMinute now) {
    if (!hit.hasTime)
        return 3;
    if (hit.onNow)
        return 0;
    return hit.start > now ? 1 : 2;
}

} // namespace

ProgrammeSearchIndex ProgrammeSearchIndex::Build(const QList<SearchChannel>& channels,
                                                 QDate today) {
    ProgrammeSearchIndex index;
    index.today_ = today;
    index.channels_.reserve(channels.size());
    for (const SearchChannel& source : channels) {
        IndexedChannel channel{source, {}, {}, {}, {}, {}};
        QStringList lines;
        try {
            lines = ReadChannelFile(source.path, source.nativePath);
        } catch (...) {
            // Gone or unreadable since the scan: nothing of it can be found.
        }
        channel.programmes = ParseSchedule(lines, today);
        channel.text = lines.join(u'\n');
        channel.lineStarts = lineStartsOf(channel.text);
        channel.folded = channel.text.toCaseFolded();
        if (channel.folded == channel.text)
            channel.folded = channel.text;
        else if (channel.folded.size() != channel.text.size())
            channel.foldedStarts = lineStartsOf(channel.folded);
        index.channels_.append(std::move(channel));
    }
    return index;
}

void ProgrammeSearchIndex::searchChannel(qsizetype c, QStringView folded, ScheduleMinute now,
                                         QList<SearchHit>& hits) const {
    const IndexedChannel& channel = channels_[c];
    const QList<qsizetype>& starts =
        channel.foldedStarts.isEmpty() ? channel.lineStarts : channel.foldedStarts;
    const QStringMatcher matcher(folded, Qt::CaseSensitive);
    qsizetype from = 0;
    qsizetype pos;
    while ((pos = matcher.indexIn(channel.folded, from)) >= 0) {
        const qsizetype line =
            std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin() - 1;
        SearchHit hit{c, line, false, false, 0};
        const auto programme =
            std::lower_bound(channel.programmes.begin(), channel.programmes.end(), line,
                             [](const Programme& p, qsizetype l) { return p.line < l; });
        if (programme != channel.programmes.end() && programme->line == line) {
            hit.hasTime = true;
            hit.onNow = programme->isOnAt(now);
            hit.start = programme->start;
        }
        hits.append(hit);
        // One hit per line: go on behind it.
        if (line + 1 >= starts.size())
            break;
        from = starts[line + 1];
    }
}

SearchResult ProgrammeSearchIndex::find(QStringView text, ScheduleMinute now,
                                        qsizetype limit) const {
    SearchResult result;
    const QString folded = text.toString().toCaseFolded();
    if (folded.isEmpty())
        return result;
    for (qsizetype c = 0; c < channels_.size(); ++c)
        searchChannel(c, folded, now, result.hits);
    result.total = result.hits.size();

    const auto key = [now](const SearchHit& hit) {
        const int group = hitGroup(hit, now);
        // On now and without a time: channel order; otherwise by when they start.
        const ScheduleMinute when = (group == 1 || group == 2) ? hit.start : 0;
        return std::make_tuple(group, when, hit.channel, hit.line);
    };
    const auto before = [&key](const SearchHit& a, const SearchHit& b) { return key(a) < key(b); };
    const qsizetype shown = std::min(limit, result.hits.size());
    std::partial_sort(result.hits.begin(), result.hits.begin() + shown, result.hits.end(), before);
    result.hits.resize(shown);
    return result;
}

QString ProgrammeSearchIndex::lineText(const SearchHit& hit) const {
    const IndexedChannel& channel = channels_[hit.channel];
    const qsizetype start = channel.lineStarts[hit.line];
    const qsizetype end = hit.line + 1 < channel.lineStarts.size()
                              ? channel.lineStarts[hit.line + 1] - 1
                              : channel.text.size();
    return channel.text.sliced(start, end - start);
}

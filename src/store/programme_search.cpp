#include "store/programme_search.h"

#include <QByteArrayMatcher>
#include <QElapsedTimer>
#include <QStringEncoder>
#include <algorithm>
#include <tuple>

namespace {

// Where a hit stands in the result order: on now, to come, earlier, without a time.
int hitGroup(const SearchHit& hit, ScheduleMinute now) {
    if (!hit.hasTime)
        return 3;
    if (hit.onNow)
        return 0;
    return hit.start > now ? 1 : 2;
}

// The best LIMIT of HITS in result order.
SearchResult ranked(QList<SearchHit> hits, ScheduleMinute now, qsizetype limit, bool complete) {
    const auto key = [now](const SearchHit& hit) {
        const int group = hitGroup(hit, now);
        // On now and without a time: channel order; otherwise by when they start.
        const ScheduleMinute when = (group == 1 || group == 2) ? hit.start : 0;
        return std::make_tuple(group, when, hit.channel, hit.line);
    };
    const auto before = [&key](const SearchHit& a, const SearchHit& b) { return key(a) < key(b); };
    SearchResult result;
    result.total = hits.size();
    result.complete = complete;
    const qsizetype shown = std::min(limit, hits.size());
    std::partial_sort(hits.begin(), hits.begin() + shown, hits.end(), before);
    hits.resize(shown);
    result.hits = std::move(hits);
    return result;
}

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// A character that stands for itself in a case-insensitive search and has one byte form in
// UTF-8 and in GB18030: ASCII other than letters, and the common CJK ideographs.
bool isCaselessAndPlain(char16_t c) {
    return (c < 0x80 && !isAsciiLetter(c)) || (c >= 0x4E00 && c <= 0x9FA5);
}

// Whether BYTES hold LOWER (ASCII, lower case) in any mix of ASCII cases.
bool containsAsciiCaseless(QByteArrayView bytes, QByteArrayView lower) {
    const char first = lower.front();
    const char firstUpper = (first >= 'a' && first <= 'z') ? char(first - 32) : first;
    const qsizetype last = bytes.size() - lower.size();
    for (qsizetype i = 0; i <= last; ++i) {
        if (bytes[i] != first && bytes[i] != firstUpper)
            continue;
        qsizetype k = 1;
        while (k < lower.size()) {
            char b = bytes[i + k];
            if (b >= 'A' && b <= 'Z')
                b = char(b + 32);
            if (b != lower[k])
                break;
            ++k;
        }
        if (k == lower.size())
            return true;
    }
    return false;
}

} // namespace

// A channel's text as searched: its lines, and the text case-folded (sharing the text when
// folding changes nothing). Folding maps each character to one, so positions in both agree.
struct ProgrammeSearchIndex::IndexedChannel {
    ChannelLines lines;
    QString folded;
    QList<Programme> programmes; // in line order

    qint64 bytes() const {
        const qint64 foldedCopy = folded.isSharedWith(lines.text) ? 0 : folded.size();
        return (lines.text.size() + foldedCopy) * qint64(sizeof(QChar)) +
               lines.starts.size() * qint64(sizeof(qsizetype)) +
               programmes.size() * qint64(sizeof(Programme));
    }
};

// The searched text case-folded, with what finds it in a channel's text and in its file's bytes.
class ProgrammeSearchIndex::Needle {
public:
    explicit Needle(QStringView text) : folded_(text.toString().toCaseFolded()) {
        if (folded_.isEmpty())
            return;
        // Other characters fold to 'k' and 's' (the Kelvin sign, the long s): a needle with them
        // is no plain ASCII search.
        const bool ascii = std::all_of(folded_.begin(), folded_.end(), [](QChar c) {
            return c.unicode() < 0x80 && c != u'k' && c != u's';
        });
        if (ascii) {
            asciiLower_ = folded_.toLatin1();
            return;
        }
        // Else the longest run of characters that only their own bytes stand for.
        qsizetype best = 0, bestLength = 0;
        for (qsizetype i = 0; i < folded_.size();) {
            qsizetype end = i;
            while (end < folded_.size() && isCaselessAndPlain(folded_[end].unicode()))
                ++end;
            if (end - i > bestLength) {
                best = i;
                bestLength = end - i;
            }
            i = end + 1;
        }
        if (bestLength == 0)
            return;
        const QStringView run = QStringView(folded_).sliced(best, bestLength);
        QStringEncoder gb18030("GB18030");
        probes_ = {run.toUtf8(), gb18030.encode(run)};
    }

    bool isEmpty() const { return folded_.isEmpty(); }

    // False only when BYTES, decoded either way, can't hold the text.
    bool mayBeIn(QByteArrayView bytes) const {
        if (!asciiLower_.isEmpty())
            return containsAsciiCaseless(bytes, asciiLower_);
        if (probes_.isEmpty())
            return true;
        return std::any_of(probes_.begin(), probes_.end(),
                           [bytes](const QByteArray& probe) { return bytes.contains(probe); });
    }

    // Where the text stands in the folded TEXT from FROM on, or -1. The first character is
    // looked for with the vectorised character search, the rest compared where it stands.
    qsizetype indexIn(QStringView folded, qsizetype from) const {
        const QChar first = folded_.front();
        const QStringView rest = QStringView(folded_).sliced(1);
        const qsizetype lastStart = folded.size() - folded_.size();
        for (qsizetype at = folded.indexOf(first, from); at >= 0 && at <= lastStart;
             at = folded.indexOf(first, at + 1)) {
            if (folded.sliced(at + 1, rest.size()) == rest)
                return at;
        }
        return -1;
    }

private:
    QString folded_;
    QByteArray asciiLower_;
    QList<QByteArray> probes_;
};

ProgrammeSearchIndex::ProgrammeSearchIndex(QList<SearchChannel> channels, QDate today,
                                           qint64 cacheBytes)
    : today_(today), channels_(std::move(channels)), kept_(channels_.size()),
      cacheBytes_(cacheBytes) {}

ProgrammeSearchIndex::~ProgrammeSearchIndex() = default;

std::shared_ptr<const ProgrammeSearchIndex::IndexedChannel>
ProgrammeSearchIndex::indexed(qsizetype c, const Needle* needle) {
    if (kept_[c])
        return kept_[c];
    auto channel = std::make_shared<IndexedChannel>();
    try {
        const ChannelFileBytes file =
            ReadChannelFileBytes(channels_[c].path, channels_[c].nativePath);
        // A cut file ends with a note that its bytes don't hold.
        if (needle && !file.cut && !needle->mayBeIn(file.bytes))
            return nullptr;
        channel->lines = ChannelFileLines(file);
    } catch (...) {
        // Gone or unreadable since the scan: nothing of it can be found.
    }
    channel->programmes = ParseSchedule(channel->lines.views(), today_);
    channel->folded = channel->lines.text.toCaseFolded();
    if (channel->folded == channel->lines.text)
        channel->folded = channel->lines.text;
    keep(c, channel);
    return channel;
}

void ProgrammeSearchIndex::keep(qsizetype c, const std::shared_ptr<const IndexedChannel>& channel) {
    const qint64 size = channel->bytes();
    if (keptBytes_ + size > cacheBytes_)
        return;
    kept_[c] = channel;
    keptBytes_ += size;
}

void ProgrammeSearchIndex::fillCache(const std::function<bool()>& cancelled) {
    for (qsizetype c = 0; c < channels_.size() && keptBytes_ < cacheBytes_; ++c) {
        if (cancelled())
            return;
        indexed(c, nullptr);
    }
}

SearchResult ProgrammeSearchIndex::find(QStringView text, ScheduleMinute now, qsizetype limit,
                                        const SearchFeedback& feedback) {
    const Needle needle(text);
    if (needle.isEmpty())
        return ranked({}, now, limit, true);
    QList<SearchHit> hits;
    QElapsedTimer sinceTold;
    bool told = false;
    for (qsizetype c = 0; c < channels_.size(); ++c) {
        if (feedback.cancelled && feedback.cancelled())
            return ranked(std::move(hits), now, limit, false);
        const std::shared_ptr<const IndexedChannel> channel = indexed(c, &needle);
        if (!channel)
            continue;
        const qsizetype before = hits.size();
        const QList<qsizetype>& starts = channel->lines.starts;
        for (qsizetype pos = needle.indexIn(channel->folded, 0); pos >= 0;) {
            const qsizetype line =
                std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin() - 1;
            SearchHit hit{c, line, false, false, 0, channel->lines.line(line).toString()};
            const auto programme =
                std::lower_bound(channel->programmes.begin(), channel->programmes.end(), line,
                                 [](const Programme& p, qsizetype l) { return p.line < l; });
            if (programme != channel->programmes.end() && programme->line == line) {
                hit.hasTime = true;
                hit.onNow = programme->isOnAt(now);
                hit.start = programme->start;
            }
            hits.append(std::move(hit));
            // One hit per line: go on behind it.
            if (line + 1 >= starts.size())
                break;
            pos = needle.indexIn(channel->folded, starts[line + 1]);
        }
        if (feedback.partial && hits.size() > before &&
            (!told || sinceTold.elapsed() >= feedback.partialIntervalMs)) {
            feedback.partial(ranked(hits, now, limit, false));
            told = true;
            sinceTold.start();
        }
    }
    return ranked(std::move(hits), now, limit, true);
}

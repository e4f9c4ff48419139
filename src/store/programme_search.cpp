#include "store/programme_search.h"

#include "store/guide_details.h"
#include "store/guide_details_schema.h"
#include "store/schedule_bytes.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <tuple>

namespace {

// Where a hit stands in the result order: on now, to come, earlier, without a time; hits in
// descriptions after all of those, in the same order.
int hitGroup(const SearchHit& hit, ScheduleMinute now) {
    const int described = hit.descriptionPart.isEmpty() ? 0 : 4;
    if (!hit.hasTime)
        return described + 3;
    if (hit.onNow)
        return described;
    return described + (hit.start > now ? 1 : 2);
}

// The best LIMIT of HITS in result order.
SearchResult ranked(QList<SearchHit> hits, ScheduleMinute now, qsizetype limit, bool complete) {
    const auto key = [now](const SearchHit& hit) {
        const int group = hitGroup(hit, now);
        // On now and without a time: channel order; otherwise by when they start.
        const ScheduleMinute when = (group % 4 == 1 || group % 4 == 2) ? hit.start : 0;
        return std::make_tuple(group, when, hit.channel, hit.line);
    };
    const auto before = [&key](const SearchHit& a, const SearchHit& b) { return key(a) < key(b); };
    SearchResult result;
    result.total = hits.size();
    result.complete = complete;
    const qsizetype shown = std::min(limit, hits.size());
    if (shown == hits.size())
        std::sort(hits.begin(), hits.end(), before);
    else
        std::partial_sort(hits.begin(), hits.begin() + shown, hits.end(), before);
    hits.resize(shown);
    result.hits = std::move(hits);
    return result;
}

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// A character that only it folds to, and that has one byte form in each encoding: ASCII (its
// letters then compared in either case) and the caseless CJK characters, kana and full-width
// signs.
bool hasOneByteForm(char16_t c) {
    return c < 0x80 || (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF01 && c <= 0xFF20) ||
           (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65);
}

// Bytes to find in a file's text, ASCII letters in either case: the byte form of a folded text
// (ASCII in lower case). A GB18030 character's second byte can look like an ASCII letter, so
// only the bytes of ASCII letters are compared in either case.
class BytePattern {
public:
    BytePattern() = default;
    BytePattern(QStringView folded, Encoding encoding) {
        for (const QChar c : folded) {
            const QByteArray form = Encoded(QStringView(&c, 1), encoding);
            bytes_ += form;
            eitherCase_ += QByteArray(form.size(), isAsciiLetter(c.unicode()) ? 1 : 0);
        }
        // memchr looks for a byte that only itself matches, when there is one.
        anchor_ = eitherCase_.indexOf(char(0));
    }

    bool isEmpty() const { return bytes_.isEmpty(); }

    // Where the bytes stand in TEXT from FROM on, or -1.
    qsizetype indexIn(QByteArrayView text, qsizetype from) const {
        const qsizetype last = text.size() - bytes_.size();
        if (anchor_ >= 0) {
            for (qsizetype at = from; at <= last;) {
                const auto* found = static_cast<const char*>(
                    std::memchr(text.data() + at + anchor_, bytes_[anchor_], last - at + 1));
                if (!found)
                    return -1;
                const qsizetype start = found - text.data() - anchor_;
                if (matchesAt(text, start))
                    return start;
                at = start + 1;
            }
            return -1;
        }
        // Every byte is a letter: its first byte in either case leads.
        const char lower = bytes_.front();
        const char upper = char(lower - 32);
        const auto next = [&](char c, qsizetype at) -> qsizetype {
            if (at > last)
                return -1;
            const void* found = std::memchr(text.data() + at, c, last - at + 1);
            return found ? static_cast<const char*>(found) - text.data() : -1;
        };
        qsizetype nextLower = next(lower, from), nextUpper = next(upper, from);
        while (nextLower >= 0 || nextUpper >= 0) {
            const bool lowerFirst = nextUpper < 0 || (nextLower >= 0 && nextLower < nextUpper);
            const qsizetype start = lowerFirst ? nextLower : nextUpper;
            if (matchesAt(text, start))
                return start;
            if (lowerFirst)
                nextLower = next(lower, start + 1);
            else
                nextUpper = next(upper, start + 1);
        }
        return -1;
    }

private:
    bool matchesAt(QByteArrayView text, qsizetype start) const {
        for (qsizetype k = 0; k < bytes_.size(); ++k) {
            char b = text[start + k];
            if (eitherCase_[k] && b >= 'A' && b <= 'Z')
                b = char(b + 32);
            if (b != bytes_[k])
                return false;
        }
        return true;
    }

    QByteArray bytes_;      // ASCII letters in lower case
    QByteArray eitherCase_; // 1 for the bytes of ASCII letters
    qsizetype anchor_ = -1;
};

} // namespace

QString SearchHitTitle(const SearchHit& hit) {
    const QString title = hit.hasTime ? ProgrammeTitle(hit.text) : hit.text.trimmed();
    if (hit.descriptionPart.isEmpty())
        return title;
    return QStringLiteral("%1（简介：%2）").arg(title, hit.descriptionPart);
}

// A channel's file as searched: its bytes as read, where its text and lines stand in them, and
// its programmes. Lines are decoded when a search needs them.
struct ProgrammeSearchIndex::IndexedChannel {
    ChannelFileBytes file;
    qsizetype textStart = 0;
    qsizetype textSize = 0;
    bool utf8 = false;
    std::vector<ByteLine> lines; // the note of a cut file follows them
    QList<Programme> programmes; // in line order
    UndatedNight night;

    ChannelTextBytes text() const {
        return {QByteArrayView(file.bytes).sliced(textStart, textSize), utf8};
    }

    qint64 bytes() const {
        return file.bytes.size() + qint64(lines.size() * sizeof(ByteLine)) +
               programmes.size() * qint64(sizeof(Programme));
    }
};

// The searched text case-folded, with the bytes that stand in every line holding it.
class ProgrammeSearchIndex::Needle {
public:
    explicit Needle(QStringView text) : folded_(text.toString().toCaseFolded()) {
        // A text across lines is looked for in the decoded text.
        if (folded_.isEmpty() || folded_.contains(u'\n') || folded_.contains(u'\r'))
            return;
        // The longest run of characters that only their own bytes stand for.
        qsizetype best = 0, bestLength = 0;
        for (qsizetype i = 0; i < folded_.size();) {
            qsizetype end = i;
            while (end < folded_.size() && hasOneByteForm(folded_[end].unicode()))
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
        for (const Encoding encoding : {Utf8, Gb18030}) {
            patterns_[encoding] = BytePattern(run, encoding);
            // Two characters other than ASCII fold to ASCII letters: the Kelvin sign and the
            // long s. A file that holds one is decoded to be searched.
            if (run.contains(u'k'))
                foldingToAscii_[encoding].append(Encoded(u"\u212A", encoding));
            if (run.contains(u's'))
                foldingToAscii_[encoding].append(Encoded(u"\u017F", encoding));
        }
    }

    bool isEmpty() const { return folded_.isEmpty(); }

    // The bytes that stand in every line of TEXT that holds the text, or null when its lines
    // have to be decoded to tell.
    const BytePattern* patternFor(const ChannelTextBytes& text) const {
        const Encoding encoding = EncodingOf(text);
        if (patterns_[encoding].isEmpty())
            return nullptr;
        for (const QByteArray& form : foldingToAscii_[encoding])
            if (text.bytes.contains(form))
                return nullptr;
        return &patterns_[encoding];
    }

    bool isIn(const QString& line) const { return indexIn(line.toCaseFolded(), 0) >= 0; }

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
    BytePattern patterns_[2];
    QList<QByteArray> foldingToAscii_[2];
};

namespace {

// The thread that searches each batch beside the searching thread, or null on a single
// processor. One for all indexes, so that the memory it takes is taken again by the next index.
QThreadPool* helpingThread() {
    if (QThread::idealThreadCount() < 2)
        return nullptr;
    static QThreadPool* const helping = [] {
        static QThreadPool pool;
        pool.setMaxThreadCount(1);
        return &pool;
    }();
    return helping;
}

// The part of DESCRIPTION around the LENGTH characters at AT, on one line, cut short with "…".
QString DescriptionPart(const QString& description, qsizetype at, qsizetype length) {
    constexpr qsizetype before = 10, after = 20;
    const qsizetype from = std::max<qsizetype>(0, at - before);
    const qsizetype to = std::min(description.size(), at + length + after);
    QString part = description.mid(from, to - from).simplified();
    if (from > 0)
        part.prepend(u'…');
    if (to < description.size())
        part.append(u'…');
    return part;
}

// A hit on line LINE of channel C, TEXT, dated by the channel's PROGRAMMES moved by SHIFT.
SearchHit hitOn(qsizetype c, qsizetype line, QString text, const QList<Programme>& programmes,
                ScheduleMinute now, ScheduleMinute shift) {
    SearchHit hit{c, line, false, false, 0, std::move(text), {}};
    const auto programme =
        std::lower_bound(programmes.begin(), programmes.end(), line,
                         [](const Programme& p, qsizetype l) { return p.line < l; });
    if (programme != programmes.end() && programme->line == line) {
        hit.hasTime = true;
        hit.onNow = programme->isOnAt(now - shift);
        hit.start = programme->start + shift;
    }
    return hit;
}

} // namespace

ProgrammeSearchIndex::ProgrammeSearchIndex(QList<SearchChannel> channels, QDate today,
                                           qint64 cacheBytes)
    : today_(today), channels_(std::move(channels)), kept_(channels_.size()),
      cacheBytes_(cacheBytes) {}

ProgrammeSearchIndex::~ProgrammeSearchIndex() = default;

std::shared_ptr<const ProgrammeSearchIndex::IndexedChannel>
ProgrammeSearchIndex::indexed(qsizetype c, const Needle* needle, LineDecoder& decoder) {
    // Both search threads come here: only const access, as a non-const one detaches a list
    // still shared with the caller's, and two detaching at once free each other's copy.
    if (const auto& kept = std::as_const(kept_)[c])
        return kept;
    const SearchChannel& listed = std::as_const(channels_)[c];
    auto channel = std::make_shared<IndexedChannel>();
    try {
        channel->file = ReadChannelFileBytes(listed.path, listed.nativePath);
    } catch (...) {
        // Gone or unreadable since the scan: nothing of it can be found.
    }
    const QByteArrayView fileBytes(channel->file.bytes);
    const ChannelTextBytes whole = ChannelTextPart(fileBytes);
    channel->textStart = whole.bytes.isEmpty() ? 0 : whole.bytes.data() - fileBytes.data();
    channel->textSize = whole.bytes.size();
    channel->utf8 = whole.utf8;
    const ChannelTextBytes text = channel->text();
    // A cut file ends with a note that its bytes don't hold.
    if (needle && !channel->file.cut) {
        const BytePattern* pattern = needle->patternFor(text);
        if (pattern && pattern->indexIn(text.bytes, 0) < 0)
            return nullptr;
    }

    ByteSchedule schedule = ReadByteSchedule(channel->file, text, today_, decoder);
    channel->lines = std::move(schedule.lines);
    channel->programmes = std::move(schedule.programmes);
    channel->night = schedule.night;
    if (hasDetails_[size_t(c)])
        if (const std::optional<ChannelDetails> details = ReadChannelDetails(listed.path))
            ApplyStopTimes(channel->programmes, *details, today_);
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
    findDetailStores();
    LineDecoder decoder;
    for (qsizetype c = 0; c < channels_.size() && keptBytes_ < cacheBytes_; ++c) {
        if (cancelled())
            return;
        if (!kept_[c])
            keep(c, indexed(c, nullptr, decoder));
    }
}

QList<SearchHit> ProgrammeSearchIndex::searchChannel(qsizetype c, const Needle& needle,
                                                     ScheduleMinute now, LineDecoder& decoder) {
    QList<SearchHit> hits;
    const std::shared_ptr<const IndexedChannel> channel = indexed(c, &needle, decoder);
    if (!channel)
        return hits;
    // Kept channels are read once and searched at any time: the night rule is applied here.
    const ScheduleMinute shift = channel->night.shiftAt(now);
    const auto found = [&](qsizetype line, QString lineText) {
        hits.append(hitOn(c, line, std::move(lineText), channel->programmes, now, shift));
    };
    const ChannelTextBytes bytes = channel->text();
    if (const BytePattern* pattern = needle.patternFor(bytes)) {
        const std::vector<ByteLine>& lines = channel->lines;
        for (qsizetype pos = pattern->indexIn(bytes.bytes, 0); pos >= 0;) {
            const qsizetype line =
                std::upper_bound(lines.begin(), lines.end(), pos,
                                 [](qsizetype p, const ByteLine& l) { return p < l.start; }) -
                lines.begin() - 1;
            QString lineText = decoder.decode(bytes, lines[line]);
            if (needle.isIn(lineText))
                found(line, std::move(lineText));
            if (size_t(line) + 1 >= lines.size())
                break;
            pos = pattern->indexIn(bytes.bytes, lines[line + 1].start);
        }
        if (channel->file.cut) {
            QString note = ChannelFileCutNote(channel->file.fileSize);
            if (needle.isIn(note))
                found(qsizetype(lines.size()), std::move(note));
        }
        return hits;
    }
    // Every line decoded, and the text searched case-folded. Folding maps each character to
    // one, so positions in both agree.
    const ChannelLines lines = ChannelFileLines(channel->file);
    const QString folded = lines.text.toCaseFolded();
    const QList<qsizetype>& starts = lines.starts;
    for (qsizetype pos = needle.indexIn(folded, 0); pos >= 0;) {
        const qsizetype line =
            std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin() - 1;
        found(line, lines.line(line).toString());
        // One hit per line: go on behind it.
        if (line + 1 >= starts.size())
            break;
        pos = needle.indexIn(folded, starts[line + 1]);
    }
    return hits;
}

std::vector<QList<SearchHit>> ProgrammeSearchIndex::searchChannels(qsizetype first, qsizetype last,
                                                                   const Needle& needle,
                                                                   ScheduleMinute now,
                                                                   LineDecoder& decoder) {
    std::vector<QList<SearchHit>> hits(last - first);
    // Each thread takes the next channel not yet taken: one held up by the window or by another
    // process leaves none of its share waiting.
    std::atomic<qsizetype> next{first};
    const auto searchShare = [&](LineDecoder& using_) {
        for (qsizetype c = next++; c < last; c = next++)
            hits[c - first] = searchChannel(c, needle, now, using_);
    };
    QThreadPool* const helping = helpingThread();
    if (!helping) {
        searchShare(decoder);
        return hits;
    }
    QSemaphore done;
    helping->start([&] {
        LineDecoder own;
        searchShare(own);
        done.release();
    });
    searchShare(decoder);
    done.acquire();
    return hits;
}

SearchResult ProgrammeSearchIndex::find(QStringView text, ScheduleMinute now, qsizetype limit,
                                        const SearchFeedback& feedback) {
    const Needle needle(text);
    if (needle.isEmpty())
        return ranked({}, now, limit, true);
    findDetailStores();
    LineDecoder decoder;
    QList<SearchHit> hits;
    QElapsedTimer sinceTold;
    bool told = false;
    // Channels are searched a batch at a time, on two threads, and their hits taken in order.
    constexpr qsizetype batchSize = 64;
    std::vector<QList<SearchHit>> batch;
    for (qsizetype c = 0; c < channels_.size(); ++c) {
        if (feedback.cancelled && feedback.cancelled())
            return ranked(std::move(hits), now, limit, false);
        if (c % batchSize == 0)
            batch =
                searchChannels(c, std::min(c + batchSize, channels_.size()), needle, now, decoder);
        const QList<SearchHit>& found = batch[c % batchSize];
        hits.append(found);
        if (feedback.partial && !found.isEmpty() &&
            (!told || sinceTold.elapsed() >= feedback.partialIntervalMs)) {
            feedback.partial(ranked(hits, now, std::min(limit, feedback.partialLimit), false));
            told = true;
            sinceTold.start();
        }
    }
    const auto stopped = [&] { return feedback.cancelled && feedback.cancelled(); };
    hits.append(descriptionHits(needle, text, now, hits, decoder, stopped));
    return ranked(std::move(hits), now, limit, !stopped());
}

void ProgrammeSearchIndex::findDetailStores() {
    if (detailStoresFound_)
        return;
    detailStoresFound_ = true;
    hasDetails_.assign(size_t(channels_.size()), false);
    QHash<QString, bool> folderHasStore;
    for (qsizetype c = 0; c < channels_.size(); ++c) {
        const QString& path = std::as_const(channels_)[c].path;
        const QString folder = path.left(path.lastIndexOf(u'/') + 1);
        auto known = folderHasStore.find(folder);
        if (known == folderHasStore.end()) {
            known = folderHasStore.insert(
                folder, QFileInfo(folder + QLatin1String(kGuideDetailsFileName)).isFile());
            if (*known)
                detailFolders_.append(folder);
        }
        hasDetails_[size_t(c)] = *known;
    }
}

QList<SearchHit> ProgrammeSearchIndex::descriptionHits(const Needle& needle, QStringView text,
                                                       ScheduleMinute now,
                                                       const QList<SearchHit>& lineHits,
                                                       LineDecoder& decoder,
                                                       const std::function<bool()>& cancelled) {
    QList<SearchHit> hits;
    if (detailFolders_.isEmpty())
        return hits;
    QHash<QString, qsizetype> byPath;
    for (qsizetype c = 0; c < channels_.size(); ++c)
        if (hasDetails_[size_t(c)])
            byPath.insert(std::as_const(channels_)[c].path, c);
    // A programme whose line holds the text is found once, by its line.
    QSet<std::pair<qsizetype, qsizetype>> found;
    for (const SearchHit& hit : lineHits)
        if (hasDetails_[size_t(hit.channel)])
            found.insert({hit.channel, hit.line});
    for (const QString& folder : std::as_const(detailFolders_)) {
        if (cancelled())
            return hits;
        for (const DescriptionMatch& match : FindInDescriptions(folder, text)) {
            const qsizetype c = byPath.value(folder + match.file, -1);
            const QString folded = match.description.toCaseFolded();
            const qsizetype at = needle.indexIn(folded, 0);
            if (c < 0 || at < 0)
                continue;
            const std::shared_ptr<const IndexedChannel> channel = indexed(c, nullptr, decoder);
            const ScheduleMinute start =
                MinuteOf(QDateTime::fromSecsSinceEpoch(match.start), today_);
            const auto programme =
                std::find_if(channel->programmes.cbegin(), channel->programmes.cend(),
                             [start](const Programme& p) { return p.start == start; });
            if (programme == channel->programmes.cend() || found.contains({c, programme->line}))
                continue;
            found.insert({c, programme->line});
            const ChannelTextBytes bytes = channel->text();
            SearchHit hit = hitOn(c, programme->line,
                                  decoder.decode(bytes, channel->lines[size_t(programme->line)]),
                                  channel->programmes, now, channel->night.shiftAt(now));
            hit.descriptionPart = DescriptionPart(match.description, at, text.size());
            hits.append(std::move(hit));
        }
    }
    return hits;
}

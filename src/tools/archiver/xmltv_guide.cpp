#include "tools/archiver/xmltv_guide.h"

#include "platform/guide_channels.h"
#include "tools/archiver/guide_details_writer.h"
#include "tools/archiver/output_files.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {

constexpr size_t kBlockSize = 64 * 1024;
// Bytes kept of a channel id, a display name, a title or a sub-title: a line of the schedule,
// not a book, and what a channel holds in memory does not grow with the guide.
constexpr qsizetype kLongestText = 1000;
// Bytes kept of a description: a few paragraphs.
constexpr qsizetype kLongestDescription = 16 * 1024;
constexpr qsizetype kLongestFileStem = 200; // bytes, well below the file system's 255
// Problems said one by one; beyond that they are only counted, so a broken guide can't flood.
constexpr int kMostMessages = 100;

QString quoted(QByteArrayView utf8) {
    return u'"' + QString::fromUtf8(utf8) + u'"';
}

// Turns control characters of TEXT into blanks and folds runs of blanks into one, none at either
// end: one programme is one line. In place, as the text only shrinks.
void foldBlanks(QByteArray& text) {
    char* const begin = text.data();
    char* out = begin;
    bool blank = false;
    for (const char c : std::as_const(text)) {
        if (quint8(c) <= 0x20 || c == 0x7f) {
            blank = true;
            continue;
        }
        if (blank && out != begin)
            *out++ = ' ';
        blank = false;
        *out++ = c;
    }
    text.truncate(out - begin);
}

// At most the first LIMIT bytes of TEXT, without splitting a UTF-8 character.
QByteArrayView firstUtf8(QByteArrayView text, qsizetype limit) {
    if (text.size() <= limit)
        return text;
    qsizetype at = limit;
    while (at > 0 && (quint8(text[at]) & 0xC0) == 0x80)
        --at;
    return text.first(at);
}

void cutUtf8(QByteArray& bytes, qsizetype limit) {
    bytes.truncate(firstUtf8(bytes, limit).size());
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number the COUNT digits at TEXT spell.
int digitsValue(const char* text, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// TEXT without the blanks ' ', '\t', '\n', '\v', '\f' and '\r' at either end.
QByteArrayView trimmedAscii(QByteArrayView text) {
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.isEmpty() && blank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && blank(text.back()))
        text.chop(1);
    return text;
}

// Whether the day exists in the Gregorian calendar, from the year 1 on.
bool isDate(int year, int month, int day) {
    static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Days from 1970-01-01 to the Gregorian day, counted through eras of 400 years (146,097 days),
// the year taken to begin in March so that the leap day ends it.
qint64 daysSinceUnixEpoch(int year, int month, int day) {
    const int marchYear = month <= 2 ? year - 1 : year;
    const int era = marchYear / 400; // never below 0: years begin at 1
    const int yearOfEra = marchYear - era * 400;
    const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return qint64(era) * 146097 + dayOfEra - 719468;
}

// The zone names guides carry, as the XMLTV tools read them: each stands for one fixed offset
// (a summer name is its own row). IST is the Irish one, as in the guides of the British Isles.
struct NamedZone {
    std::string_view name;
    int minutes;
};
constexpr NamedZone kNamedZones[] = {
    {"UTC", 0},     {"GMT", 0},    {"Z", 0},      {"UT", 0},     {"BST", 60},   {"IST", 60},
    {"WET", 0},     {"WEST", 60},  {"CET", 60},   {"CEST", 120}, {"MET", 60},   {"MEST", 120},
    {"EET", 120},   {"EEST", 180}, {"MSK", 180},  {"EST", -300}, {"EDT", -240}, {"CST", -360},
    {"CDT", -300},  {"MST", -420}, {"MDT", -360}, {"PST", -480}, {"PDT", -420}, {"AKST", -540},
    {"AKDT", -480}, {"HST", -600}, {"JST", 540},  {"KST", 540},  {"HKT", 480},  {"SGT", 480},
    {"AEST", 600},  {"AEDT", 660}, {"ACST", 570}, {"ACDT", 630}, {"AWST", 480}, {"NZST", 720},
    {"NZDT", 780},
};

// The offset from UTC in minutes of an XMLTV zone: "" (UTC, as the format says), "+hhmm",
// "-hhmm", "+hh:mm", "-hh:mm", or a name of the table above in any case. Nothing for any other
// form.
std::optional<int> zoneOffsetMinutes(QByteArrayView zone) {
    if (zone.isEmpty())
        return 0;
    if (zone.front() != '+' && zone.front() != '-') {
        for (const NamedZone& named : kNamedZones) {
            if (zone.compare(QByteArrayView(named.name.data(), qsizetype(named.name.size())),
                             Qt::CaseInsensitive) == 0)
                return named.minutes;
        }
        return std::nullopt;
    }
    const QByteArrayView hhmm = zone.sliced(1);
    const bool plain = hhmm.size() == 4 && std::all_of(hhmm.begin(), hhmm.end(), isDigit);
    const bool colon = hhmm.size() == 5 && hhmm[2] == ':' && isDigit(hhmm[0]) && isDigit(hhmm[1]) &&
                       isDigit(hhmm[3]) && isDigit(hhmm[4]);
    if (!plain && !colon)
        return std::nullopt;
    const int hours = digitsValue(hhmm.data(), 2);
    const int minutes = digitsValue(hhmm.data() + (colon ? 3 : 2), 2);
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    return (zone.front() == '-' ? -1 : 1) * (hours * 60 + minutes);
}

// A local time as the C library gives it, with its seconds and its offset from UTC.
struct ZonedTime {
    LocalTime time;
    int second = 0;
    long offset = 0;
};

ZonedTime libcLocalTime(qint64 utc) {
    const time_t moment = time_t(utc);
    struct tm local {};
    localtime_r(&moment, &local);
    return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday, local.tm_hour,
             local.tm_min},
            local.tm_sec,
            local.tm_gmtoff};
}

// The guide's bytes, inflated when they are gzip-compressed (one member or several in a row).
class GuideSource {
public:
    explicit GuideSource(int fd) : fd_(fd) {}
    ~GuideSource() {
        if (gzip_)
            inflateEnd(&z_);
    }
    GuideSource(const GuideSource&) = delete;
    GuideSource& operator=(const GuideSource&) = delete;

    // Up to SIZE bytes into BUFFER; 0 at the end, -1 on a failure that failure() names.
    int read(char* buffer, int size) {
        if (!started_ && !start())
            return -1;
        if (!gzip_) {
            if (z_.avail_in == 0 && fill() <= 0)
                return failure_.isEmpty() ? 0 : -1;
            const int n = int(std::min<uInt>(z_.avail_in, uInt(size)));
            std::memcpy(buffer, z_.next_in, size_t(n));
            z_.next_in += n;
            z_.avail_in -= uInt(n);
            return n;
        }
        z_.next_out = reinterpret_cast<Bytef*>(buffer);
        z_.avail_out = uInt(size);
        while (z_.avail_out == uInt(size)) {
            if (z_.avail_in == 0) {
                const qsizetype n = fill();
                if (n < 0)
                    return -1;
                if (n == 0) {
                    if (memberEnded_)
                        return 0;
                    failure_ = QStringLiteral("the gzip data is cut short");
                    return -1;
                }
            }
            if (std::exchange(memberEnded_, false))
                inflateReset(&z_);
            const int r = inflate(&z_, Z_NO_FLUSH);
            if (r == Z_STREAM_END)
                memberEnded_ = true;
            else if (r != Z_OK) {
                failure_ = QStringLiteral("the gzip data is damaged (%1)")
                               .arg(QString::fromUtf8(z_.msg ? z_.msg : "no reason given"));
                return -1;
            }
        }
        return size - int(z_.avail_out);
    }
    const QString& failure() const { return failure_; }

private:
    bool start() {
        started_ = true;
        if (fill() < 0)
            return false;
        if (z_.avail_in >= 2 && input_[0] == 0x1f && input_[1] == 0x8b) {
            if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) {
                failure_ = QStringLiteral("cannot inflate: out of memory");
                return false;
            }
            gzip_ = true;
        }
        return true;
    }
    // Reads the next block of the file: its size, 0 at the end, -1 on a failure.
    qsizetype fill() {
        ssize_t n;
        do
            n = ::read(fd_, input_.data(), input_.size());
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            failure_ = "cannot read: " + SystemReason(errno);
            return -1;
        }
        z_.next_in = input_.data();
        z_.avail_in = uInt(n);
        return n;
    }

    int fd_;
    z_stream z_{};
    bool started_ = false;
    bool gzip_ = false;
    bool memberEnded_ = false;
    std::vector<Bytef> input_ = std::vector<Bytef>(kBlockSize);
    QString failure_;
};

// Runs a source a few blocks ahead of the parser in a thread of its own, so that reading and
// inflating the guide go on beside the parsing where the machine has a second core. Without a
// thread (none could be made) the source is read in turn.
class ReadAhead {
public:
    // ALLOWANCE bounds the bytes handed to the parser: beyond it read() fails and overLimit()
    // says so.
    ReadAhead(GuideSource& source, quint64 allowance) : source_(source), allowance_(allowance) {
        for (std::unique_ptr<char[]>& bytes : blockBytes_)
            bytes = std::make_unique_for_overwrite<char[]>(kReadAheadBlock);
        try {
            worker_ = std::thread([this] { produce(); });
        } catch (const std::system_error&) {
            // No thread to be had: read() reads the source itself.
        }
    }
    ~ReadAhead() {
        if (!worker_.joinable())
            return;
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // As GuideSource::read: up to SIZE bytes, 0 at the end, -1 on a failure.
    int read(char* buffer, int size) {
        if (overLimit_)
            return -1;
        const int n = readSource(buffer, size);
        if (n > 0 && (handedOver_ += quint64(n)) > allowance_) {
            overLimit_ = true;
            return -1;
        }
        return n;
    }
    // Why the source failed, once read() has said that it did.
    const QString& failure() const { return worker_.joinable() ? failure_ : source_.failure(); }
    bool overLimit() const { return overLimit_; }
    quint64 handedOver() const { return handedOver_; }

private:
    static constexpr int kReadAheadBlocks = 4;
    static constexpr int kReadAheadBlock = 64 * 1024;

    int readSource(char* buffer, int size) {
        if (!worker_.joinable())
            return source_.read(buffer, size);
        if (!holding_) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return filled_ > 0; });
            holding_ = true;
            at_ = 0;
        }
        const int filled = blockSizes_[next_];
        if (filled <= 0) {
            if (filled < 0)
                failure_ = source_.failure(); // said before the block was handed over
            return filled;                    // the end stays the end
        }
        const int n = std::min(size, filled - at_);
        std::memcpy(buffer, blockBytes_[next_].get() + at_, size_t(n));
        at_ += n;
        if (at_ == filled) {
            {
                const std::lock_guard lock(mutex_);
                --filled_;
            }
            changed_.notify_all();
            holding_ = false;
            next_ = (next_ + 1) % kReadAheadBlocks;
        }
        return n;
    }

    void produce() {
        for (int block = 0;; block = (block + 1) % kReadAheadBlocks) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return closing_ || filled_ < kReadAheadBlocks; });
                if (closing_)
                    return;
            }
            const int n = source_.read(blockBytes_[block].get(), kReadAheadBlock);
            {
                const std::lock_guard lock(mutex_);
                blockSizes_[block] = n;
                ++filled_;
            }
            changed_.notify_all();
            if (n <= 0)
                return;
        }
    }

    GuideSource& source_;
    std::array<std::unique_ptr<char[]>, kReadAheadBlocks> blockBytes_;
    std::array<int, kReadAheadBlocks> blockSizes_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    int filled_ = 0;       // blocks handed over and not yet used up
    bool closing_ = false; // the reader is gone: no more blocks
    // The reading side's own.
    int next_ = 0;
    int at_ = 0;
    bool holding_ = false;
    QString failure_;
    const quint64 allowance_;
    quint64 handedOver_ = 0;
    bool overLimit_ = false;
    std::thread worker_;
};

// One programme line on its way to its channel file.
struct SortedLine {
    quint32 channel;
    qint64 start;
    QByteArrayView text;
};

bool comesBefore(const SortedLine& a, const SortedLine& b) {
    return std::tie(a.channel, a.start) < std::tie(b.channel, b.start);
}

// Sorts programme lines by channel and start in bounded memory: lines are gathered up to
// a budget, then sorted and written as one run to an unnamed file in the destination
// folder; the runs are merged at the end. A guide that fits the budget never touches the disk.
// Programmes with one start keep the guide's order: within a run by their place in the arena,
// between runs by taking the earlier run first.
class ProgrammeSorter {
public:
    ProgrammeSorter(int folder, qsizetype budget) : folder_(folder), budget_(budget) {}
    ~ProgrammeSorter() {
        if (spill_ >= 0)
            ::close(spill_);
    }
    ProgrammeSorter(const ProgrammeSorter&) = delete;
    ProgrammeSorter& operator=(const ProgrammeSorter&) = delete;

    // False when a run could not be spilled (failure() says why).
    bool add(quint32 channel, qint64 start, QByteArrayView text) {
        // A run that must grow past its first 64 KiB is a big guide's: it takes its whole
        // budget at once rather than growing by copies into fresh memory again and again. Room
        // never touched costs nothing.
        if (arena_.size() >= kGrowWholeFrom && arena_.size() + text.size() > arena_.capacity()) {
            arena_.reserve(budget_);
            entries_.reserve(size_t(budget_) / sizeof(Entry));
        }
        entries_.push_back({start, channel, quint32(text.size()), arena_.size()});
        arena_ += text;
        return arena_.size() + qsizetype(entries_.size() * sizeof(Entry)) < budget_ || spillRun();
    }

    // Hands every line to TAKE in order; stops where TAKE returns false. False when a spilled
    // run could not be read back.
    bool drain(const std::function<bool(const SortedLine&)>& take) {
        if (runs_.empty()) {
            sortEntries();
            for (const Entry& entry : entries_)
                if (!take(lineOf(entry)))
                    break;
            return true;
        }
        if (!entries_.empty() && !spillRun())
            return false;
        std::vector<RunCursor> cursors;
        for (const auto& [begin, end] : runs_)
            cursors.push_back(RunCursor{spill_, begin, end});
        for (RunCursor& cursor : cursors)
            if (!cursor.advance())
                return fail(cursor);
        for (;;) {
            // On a tie the earlier run, which holds the earlier programmes, goes first.
            RunCursor* first = nullptr;
            for (RunCursor& cursor : cursors)
                if (cursor.valid && (!first || comesBefore(cursor.current, first->current)))
                    first = &cursor;
            if (!first)
                return true;
            if (!take(first->current))
                return true;
            if (!first->advance())
                return fail(*first);
        }
    }

    const QString& failure() const { return failure_; }

private:
    struct Entry {
        qint64 start;
        quint32 channel;
        quint32 size;
        qsizetype at; // in the arena, which grows in the guide's order
    };
    static constexpr qsizetype kRecordHead = 4 + 8 + 4;
    static constexpr qsizetype kGrowWholeFrom = 64 * 1024;

    // Reads one spilled run back record by record through a small buffer.
    struct RunCursor {
        int fd;
        quint64 next; // the file offset of the first byte not yet in the buffer
        quint64 end;
        QByteArray buffer{};
        qsizetype at = 0;
        bool valid = false;
        SortedLine current{};
        QString failure{};

        bool need(qsizetype size) {
            if (buffer.size() - at >= size)
                return true;
            buffer.remove(0, at);
            at = 0;
            const quint64 want =
                std::min<quint64>(end - next, std::max<quint64>(kBlockSize, size - buffer.size()));
            const qsizetype had = buffer.size();
            buffer.resize(had + qsizetype(want));
            qsizetype got = 0;
            while (got < qsizetype(want)) {
                const ssize_t n =
                    ::pread(fd, buffer.data() + had + got, size_t(want) - got, off_t(next) + got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    failure = "cannot read back the sorted programmes: " +
                              (n < 0 ? SystemReason(errno) : QStringLiteral("cut short"));
                    return false;
                }
                got += n;
            }
            next += want;
            return buffer.size() >= size;
        }
        bool advance() {
            valid = false;
            if (next == end && at == buffer.size())
                return true;
            if (!need(kRecordHead))
                return false;
            const char* head = buffer.constData() + at;
            quint32 size;
            std::memcpy(&current.channel, head, 4);
            std::memcpy(&current.start, head + 4, 8);
            std::memcpy(&size, head + 12, 4);
            if (!need(kRecordHead + qsizetype(size)))
                return false;
            current.text = QByteArrayView(buffer.constData() + at + kRecordHead, size);
            at += kRecordHead + qsizetype(size);
            valid = true;
            return true;
        }
    };

    SortedLine lineOf(const Entry& entry) const {
        return {entry.channel, entry.start,
                QByteArrayView(arena_.constData() + entry.at, entry.size)};
    }
    // Most guides list each channel's programmes in time order, channel after channel: those
    // are found in order and left so.
    void sortEntries() {
        const auto before = [](const Entry& a, const Entry& b) {
            return std::tie(a.channel, a.start, a.at) < std::tie(b.channel, b.start, b.at);
        };
        if (!std::is_sorted(entries_.begin(), entries_.end(), before))
            std::sort(entries_.begin(), entries_.end(), before);
    }
    bool fail(const RunCursor& cursor) {
        failure_ = cursor.failure;
        return false;
    }
    bool openSpill() {
        spill_ = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (spill_ >= 0)
            return true;
        // A file system without unnamed files: a named one, unlinked at once.
        const QByteArray name = ".winrar-sort." + QByteArray::number(::getpid());
        spill_ = CreateFresh(folder_, name);
        if (spill_ < 0)
            return false;
        ::close(spill_);
        spill_ = ::openat(folder_, name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        ::unlinkat(folder_, name.constData(), 0);
        return spill_ >= 0;
    }
    bool spillRun() {
        if (spill_ < 0 && !openSpill()) {
            failure_ = "cannot make a file to sort the programmes in: " + SystemReason(errno);
            return false;
        }
        sortEntries();
        const quint64 begin = spillEnd_;
        QByteArray block;
        const auto flush = [&] {
            if (!WriteAll(spill_, block.constData(), size_t(block.size()), off_t(spillEnd_)))
                return false;
            spillEnd_ += quint64(block.size());
            block.truncate(0);
            return true;
        };
        // A block that can't be written fails the run: no programme of it is left out silently.
        const auto failed = [&] {
            failure_ = "cannot sort the programmes: " + SystemReason(errno);
            return false;
        };
        for (const Entry& entry : entries_) {
            block.append(reinterpret_cast<const char*>(&entry.channel), 4);
            block.append(reinterpret_cast<const char*>(&entry.start), 8);
            block.append(reinterpret_cast<const char*>(&entry.size), 4);
            block.append(arena_.constData() + entry.at, entry.size);
            if (block.size() >= qsizetype(kBlockSize) && !flush())
                return failed();
        }
        if (!block.isEmpty() && !flush())
            return failed();
        runs_.emplace_back(begin, spillEnd_);
        arena_.truncate(0);
        entries_.clear();
        return true;
    }

    int folder_;
    qsizetype budget_;
    int spill_ = -1;
    quint64 spillEnd_ = 0;
    QByteArray arena_;
    std::vector<Entry> entries_;
    std::vector<std::pair<quint64, quint64>> runs_;
    QString failure_;
};

struct Channel {
    QByteArray id;
    QByteArray displayName; // the first display name, "" until declared or when it gives none
    QByteArray fileName;    // UTF-8; given once the whole guide is read
    QString shownName;      // as the guide names it, numbered like its file among namesakes
    bool declared = false;
    bool hasProgrammes = false;
    QList<GuideText> names; // every display name, for the details store
    QByteArray icon;
};

// Whether LANG is the reader's language, whose texts are preferred when a guide gives several.
bool isReadersLanguage(QByteArrayView lang) {
    return lang.compare("zh", Qt::CaseInsensitive) == 0 ||
           (lang.size() > 2 && lang.first(3).compare("zh-", Qt::CaseInsensitive) == 0) ||
           (lang.size() > 2 && lang.first(3).compare("zh_", Qt::CaseInsensitive) == 0);
}

// Says the problems of one guide, the first kMostMessages one by one, then only their number.
class ProblemLog {
public:
    explicit ProblemLog(const QByteArray& path) : path_(path) {}
    void say(const QString& what) {
        if (said_ < kMostMessages)
            SayAbout(path_, what);
        ++said_;
    }
    void sayWhatWasNotSaid() {
        if (said_ > kMostMessages)
            SayAbout(path_, QStringLiteral("%1 more problems like these were not said one by one")
                                .arg(said_ - kMostMessages));
    }

private:
    const QByteArray& path_;
    int said_ = 0;
};

// Reads the guide's channels and programmes through libxml2's SAX interface: tokens in, nothing
// kept of the document but the channel in hand and the programme in hand.
class GuideReader {
public:
    GuideReader(ProblemLog& log, const RunLimits& limits, RunUsage& usage, ProgrammeSorter& sorter,
                GuideDetailsWriter& details)
        : log_(log), limits_(limits), usage_(usage), sorter_(sorter), details_(details) {}

    enum class Stop { None, NotAGuide, LimitReached, SortFailed, DetailsFailed };

    void read(ReadAhead& source) {
        xmlSAXHandler handler;
        std::memset(&handler, 0, sizeof handler);
        handler.initialized = XML_SAX2_MAGIC;
        handler.startElementNs = [](void* self, const xmlChar* name, const xmlChar*, const xmlChar*,
                                    int, const xmlChar**, int attributeCount, int,
                                    const xmlChar** attributes) {
            static_cast<GuideReader*>(self)->startElement(name, attributeCount, attributes);
        };
        handler.endElementNs = [](void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
            static_cast<GuideReader*>(self)->endElement();
        };
        handler.characters = [](void* self, const xmlChar* text, int size) {
            static_cast<GuideReader*>(self)->characters(text, size);
        };
        handler.cdataBlock = handler.characters;
        handler.serror = [](void* self, xmlErrorPtr error) {
            static_cast<GuideReader*>(self)->parserProblem(error);
        };
        // Entities are never looked up (no getEntity), the internal subset's declarations are
        // dropped (no entityDecl), and nothing outside the document is ever loaded.
        ctxt_ = xmlCreateIOParserCtxt(
            &handler, this,
            [](void* source, char* buffer, int size) {
                return static_cast<ReadAhead*>(source)->read(buffer, size);
            },
            nullptr, &source, XML_CHAR_ENCODING_NONE);
        if (!ctxt_) {
            fatal_ = QStringLiteral("cannot start reading the guide: out of memory");
            return;
        }
        xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET);
        xmlParseDocument(ctxt_);
        if (ctxt_->myDoc)
            xmlFreeDoc(ctxt_->myDoc);
        xmlFreeParserCtxt(ctxt_);
        ctxt_ = nullptr;
        if (source.overLimit()) {
            stop_ = Stop::LimitReached;
            stopReason_ = QStringLiteral("stopped: the run may read at most %1 bytes of guides "
                                         "(--max-input)")
                              .arg(limits_.maxInput);
        } else if (!source.failure().isEmpty())
            fatal_ = source.failure(); // the parser only saw that its input broke off
    }

    Stop stop() const { return stop_; }
    const QString& stopReason() const { return stopReason_; }
    // The first error that ended the reading early, "" when the document was read whole.
    const QString& fatal() const { return fatal_; }
    const QList<Channel>& channels() const { return channels_; }
    quint64 programmes() const { return programmes_; }
    // Programmes left out: without a channel, or with a start that is no XMLTV time.
    quint64 skipped() const { return skipped_; }

    // Names the file of every channel that has programmes, once the whole guide is read (a
    // declaration may follow the programmes): after its first display name, else its id. Two
    // channels of one name get two files, the later one numbered, as the guide orders them;
    // names are told apart as a file system that ignores case would. Each name remembers the
    // number its next namesake tries first, so that many channels of one name are numbered in
    // linear time.
    void nameChannelFiles() {
        QSet<QString> fileNames;         // case-folded
        QHash<QString, int> nextNumbers; // by case-folded name: where its namesakes' numbers go on
        for (Channel& channel : channels_) {
            if (!channel.hasProgrammes)
                continue;
            const QString name = QString::fromUtf8(channel.displayName);
            const QString id = QString::fromUtf8(channel.id).simplified();
            QString fileName = ChannelFileName(name, id);
            channel.shownName = name.isEmpty() ? id : name;
            QString folded = fileName.toCaseFolded();
            if (fileNames.contains(folded)) {
                const QString stem = fileName.chopped(4);
                int& next = nextNumbers[folded];
                next = std::max(next, 2);
                int number;
                do {
                    number = next++;
                    fileName = QStringLiteral("%1 (%2).txt").arg(stem).arg(number);
                    folded = fileName.toCaseFolded();
                } while (fileNames.contains(folded));
                channel.shownName += QStringLiteral(" (%1)").arg(number);
            }
            fileNames.insert(folded);
            channel.fileName = fileName.toUtf8();
        }
    }

private:
    enum class Inside { Nothing, Channel, Programme };

    long line() const { return xmlSAX2GetLineNumber(ctxt_); }

    static QByteArrayView attribute(int count, const xmlChar** attributes, const char* name) {
        for (int i = 0; i < count; ++i) {
            const xmlChar** a = attributes + 5 * i; // local name, prefix, URI, value, end
            if (!a[1] && std::strcmp(reinterpret_cast<const char*>(a[0]), name) == 0)
                return QByteArrayView(reinterpret_cast<const char*>(a[3]),
                                      reinterpret_cast<const char*>(a[4]));
        }
        return {};
    }

    // An attribute kept as a detail, cut as a text is.
    static QByteArray shortAttribute(int count, const xmlChar** attributes, const char* name) {
        QByteArray value = attribute(count, attributes, name).toByteArray();
        cutUtf8(value, kLongestText);
        return value;
    }

    void halt(Stop why, const QString& reason) {
        stop_ = why;
        stopReason_ = reason;
        xmlStopParser(ctxt_);
    }

    void startElement(const xmlChar* localName, int count, const xmlChar** attributes) {
        const QByteArrayView name(reinterpret_cast<const char*>(localName));
        const int depth = depth_++;
        if (depth == 0) {
            if (name != "tv")
                halt(Stop::NotAGuide,
                     QStringLiteral("not an XMLTV guide: its root element is <%1>, not <tv>")
                         .arg(QString::fromUtf8(name)));
            return;
        }
        if (depth == 1) {
            collecting_ = nullptr;
            elementLine_ = line();
            if (name == "channel") {
                inside_ = Inside::Channel;
                channelId_ =
                    firstUtf8(attribute(count, attributes, "id"), kLongestText).toByteArray();
                channelNames_.clear();
                channelIcon_.clear();
            } else if (name == "programme") {
                inside_ = Inside::Programme;
                startProgramme(firstUtf8(attribute(count, attributes, "channel"), kLongestText),
                               attribute(count, attributes, "start"));
                programme_.stop = XmltvTimeToEpoch(attribute(count, attributes, "stop"));
            } else {
                inside_ = Inside::Nothing;
            }
            return;
        }
        if (depth == 3 && inside_ == Inside::Programme && inRating_ && name == "value") {
            collectDetail(programme_.rating, kLongestText);
            return;
        }
        if (depth != 2)
            return;
        const QByteArrayView lang = attribute(count, attributes, "lang");
        if (inside_ == Inside::Channel) {
            // The first name names the file; all of them go to the details.
            if (name == "display-name") {
                channelNames_.append({{}, lang.toByteArray()});
                collectDetail(channelNames_.back().text, kLongestText);
            } else if (name == "icon" && channelIcon_.isEmpty()) {
                channelIcon_ = shortAttribute(count, attributes, "src");
            }
            return;
        }
        if (inside_ != Inside::Programme)
            return;
        // Of the texts given in several languages, the first in the reader's language counts,
        // else the first.
        if (name == "title")
            collectPreferred(programme_.title, haveTitle_, lang, kLongestText);
        else if (name == "sub-title")
            collectPreferred(programme_.subTitle, haveSubTitle_, lang, kLongestText);
        else if (name == "desc")
            collectPreferred(programme_.description, haveDescription_, lang, kLongestDescription);
        else if (name == "category" || name == "episode-num") {
            const char* kind = name == "category" ? "category" : "episode-num";
            programme_.details.append(
                {kind, shortAttribute(count, attributes, kind[0] == 'c' ? "lang" : "system"), {}});
            collectDetail(programme_.details.back().value, kLongestText);
        } else if (name == "rating" && !haveRating_) {
            haveRating_ = inRating_ = true;
            programme_.ratingSystem = shortAttribute(count, attributes, "system");
        } else if (name == "icon" && programme_.icon.isEmpty()) {
            programme_.icon = shortAttribute(count, attributes, "src");
        }
    }

    void collectPreferred(GuideText& into, bool& have, QByteArrayView lang, qsizetype limit) {
        if (have && (isReadersLanguage(into.lang) || !isReadersLanguage(lang)))
            return;
        into.text.truncate(0);
        into.lang = lang.first(std::min<qsizetype>(lang.size(), 64)).toByteArray();
        collect(into.text, have);
        collectLimit_ = limit;
    }

    void collectDetail(QByteArray& into, qsizetype limit) {
        collecting_ = &into;
        collectLimit_ = limit;
    }

    // The channel and the start are looked at here, while the parser still holds them; they are
    // kept as text only to name them in a message. The buffers keep their room from programme to
    // programme.
    void startProgramme(QByteArrayView channelId, QByteArrayView start) {
        // A channel need not be declared, nor before its programmes: the format makes its
        // details optional.
        programmeChannel_ = channelId.isEmpty() ? -1 : channelIndex(channelId);
        start_ = XmltvTimeToEpoch(start);
        if (!start_)
            badStart_ = firstUtf8(start, kLongestText).toByteArray();
        programme_.title.text.truncate(0);
        programme_.subTitle.text.truncate(0);
        programme_.description.text.truncate(0);
        programme_.title.lang.truncate(0);
        programme_.subTitle.lang.truncate(0);
        programme_.description.lang.truncate(0);
        programme_.rating.truncate(0);
        programme_.ratingSystem.truncate(0);
        programme_.icon.truncate(0);
        programme_.details.clear();
        haveTitle_ = haveSubTitle_ = haveDescription_ = haveRating_ = inRating_ = false;
    }

    void collect(QByteArray& into, bool& have) {
        have = true;
        collecting_ = &into;
        collectLimit_ = kLongestText;
    }

    void characters(const xmlChar* text, int size) {
        if (!collecting_ || collecting_->size() > collectLimit_)
            return;
        collecting_->append(reinterpret_cast<const char*>(text),
                            std::min<qsizetype>(size, collectLimit_ + 1 - collecting_->size()));
    }

    void endElement() {
        const int depth = --depth_;
        if (depth == 2 || depth == 3)
            collecting_ = nullptr;
        if (depth == 2)
            inRating_ = false;
        if (depth != 1)
            return;
        if (inside_ == Inside::Channel)
            endChannel();
        else if (inside_ == Inside::Programme)
            endProgramme();
        inside_ = Inside::Nothing;
    }

    // The index in channels_ of the channel ID, met here first when it is new: each channel
    // counts as an entry. -1 once a limit stopped the reading.
    qsizetype channelIndex(QByteArrayView id) {
        const auto found = channelIds_.constFind(QByteArray::fromRawData(id.data(), id.size()));
        if (found != channelIds_.cend())
            return *found;
        if (++usage_.entries > limits_.maxEntries) {
            halt(Stop::LimitReached, QStringLiteral("stopped: the run may read at most %1 entries "
                                                    "(--max-entries)")
                                         .arg(limits_.maxEntries));
            return -1;
        }
        channelIds_.insert(id.toByteArray(), channels_.size());
        channels_.append(Channel{id.toByteArray(), {}, {}, {}, false, false, {}, {}});
        return channels_.size() - 1;
    }

    void endChannel() {
        if (channelId_.isEmpty()) {
            log_.say(
                QStringLiteral("line %1: a channel without an id is skipped").arg(elementLine_));
            return;
        }
        const qsizetype index = channelIndex(channelId_);
        if (index < 0)
            return;
        Channel& channel = channels_[index];
        if (channel.declared) {
            log_.say(QStringLiteral("line %1: channel %2 is declared again; the first declaration "
                                    "stays")
                         .arg(elementLine_)
                         .arg(quoted(channelId_)));
            return;
        }
        for (GuideText& name : channelNames_) {
            foldBlanks(name.text);
            cutUtf8(name.text, kLongestText);
        }
        // The first name names the file; all of them go to the details.
        channel.displayName = channelNames_.isEmpty() ? QByteArray() : channelNames_[0].text;
        channel.names = channelNames_;
        channel.icon = channelIcon_;
        channel.declared = true;
    }

    void endProgramme() {
        foldBlanks(programme_.title.text);
        foldBlanks(programme_.subTitle.text);
        cutUtf8(programme_.title.text, kLongestText);
        cutUtf8(programme_.subTitle.text, kLongestText);
        cutUtf8(programme_.description.text, kLongestDescription);
        foldBlanks(programme_.rating);
        for (GuideDetail& detail : programme_.details) {
            foldBlanks(detail.value);
            cutUtf8(detail.value, kLongestText);
        }
        // The line's text: the title, then the sub-title.
        QByteArray& text = line_;
        text = programme_.title.text;
        const QByteArray& subTitle = programme_.subTitle.text;
        if (!subTitle.isEmpty() && subTitle != text) {
            if (!text.isEmpty())
                text += ' ';
            text += subTitle;
        }
        cutUtf8(text, 2 * kLongestText);
        if (stop_ != Stop::None)
            return;
        if (programmeChannel_ < 0) {
            log_.say(QStringLiteral("line %1: programme %2 without a channel is skipped")
                         .arg(elementLine_)
                         .arg(quoted(text)));
            ++skipped_;
            return;
        }
        if (!start_) {
            log_.say(
                QStringLiteral("line %1: programme %2 of channel %3 is skipped: its start %4 "
                               "is not an XMLTV time")
                    .arg(elementLine_)
                    .arg(quoted(text), quoted(channels_[programmeChannel_].id), quoted(badStart_)));
            ++skipped_;
            return;
        }
        // What its line will take: the time, a blank, the text and the line end.
        pendingBytes_ += quint64(text.size()) + 7;
        if (pendingBytes_ > limits_.maxBytes - std::min(usage_.bytes, limits_.maxBytes)) {
            halt(Stop::LimitReached,
                 QStringLiteral("stopped: the run may write at most %1 bytes (--max-bytes)")
                     .arg(limits_.maxBytes));
            return;
        }
        channels_[programmeChannel_].hasProgrammes = true;
        ++programmes_;
        if (!sorter_.add(quint32(programmeChannel_), *start_, text))
            halt(Stop::SortFailed, sorter_.failure());
        else if (!details_.addProgramme(programmeChannel_, *start_, programme_))
            halt(Stop::DetailsFailed, details_.failure());
    }

    void parserProblem(const xmlError* error) {
        const QString where =
            QStringLiteral("line %1, column %2").arg(error->line).arg(error->int2);
        const bool fatal = error->level == XML_ERR_FATAL;
        if (!fatal_.isEmpty())
            return;
        // The parser knows no entity, as none is ever expanded: it would call one the guide
        // declares itself "not defined". Where the format makes the reference an error the
        // guide is refused; else the reference is left out of the text.
        if ((error->code == XML_ERR_UNDECLARED_ENTITY ||
             error->code == XML_WAR_UNDECLARED_ENTITY) &&
            error->str1) {
            const QString entity = QString::fromUtf8(error->str1);
            if (fatal)
                fatal_ = QStringLiteral("the guide is refused at %1: it uses the entity &%2;, and "
                                        "entities are never expanded")
                             .arg(where, entity);
            else
                log_.say(QStringLiteral("%1: the entity &%2; is left out: entities are never "
                                        "expanded")
                             .arg(where, entity));
            return;
        }
        const QString message = QString::fromUtf8(error->message ? error->message : "").trimmed();
        if (fatal)
            fatal_ = QStringLiteral("the guide is malformed at %1: %2").arg(where, message);
        else
            log_.say(where + ": " + message);
    }

    ProblemLog& log_;
    const RunLimits& limits_;
    RunUsage& usage_;
    ProgrammeSorter& sorter_;
    GuideDetailsWriter& details_;
    xmlParserCtxtPtr ctxt_ = nullptr;

    int depth_ = 0;
    Inside inside_ = Inside::Nothing;
    long elementLine_ = 0;
    QByteArray* collecting_ = nullptr;
    qsizetype collectLimit_ = kLongestText;
    QByteArray channelId_;
    QList<GuideText> channelNames_;
    QByteArray channelIcon_;
    qsizetype programmeChannel_ = -1; // its index in channels_, -1 when it names none
    std::optional<qint64> start_;
    QByteArray badStart_;
    GuideProgrammeDetails programme_;
    QByteArray line_;
    bool haveTitle_ = false;
    bool haveSubTitle_ = false;
    bool haveDescription_ = false;
    bool haveRating_ = false;
    bool inRating_ = false;

    QList<Channel> channels_;
    QHash<QByteArray, qsizetype> channelIds_;
    quint64 programmes_ = 0;
    quint64 skipped_ = 0;
    quint64 pendingBytes_ = 0;
    Stop stop_ = Stop::None;
    QString stopReason_;
    QString fatal_;
};

// The two digits of a number from 0 to 99.
std::array<char, 2> twoDigits(int number) {
    return {char('0' + number / 10), char('0' + number % 10)};
}

// "2026-12-17 星期四" and the line end.
void appendDayHeading(QByteArray& out, const LocalTime& time) {
    static const char* const kWeekdays[] = {"日", "一", "二", "三", "四", "五", "六"};
    char year[12];
    const auto yearEnd = std::to_chars(year, year + sizeof year, time.year).ptr;
    const auto month = twoDigits(time.month), day = twoDigits(time.day);
    const char date[] = {'-', month[0], month[1], '-', day[0], day[1], ' '};
    out.append(year, yearEnd - year)
        .append(date, sizeof date)
        .append("星期")
        .append(kWeekdays[time.weekday])
        .append('\n');
}

// Writes the sorted programme lines into their channel files: a day heading where the local day
// changes, then "HH:MM text". A file that can't be written whole is removed again.
class ChannelFileWriter {
public:
    ChannelFileWriter(ProblemLog& log, int destination, const RunLimits& limits, RunUsage& usage)
        : log_(log), destination_(destination), limits_(limits), usage_(usage) {}
    ~ChannelFileWriter() { discard(); }

    // False when the run must stop: a limit was reached.
    bool add(const Channel& channel, qint64 start, QByteArrayView text) {
        if (&channel != channel_) {
            finish();
            open(channel);
        }
        if (fd_ < 0)
            return true; // this channel's file failed; the others go on
        const LocalTime local = localTimes_.at(start);
        const qsizetype lineStart = pending_.size();
        const int day = local.year * 10000 + local.month * 100 + local.day;
        if (day != day_) {
            appendDayHeading(pending_, local);
            day_ = day;
        }
        const char time[] = {twoDigits(local.hour)[0],   twoDigits(local.hour)[1],   ':',
                             twoDigits(local.minute)[0], twoDigits(local.minute)[1], ' '};
        pending_.append(time, sizeof time).append(text).append('\n');
        const quint64 lineSize = quint64(pending_.size() - lineStart);
        if (lineSize > limits_.maxBytes - std::min(usage_.bytes, limits_.maxBytes)) {
            log_.say(QString::fromUtf8(channel_->fileName) +
                     QStringLiteral(": stopped: the run may write at most %1 bytes (--max-bytes); "
                                    "no channel file was kept")
                         .arg(limits_.maxBytes));
            // A limit keeps no channel file at all, also those already written whole.
            discard();
            for (const QByteArray& name : closed_)
                ::unlinkat(destination_, name.constData(), 0);
            closed_.clear();
            limitReached_ = true;
            return false;
        }
        usage_.bytes += lineSize;
        if (pending_.size() >= qsizetype(kBlockSize))
            flush();
        return true;
    }

    // Closes the file in hand; true when every channel file was written whole.
    bool finish() {
        if (fd_ >= 0 && flush()) {
            const int fd = std::exchange(fd_, -1);
            if (::close(fd) == 0)
                closed_.append(channel_->fileName);
            else
                fail(SystemReason(errno));
        }
        channel_ = nullptr;
        return !failed_;
    }
    // Drops the file in hand, which the programmes that were to follow would have finished.
    void abandon() {
        discard();
        channel_ = nullptr;
    }
    bool limitReached() const { return limitReached_; }

private:
    void open(const Channel& channel) {
        channel_ = &channel;
        day_ = 0;
        offset_ = 0;
        pending_.truncate(0);
        fd_ = CreateFresh(destination_, channel.fileName);
        if (fd_ < 0) {
            log_.say(QString::fromUtf8(channel.fileName) +
                     ": cannot create: " + SystemReason(errno));
            failed_ = true;
        }
    }
    bool flush() {
        if (WriteAll(fd_, pending_.constData(), size_t(pending_.size()), off_t(offset_))) {
            offset_ += pending_.size();
            pending_.truncate(0);
            return true;
        }
        fail(SystemReason(errno));
        return false;
    }
    void fail(const QString& reason) {
        log_.say(QString::fromUtf8(channel_->fileName) + ": cannot write: " + reason +
                 QStringLiteral("; the partial file was removed"));
        discard();
        failed_ = true;
    }
    void discard() {
        if (fd_ < 0)
            return;
        ::close(std::exchange(fd_, -1));
        ::unlinkat(destination_, channel_->fileName.constData(), 0);
    }

    ProblemLog& log_;
    int destination_;
    const RunLimits& limits_;
    RunUsage& usage_;
    const Channel* channel_ = nullptr;
    LocalTimes localTimes_;
    int fd_ = -1;
    qint64 offset_ = 0;
    int day_ = 0;
    QByteArray pending_;
    QList<QByteArray> closed_; // the channel files written whole
    bool failed_ = false;
    bool limitReached_ = false;
};

// The parser never loads anything from outside the document; this answers any attempt.
xmlParserInputPtr refuseOutsideInput(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

void sayChannelsWithoutProgrammes(ProblemLog& log, const QList<Channel>& channels) {
    QStringList names;
    for (const Channel& channel : channels)
        if (!channel.hasProgrammes)
            names.append(quoted(channel.id));
    if (names.isEmpty())
        return;
    constexpr qsizetype kNamed = 5;
    const QString more = names.size() > kNamed ? QStringLiteral(", ...") : QString();
    log.say(QStringLiteral("%1 channels have no programmes and get no file: %2%3")
                .arg(names.size())
                .arg(names.first(std::min(names.size(), kNamed)).join(QStringLiteral(", ")), more));
}

// Lists the channel files in the guide's order with the names the guide gives them, so that
// they are shown so rather than named after their files. Written beside the files and then
// renamed over the list of an earlier guide: a reader never sees half a list.
bool writeGuideChannels(ProblemLog& log, int destination, const QList<Channel>& channels) {
    QList<GuideChannel> listed;
    for (const Channel& channel : channels)
        if (channel.hasProgrammes)
            listed.append({QString::fromUtf8(channel.fileName), channel.shownName});
    const QByteArray text = GuideChannelsText(listed);
    const QByteArray partial = QByteArray(".") + kGuideChannelsFile + ".partial";
    const int fd = CreateFresh(destination, partial);
    bool written = fd >= 0 && WriteAll(fd, text.constData(), size_t(text.size()), 0);
    const int error = errno;
    if (fd >= 0)
        written = ::close(fd) == 0 && written;
    if (written &&
        ::renameat(destination, partial.constData(), destination, kGuideChannelsFile) == 0)
        return true;
    log.say(QStringLiteral("%1: cannot write: %2")
                .arg(QLatin1String(kGuideChannelsFile), SystemReason(written ? errno : error)));
    ::unlinkat(destination, partial.constData(), 0);
    return false;
}

// The channels whose files were written, each with the file's size, so that the details are
// read only for the file they were written with.
bool storeChannelDetails(GuideDetailsWriter& details, int destination,
                         const QList<Channel>& channels) {
    for (qsizetype i = 0; i < channels.size(); ++i) {
        const Channel& channel = channels[i];
        struct stat file {};
        if (!channel.hasProgrammes ||
            ::fstatat(destination, channel.fileName.constData(), &file, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!details.addChannel(i, channel.fileName, file.st_size, channel.id, channel.names,
                                channel.icon))
            return false;
    }
    return true;
}

} // namespace

bool LooksLikeXmlDocument(int fd) {
    char head[64];
    ssize_t n;
    do
        n = ::pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    const QByteArrayView bytes(head, std::max<ssize_t>(n, 0));
    if (bytes.startsWith("\x1f\x8b") || bytes.startsWith("\xef\xbb\xbf") ||
        bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff"))
        return true;
    for (const char c : bytes) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return c == '<';
    }
    return false;
}

std::optional<qint64> XmltvTimeToEpoch(QByteArrayView text) {
    qsizetype digits = 0;
    while (digits < text.size() && isDigit(text[digits]))
        ++digits;
    // Any leading part of "YYYYMMDDhhmmss" down to the year; what is left out takes its lowest
    // value.
    if (digits < 4 || digits > 14 || digits % 2 != 0)
        return std::nullopt;
    const char* const at = text.data();
    const auto part = [&](int offset, int lowest) {
        return digits > offset ? digitsValue(at + offset, 2) : lowest;
    };
    const int year = digitsValue(at, 4), month = part(4, 1), day = part(6, 1);
    const int hour = part(8, 0), minute = part(10, 0), second = part(12, 0);
    if (!isDate(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const std::optional<int> offset = zoneOffsetMinutes(trimmedAscii(text.sliced(digits)));
    if (!offset)
        return std::nullopt;
    return daysSinceUnixEpoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
           *offset * 60;
}

LocalTime LocalTimes::at(qint64 utc) {
    if (utc < dayStart_ || utc >= dayEnd_)
        learnDayOf(utc);
    if (!steady_)
        return libcLocalTime(utc).time;
    const qint64 second = utc - dayStart_;
    LocalTime time = day_;
    time.hour = int(second / 3600);
    time.minute = int(second % 3600 / 60);
    return time;
}

void LocalTimes::learnDayOf(qint64 utc) {
    const ZonedTime now = libcLocalTime(utc);
    dayStart_ = utc - (now.time.hour * 3600 + now.time.minute * 60 + now.second);
    dayEnd_ = dayStart_ + 86400;
    const ZonedTime first = libcLocalTime(dayStart_), last = libcLocalTime(dayEnd_ - 1);
    const auto sameDay = [&](const ZonedTime& other) {
        return other.offset == now.offset && other.time.year == now.time.year &&
               other.time.month == now.time.month && other.time.day == now.time.day;
    };
    // A leap second or a change of offset within the day shows at one of its ends.
    steady_ = sameDay(first) && sameDay(last) && first.time.hour == 0 && first.time.minute == 0 &&
              first.second == 0 && last.time.hour == 23 && last.time.minute == 59 &&
              last.second == 59;
    day_ = now.time;
}

QString ChannelFileName(const QString& displayName, const QString& id) {
    for (const QString& name : {displayName, id}) {
        QString stem = name.simplified();
        for (QChar& c : stem)
            if (c == u'/' || c == u'\\' || IsControlInName(c))
                c = u'_';
        while (stem.startsWith(u'.'))
            stem.remove(0, 1);
        QByteArray utf8 = stem.toUtf8();
        cutUtf8(utf8, kLongestFileStem);
        const Placement placement =
            PlaceEntry(QString::fromUtf8(utf8) + QStringLiteral(".txt"), EntryKind::RegularFile);
        if (!utf8.trimmed().isEmpty() && placement.action == Placement::Action::Write)
            return placement.baseName;
    }
    return QStringLiteral("channel.txt");
}

ExtractResult ExtractXmltvGuide(const QByteArray& path, int fd, int destination,
                                const RunLimits& limits, RunUsage& usage, qsizetype sortMemory) {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuseOutsideInput);
    // Guides that say GB2312 or GBK often hold characters only their superset has.
    xmlAddEncodingAlias("GB18030", "GB2312");
    xmlAddEncodingAlias("GB18030", "GBK");
    tzset();
    ProblemLog log(path);
    ProgrammeSorter sorter(destination, sortMemory);
    const auto end = [&](ExtractResult result) {
        log.sayWhatWasNotSaid();
        return result;
    };
    GuideDetailsWriter details(destination);
    if (!details.start()) {
        log.say(details.failure());
        return end(ExtractResult::Failed);
    }
    GuideReader reader(log, limits, usage, sorter, details);
    GuideSource source(fd);
    const quint64 allowance = limits.maxInput - std::min(usage.input, limits.maxInput);
    ReadAhead readAhead(source, allowance);
    reader.read(readAhead);
    // The bytes past the limit were refused, not read.
    usage.input += std::min(readAhead.handedOver(), allowance);

    switch (reader.stop()) {
    case GuideReader::Stop::NotAGuide:
    case GuideReader::Stop::SortFailed:
    case GuideReader::Stop::DetailsFailed:
        log.say(reader.stopReason());
        return end(ExtractResult::Failed);
    case GuideReader::Stop::LimitReached:
        log.say(reader.stopReason() + QStringLiteral("; no channel file was written"));
        return end(ExtractResult::LimitReached);
    case GuideReader::Stop::None:
        break;
    }
    // A guide cut short or damaged is no guide: unpacking what came before would pass a part
    // of the channels for the whole listing and drop the schedules kept of the others.
    if (!reader.fatal().isEmpty()) {
        log.say(reader.fatal() + QStringLiteral("; no channel file was written"));
        return end(ExtractResult::Failed);
    }
    if (reader.skipped() > 0)
        log.say(QStringLiteral("%1 of %2 programmes were skipped")
                    .arg(reader.skipped())
                    .arg(reader.skipped() + reader.programmes()));
    if (reader.programmes() == 0) {
        log.say(QStringLiteral("the guide holds no programme that can be read"));
        return end(ExtractResult::Failed);
    }
    sayChannelsWithoutProgrammes(log, reader.channels());
    reader.nameChannelFiles();

    ChannelFileWriter writer(log, destination, limits, usage);
    const bool drained = sorter.drain([&](const SortedLine& line) {
        return writer.add(reader.channels()[line.channel], line.start, line.text);
    });
    if (!drained)
        writer.abandon();
    const bool allWritten = writer.finish();
    if (!drained)
        log.say(sorter.failure());
    if (writer.limitReached())
        return end(ExtractResult::LimitReached);
    if (!drained || !allWritten)
        return end(ExtractResult::Failed);
    if (!storeChannelDetails(details, destination, reader.channels()) || !details.commit()) {
        log.say(details.failure());
        return end(ExtractResult::Failed);
    }
    return end(writeGuideChannels(log, destination, reader.channels()) ? ExtractResult::Done
                                                                       : ExtractResult::Failed);
}

#include "tools/archiver/xmltv_guide.h"

#include "tools/archiver/output_files.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {

constexpr size_t kBlockSize = 64 * 1024;
// Bytes kept of a display name, a title or a sub-title: a line of the schedule, not a book.
constexpr qsizetype kLongestText = 1000;
constexpr qsizetype kLongestFileStem = 200; // bytes, well below the file system's 255
// Problems said one by one; beyond that they are only counted, so a broken guide can't flood.
constexpr int kMostMessages = 100;

QString quoted(QByteArrayView utf8) {
    return u'"' + QString::fromUtf8(utf8) + u'"';
}

// TEXT with control characters as blanks, runs of blanks folded into one, none at either end:
// one programme is one line.
QByteArray foldBlanks(QByteArrayView text) {
    QByteArray folded;
    folded.reserve(text.size());
    bool blank = false;
    for (const char c : text) {
        if (quint8(c) <= 0x20 || c == 0x7f) {
            blank = true;
            continue;
        }
        if (blank && !folded.isEmpty())
            folded += ' ';
        blank = false;
        folded += c;
    }
    return folded;
}

// Cuts BYTES to at most LIMIT bytes without splitting a UTF-8 character.
void cutUtf8(QByteArray& bytes, qsizetype limit) {
    if (bytes.size() <= limit)
        return;
    qsizetype at = limit;
    while (at > 0 && (quint8(bytes[at]) & 0xC0) == 0x80)
        --at;
    bytes.truncate(at);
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

// One programme line on its way to its channel file.
struct SortedLine {
    quint32 channel;
    qint64 start;
    quint64 order; // arrival, so that programmes with one start keep the guide's order
    QByteArrayView text;
};

bool comesBefore(const SortedLine& a, const SortedLine& b) {
    return std::tie(a.channel, a.start, a.order) < std::tie(b.channel, b.start, b.order);
}

// Sorts programme lines by channel and start in bounded memory: lines are gathered up to
// a budget, then sorted and written as one run to an unnamed file in the destination
// folder; the runs are merged at the end. A guide that fits the budget never touches the disk.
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
        entries_.push_back({channel, start, order_++, arena_.size(), text.size()});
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
        quint32 channel;
        qint64 start;
        quint64 order;
        qsizetype at;
        qsizetype size;
    };
    static constexpr qsizetype kRecordHead = 4 + 8 + 8 + 4;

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
            std::memcpy(&current.order, head + 12, 8);
            std::memcpy(&size, head + 20, 4);
            if (!need(kRecordHead + qsizetype(size)))
                return false;
            current.text = QByteArrayView(buffer.constData() + at + kRecordHead, size);
            at += kRecordHead + qsizetype(size);
            valid = true;
            return true;
        }
    };

    SortedLine lineOf(const Entry& entry) const {
        return {entry.channel, entry.start, entry.order,
                QByteArrayView(arena_.constData() + entry.at, entry.size)};
    }
    void sortEntries() {
        std::sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
            return std::tie(a.channel, a.start, a.order) < std::tie(b.channel, b.start, b.order);
        });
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
        for (const Entry& entry : entries_) {
            const quint32 size = quint32(entry.size);
            block.append(reinterpret_cast<const char*>(&entry.channel), 4);
            block.append(reinterpret_cast<const char*>(&entry.start), 8);
            block.append(reinterpret_cast<const char*>(&entry.order), 8);
            block.append(reinterpret_cast<const char*>(&size), 4);
            block.append(arena_.constData() + entry.at, entry.size);
            if (block.size() >= qsizetype(kBlockSize) && !flush())
                break;
        }
        if (!block.isEmpty() && !flush()) {
            failure_ = "cannot sort the programmes: " + SystemReason(errno);
            return false;
        }
        runs_.emplace_back(begin, spillEnd_);
        arena_.truncate(0);
        entries_.clear();
        return true;
    }

    int folder_;
    qsizetype budget_;
    int spill_ = -1;
    quint64 spillEnd_ = 0;
    quint64 order_ = 0;
    QByteArray arena_;
    std::vector<Entry> entries_;
    std::vector<std::pair<quint64, quint64>> runs_;
    QString failure_;
};

struct Channel {
    QByteArray id;
    QString displayName;
    QByteArray fileName; // UTF-8
    bool hasProgrammes = false;
};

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
    GuideReader(ProblemLog& log, const RunLimits& limits, RunUsage& usage, ProgrammeSorter& sorter)
        : log_(log), limits_(limits), usage_(usage), sorter_(sorter) {}

    enum class Stop { None, NotAGuide, LimitReached, SortFailed };

    void read(GuideSource& source) {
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
                return static_cast<GuideSource*>(source)->read(buffer, size);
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
        if (!source.failure().isEmpty())
            fatal_ = source.failure(); // the parser only saw that its input broke off
    }

    Stop stop() const { return stop_; }
    const QString& stopReason() const { return stopReason_; }
    // The first error that ended the reading early, "" when the document was read whole.
    const QString& fatal() const { return fatal_; }
    const QList<Channel>& channels() const { return channels_; }
    quint64 programmes() const { return programmes_; }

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
                channelId_ = attribute(count, attributes, "id").toByteArray();
                displayName_.clear();
                haveDisplayName_ = false;
            } else if (name == "programme") {
                inside_ = Inside::Programme;
                programmeChannel_ = attribute(count, attributes, "channel").toByteArray();
                start_ = attribute(count, attributes, "start").toByteArray();
                title_.clear();
                subTitle_.clear();
                haveTitle_ = haveSubTitle_ = false;
            } else {
                inside_ = Inside::Nothing;
            }
            return;
        }
        if (depth != 2)
            return;
        // The first of each kind counts; the others are the same in other languages.
        if (inside_ == Inside::Channel && name == "display-name" && !haveDisplayName_)
            collect(displayName_, haveDisplayName_);
        else if (inside_ == Inside::Programme && name == "title" && !haveTitle_)
            collect(title_, haveTitle_);
        else if (inside_ == Inside::Programme && name == "sub-title" && !haveSubTitle_)
            collect(subTitle_, haveSubTitle_);
    }

    void collect(QByteArray& into, bool& have) {
        have = true;
        collecting_ = &into;
    }

    void characters(const xmlChar* text, int size) {
        if (!collecting_ || collecting_->size() > kLongestText)
            return;
        collecting_->append(reinterpret_cast<const char*>(text),
                            std::min<qsizetype>(size, kLongestText + 1 - collecting_->size()));
    }

    void endElement() {
        const int depth = --depth_;
        if (depth == 2)
            collecting_ = nullptr;
        if (depth != 1)
            return;
        if (inside_ == Inside::Channel)
            endChannel();
        else if (inside_ == Inside::Programme)
            endProgramme();
        inside_ = Inside::Nothing;
    }

    void endChannel() {
        if (channelId_.isEmpty()) {
            log_.say(
                QStringLiteral("line %1: a channel without an id is skipped").arg(elementLine_));
            return;
        }
        if (channelIds_.contains(channelId_)) {
            log_.say(QStringLiteral("line %1: channel %2 is declared again; the first declaration "
                                    "stays")
                         .arg(elementLine_)
                         .arg(quoted(channelId_)));
            return;
        }
        if (++usage_.entries > limits_.maxEntries) {
            halt(Stop::LimitReached, QStringLiteral("stopped: the run may read at most %1 entries "
                                                    "(--max-entries)")
                                         .arg(limits_.maxEntries));
            return;
        }
        QByteArray name = foldBlanks(displayName_);
        cutUtf8(name, kLongestText);
        Channel channel{channelId_, QString::fromUtf8(name), {}, false};
        QString fileName = ChannelFileName(channel.displayName, QString::fromUtf8(channelId_));
        // Two channels of one name get two files; names are told apart as a file system that
        // ignores case would.
        const QString stem = fileName.chopped(4);
        for (int n = 2; fileNames_.contains(fileName.toCaseFolded()); ++n)
            fileName = QStringLiteral("%1 (%2).txt").arg(stem).arg(n);
        fileNames_.insert(fileName.toCaseFolded());
        channel.fileName = fileName.toUtf8();
        channelIds_.insert(channelId_, qsizetype(channels_.size()));
        channels_.append(channel);
    }

    void endProgramme() {
        QByteArray text = foldBlanks(title_);
        const QByteArray subTitle = foldBlanks(subTitle_);
        if (!subTitle.isEmpty() && subTitle != text)
            text += (text.isEmpty() ? "" : " ") + subTitle;
        cutUtf8(text, 2 * kLongestText);
        const auto found = channelIds_.constFind(programmeChannel_);
        if (found == channelIds_.cend()) {
            log_.say(QStringLiteral("line %1: programme %2 of the undeclared channel %3 is skipped")
                         .arg(elementLine_)
                         .arg(quoted(text), quoted(programmeChannel_)));
            return;
        }
        const std::optional<qint64> start = XmltvTimeToEpoch(start_);
        if (!start) {
            log_.say(QStringLiteral("line %1: programme %2 of channel %3 is skipped: its start %4 "
                                    "is not an XMLTV time")
                         .arg(elementLine_)
                         .arg(quoted(text), quoted(programmeChannel_), quoted(start_)));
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
        channels_[*found].hasProgrammes = true;
        ++programmes_;
        if (!sorter_.add(quint32(*found), *start, text))
            halt(Stop::SortFailed, sorter_.failure());
    }

    void parserProblem(const xmlError* error) {
        const QString where =
            QStringLiteral("line %1, column %2").arg(error->line).arg(error->int2);
        const QString message = QString::fromUtf8(error->message ? error->message : "").trimmed();
        if (error->level == XML_ERR_FATAL) {
            if (fatal_.isEmpty())
                fatal_ = QStringLiteral("the guide is malformed at %1: %2").arg(where, message);
            return;
        }
        log_.say(where + ": " + message);
    }

    ProblemLog& log_;
    const RunLimits& limits_;
    RunUsage& usage_;
    ProgrammeSorter& sorter_;
    xmlParserCtxtPtr ctxt_ = nullptr;

    int depth_ = 0;
    Inside inside_ = Inside::Nothing;
    long elementLine_ = 0;
    QByteArray* collecting_ = nullptr;
    QByteArray channelId_;
    QByteArray displayName_;
    bool haveDisplayName_ = false;
    QByteArray programmeChannel_;
    QByteArray start_;
    QByteArray title_;
    QByteArray subTitle_;
    bool haveTitle_ = false;
    bool haveSubTitle_ = false;

    QList<Channel> channels_;
    QHash<QByteArray, qsizetype> channelIds_;
    QSet<QString> fileNames_;
    quint64 programmes_ = 0;
    quint64 pendingBytes_ = 0;
    Stop stop_ = Stop::None;
    QString stopReason_;
    QString fatal_;
};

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
        const time_t moment = time_t(start);
        struct tm local;
        localtime_r(&moment, &local);
        const int day = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
        QByteArray line;
        if (day != day_) {
            static const char16_t* const weekdays[] = {u"日", u"一", u"二", u"三",
                                                       u"四", u"五", u"六"};
            line = QStringLiteral("%1-%2-%3 星期%4\n")
                       .arg(local.tm_year + 1900)
                       .arg(local.tm_mon + 1, 2, 10, QLatin1Char('0'))
                       .arg(local.tm_mday, 2, 10, QLatin1Char('0'))
                       .arg(QStringView(weekdays[local.tm_wday]))
                       .toUtf8();
            day_ = day;
        }
        char time[8];
        std::snprintf(time, sizeof time, "%02d:%02d ", local.tm_hour, local.tm_min);
        line += time;
        line += text;
        line += '\n';
        if (quint64(line.size()) > limits_.maxBytes - usage_.bytes) {
            log_.say(QString::fromUtf8(channel_->fileName) +
                     QStringLiteral(": stopped: the run may write at most %1 bytes (--max-bytes); "
                                    "the partial file was removed")
                         .arg(limits_.maxBytes));
            discard();
            limitReached_ = true;
            return false;
        }
        usage_.bytes += quint64(line.size());
        pending_ += line;
        if (pending_.size() >= qsizetype(kBlockSize))
            flush();
        return true;
    }

    // Closes the file in hand; true when every channel file was written whole.
    bool finish() {
        if (fd_ >= 0 && flush()) {
            const int fd = std::exchange(fd_, -1);
            if (::close(fd) == 0)
                ++written_;
            else
                fail(SystemReason(errno));
        }
        channel_ = nullptr;
        return !failed_;
    }
    int written() const { return written_; }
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
    int fd_ = -1;
    qint64 offset_ = 0;
    int day_ = 0;
    QByteArray pending_;
    int written_ = 0;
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
            names.append(QString::fromUtf8(channel.fileName));
    if (names.isEmpty())
        return;
    constexpr qsizetype kNamed = 5;
    const QString more = names.size() > kNamed ? QStringLiteral(", ...") : QString();
    log.say(QStringLiteral("%1 channels have no programmes and get no file: %2%3")
                .arg(names.size())
                .arg(names.first(std::min(names.size(), kNamed)).join(QStringLiteral(", ")), more));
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
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits != 12 && digits != 14)
        return std::nullopt;
    const auto number = [&](qsizetype at, qsizetype size) { return text.sliced(at, size).toInt(); };
    const QDate date(number(0, 4), number(4, 2), number(6, 2));
    const int hour = number(8, 2), minute = number(10, 2);
    const int second = digits == 14 ? number(12, 2) : 0;
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    QByteArrayView zone = text.sliced(digits).trimmed();
    int offsetMinutes = 0;
    if (zone.startsWith('+') || zone.startsWith('-')) {
        const QByteArray hhmm = zone.sliced(1).toByteArray().replace(':', "");
        const bool shaped = hhmm.size() == 4 && std::all_of(hhmm.begin(), hhmm.end(), [](char c) {
                                return c >= '0' && c <= '9';
                            });
        const int hours = hhmm.left(2).toInt(), minutes = hhmm.mid(2).toInt();
        if (!shaped || zone.size() - 1 - hhmm.size() > 1 || hours > 23 || minutes > 59)
            return std::nullopt;
        offsetMinutes = (zone[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
    } else if (!zone.isEmpty() && zone.compare("Z", Qt::CaseInsensitive) != 0 &&
               zone.compare("UTC", Qt::CaseInsensitive) != 0 &&
               zone.compare("GMT", Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    constexpr qint64 kUnixEpochJulianDay = 2440588;
    return (date.toJulianDay() - kUnixEpochJulianDay) * 86400 + hour * 3600 + minute * 60 + second -
           offsetMinutes * 60;
}

QString ChannelFileName(const QString& displayName, const QString& id) {
    for (const QString& name : {displayName, id}) {
        QString stem = name.simplified();
        for (QChar& c : stem)
            if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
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
    GuideReader reader(log, limits, usage, sorter);
    GuideSource source(fd);
    reader.read(source);

    const auto end = [&](ExtractResult result) {
        log.sayWhatWasNotSaid();
        return result;
    };
    switch (reader.stop()) {
    case GuideReader::Stop::NotAGuide:
    case GuideReader::Stop::SortFailed:
        log.say(reader.stopReason());
        return end(ExtractResult::Failed);
    case GuideReader::Stop::LimitReached:
        log.say(reader.stopReason() + QStringLiteral("; no channel file was written"));
        return end(ExtractResult::LimitReached);
    case GuideReader::Stop::None:
        break;
    }
    const bool readWhole = reader.fatal().isEmpty();
    if (!readWhole)
        log.say(QStringLiteral("%1; %2").arg(reader.fatal(),
                                             reader.programmes() > 0
                                                 ? QStringLiteral("the programmes before it are "
                                                                  "unpacked")
                                                 : QStringLiteral("nothing before it to unpack")));
    if (reader.programmes() == 0) {
        if (readWhole)
            log.say(QStringLiteral("the guide holds no programme of a declared channel"));
        return end(ExtractResult::Failed);
    }
    sayChannelsWithoutProgrammes(log, reader.channels());

    ChannelFileWriter writer(log, destination, limits, usage);
    const bool drained = sorter.drain([&](const SortedLine& line) {
        return writer.add(reader.channels()[line.channel], line.start, line.text);
    });
    const bool allWritten = writer.finish();
    if (!drained)
        log.say(sorter.failure());
    if (writer.limitReached())
        return end(ExtractResult::LimitReached);
    return end(drained && allWritten ? ExtractResult::Done : ExtractResult::Failed);
}

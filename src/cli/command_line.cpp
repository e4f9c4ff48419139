#include "cli/command_line.h"

#include "cli/guide.h"
#include "cli/terminal_text.h"
#include "cli/xmltv_writer.h"
#include "platform/error.h"
#include "platform/local_zone.h"
#include "platform/worker_thread.h"
#include "store/channel_file.h"
#include "store/channel_scan.h"
#include "store/programme_search.h"
#include "store/workdir.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The exit status of a FILE argument the command line refuses to write to.
constexpr int kRefused = 2;
// The exit status of a run over a working folder that holds no schedules.
constexpr int kNoSchedules = 3;

// The standard output, written in blocks, each write checked. After the first failure nothing
// more is written, and finish() tells.
class Output {
public:
    Output& operator<<(const QString& text) { return write(text.toUtf8()); }
    Output& operator<<(QChar c) { return *this << QString(c); }
    Output& write(QByteArrayView bytes) {
        buffer_ += bytes;
        if (buffer_.size() >= kBlock)
            flush();
        return *this;
    }
    void flush() {
        for (qsizetype done = 0; error_ == 0 && done < buffer_.size();) {
            const ssize_t n =
                ::write(STDOUT_FILENO, buffer_.constData() + done, size_t(buffer_.size() - done));
            if (n >= 0)
                done += n;
            else if (errno != EINTR)
                error_ = errno;
        }
        buffer_.clear();
    }
    // The error of the first failed write after flushing the rest; 0 when every write went out.
    int finish() {
        flush();
        return error_;
    }

private:
    static constexpr qsizetype kBlock = 64 * 1024;
    QByteArray buffer_;
    int error_ = 0;
};

// The streams of a run: the results on the standard output, messages on the error stream.
// Both carry names from the listing, which never reach the terminal as controls.
struct Streams {
    Output out;
    QTextStream err{stderr};

    void fail(const QString& message) {
        err << QCoreApplication::applicationName().toLower() << ": " << TerminalSafe(message)
            << Qt::endl;
    }
    // STATUS, or 1 with a message when the output could not be written. A reader that went
    // away (a closed pipe, as in "telmora --list | head") ends the run quietly.
    int finish(int status) {
        const int error = out.finish();
        if (error == 0)
            return status;
        if (error != EPIPE)
            fail(QStringLiteral("cannot write the output: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(error))));
        return 1;
    }
};

struct Options {
    QCommandLineOption list{QStringLiteral("list"),
                            QStringLiteral("Lists the channels' names, one a line.")};
    QCommandLineOption show{QStringLiteral("show"),
                            QStringLiteral("Shows the schedule of the channel NAME."),
                            QStringLiteral("NAME")};
    QCommandLineOption now{QStringLiteral("now"),
                           QStringLiteral("Shows each channel's programme on now and the next.")};
    QCommandLineOption search{
        QStringLiteral("search"),
        QStringLiteral("Shows the programmes whose line holds TEXT (any case), as the window's "
                       "search page orders them: those on now, then those to come, then the "
                       "earlier ones."),
        QStringLiteral("TEXT")};
    QCommandLineOption json{QStringLiteral("json"),
                            QStringLiteral("Prints --list, --now and --search as JSON: an array "
                                           "of one object per channel or programme.")};
    QCommandLineOption exportXmltv{
        QStringLiteral("export-xmltv"),
        QStringLiteral("Writes the schedules as an XMLTV guide to FILE (- for the standard "
                       "output)."),
        QStringLiteral("FILE")};
    QCommandLineOption at{
        QStringLiteral("at"),
        QStringLiteral("Takes TIME as now, for --now and --search and for the days of schedules "
                       "without dates in --export-xmltv: a local time such as 2026-12-17T20:00, "
                       "20:00 (today) or \"tomorrow 20:00\"."),
        QStringLiteral("TIME")};
};

// The scan's channels, read one file at a time; a file that can't be read is reported and
// passed over, and makes the run fail in the end.
class ChannelReader {
public:
    ChannelReader(Streams& streams, ChannelList channels)
        : streams_(streams), channels_(std::move(channels)) {}

    const ChannelList& channels() const { return channels_; }
    bool failed() const { return failed_; }

    // The lines of channel I, or false when its file can't be read.
    bool read(qsizetype i, QStringList& lines) {
        try {
            lines = ReadChannelFile(channels_.paths[i], channels_.nativePath(i));
            return true;
        } catch (const TelmoraError& error) {
            streams_.fail(error.message());
            failed_ = true;
            return false;
        }
    }

private:
    Streams& streams_;
    ChannelList channels_;
    bool failed_ = false;
};

// A JSON object, its members added in order.
class JsonObject {
public:
    JsonObject& add(const QString& name, const QString& value) {
        return addJson(name, JsonString(value));
    }
    JsonObject& add(const QString& name, qsizetype value) {
        return addJson(name, QString::number(value));
    }
    JsonObject& add(const QString& name, bool value) {
        return addJson(name, value ? QStringLiteral("true") : QStringLiteral("false"));
    }
    JsonObject& addJson(const QString& name, const QString& json) {
        members_.append(JsonString(name) + u':' + json);
        return *this;
    }
    QString text() const { return u'{' + members_.join(u',') + u'}'; }

private:
    QStringList members_;
};

// A moment as ISO 8601 with its offset from UTC: "2026-12-17T19:00:00+08:00".
QString IsoMoment(const QDateTime& moment) {
    return moment.toOffsetFromUtc(moment.offsetFromUtc()).toString(Qt::ISODate);
}

// PROGRAMME's start, stop (when known) and title as members of OBJECT.
JsonObject& addProgramme(JsonObject& object, const GuideProgramme& programme) {
    object.add(QStringLiteral("start"), IsoMoment(programme.start));
    if (programme.stop.isValid())
        object.add(QStringLiteral("stop"), IsoMoment(programme.stop));
    return object.add(QStringLiteral("title"), programme.title);
}

QString programmeJson(const GuideProgramme& programme) {
    if (!programme.start.isValid())
        return QStringLiteral("null");
    JsonObject object;
    return addProgramme(object, programme).text();
}

// OBJECTS as a JSON array, one object a line.
QString JsonArray(const QStringList& objects) {
    if (objects.isEmpty())
        return QStringLiteral("[]\n");
    return QStringLiteral("[\n") + objects.join(QStringLiteral(",\n")) + QStringLiteral("\n]\n");
}

// Channel I of CHANNELS as the members every JSON object about it starts with.
JsonObject channelObject(const ChannelList& channels, qsizetype i) {
    JsonObject object;
    object.add(QStringLiteral("channel"), channels.names[i]);
    object.add(QStringLiteral("file"), channels.paths[i]);
    return object;
}

int listChannels(Streams& streams, const ChannelList& channels, bool json) {
    if (json) {
        QStringList objects;
        for (qsizetype i = 0; i < channels.names.size(); ++i)
            objects.append(channelObject(channels, i).text());
        streams.out << JsonArray(objects);
        return 0;
    }
    for (const QString& name : channels.names)
        streams.out << TerminalSafe(name) << '\n';
    return 0;
}

// The channel called NAME: by its display name, else by its file name; -1 when none is.
qsizetype findChannel(const ChannelList& channels, const QString& name) {
    if (const qsizetype i = channels.names.indexOf(name); i >= 0)
        return i;
    for (qsizetype i = 0; i < channels.paths.size(); ++i)
        if (QFileInfo(channels.paths[i]).fileName() == name)
            return i;
    return -1;
}

int showChannel(Streams& streams, ChannelList channels, const QString& name) {
    ChannelReader reader(streams, std::move(channels));
    const qsizetype i = findChannel(reader.channels(), name);
    if (i < 0) {
        streams.fail(QStringLiteral("no channel called \"%1\" (see --list)").arg(name));
        return 1;
    }
    QStringList lines;
    if (!reader.read(i, lines))
        return 1;
    // As the window's schedule view shows it: the heading line, then the file's lines.
    streams.out << QStringLiteral("【%1】").arg(TerminalSafe(reader.channels().names[i])) << '\n';
    if (const auto details = ReadChannelDetails(reader.channels().paths[i])) {
        if (const QString source = SourceLine(*details); !source.isEmpty())
            streams.out << TerminalSafe(source) << '\n';
        lines = LinesWithDetails(lines, *details, QDate::currentDate());
    }
    for (const QString& line : lines)
        streams.out << TerminalSafe(line, true) << '\n';
    return 0;
}

// Calls WORK(I, STATE) for each I below COUNT, on this thread and, where there is a second
// processor, on one more, each thread with a STATE of its own.
template <typename State, typename Work> void ShareOut(qsizetype count, const Work& work) {
    std::atomic<qsizetype> next{0};
    const auto share = [&] {
        State state;
        for (qsizetype i = next++; i < count; i = next++)
            work(i, state);
    };
    std::optional<std::thread> helper;
    try {
        if (std::thread::hardware_concurrency() > 1)
            helper.emplace(share);
    } catch (const std::system_error&) {
        // No thread to be had: this one does it all.
    }
    share();
    if (helper)
        helper->join();
}

// What --now prints of one channel: its table row or JSON object, and why its file could not be
// read.
struct NowEntry {
    QStringList row;
    QString json;
    QString error;
};

// What a thread reading channels for --now keeps from one channel to the next.
struct NowReading {
    ChannelFileReader files;
    ChannelFileBytes file;
    LineDecoder decoder;
    GuideDetailsReader details;
};

NowEntry nowEntryOf(const ChannelList& channels, qsizetype i, const QDateTime& now, bool json,
                    NowReading& reading) {
    NowEntry entry;
    try {
        reading.files.read(channels.paths[i], channels.nativePath(i), reading.file);
    } catch (const TelmoraError& error) {
        entry.error = error.message();
    }
    const NowAndNext programmes =
        NowAndNextOf(reading.file, now, reading.details.read(channels.paths[i]), reading.decoder);
    if (json)
        entry.json = channelObject(channels, i)
                         .addJson(QStringLiteral("now"), programmeJson(programmes.now))
                         .addJson(QStringLiteral("next"), programmeJson(programmes.next))
                         .text();
    else
        entry.row = {TerminalSafe(channels.names[i]), TerminalSafe(ProgrammeCell(programmes.now)),
                     TerminalSafe(ProgrammeCell(programmes.next))};
    return entry;
}

// The channels are read on two threads; what they print, messages included, keeps the list's
// order.
int showNowAndNext(Streams& streams, const ChannelList& channels, const QDateTime& now, bool json) {
    std::vector<NowEntry> entries(size_t(channels.paths.size()));
    ShareOut<NowReading>(channels.paths.size(), [&](qsizetype i, NowReading& reading) {
        entries[size_t(i)] = nowEntryOf(channels, i, now, json, reading);
    });
    QList<QStringList> rows{
        {QStringLiteral("频道"), QStringLiteral("正在播出"), QStringLiteral("下一个节目")}};
    QStringList objects;
    bool failed = false;
    for (NowEntry& entry : entries) {
        if (!entry.error.isEmpty()) {
            streams.fail(entry.error);
            failed = true;
        }
        if (json)
            objects.append(std::move(entry.json));
        else
            rows.append(std::move(entry.row));
    }
    streams.out << (json ? JsonArray(objects) : TextTable(rows));
    return failed ? 1 : 0;
}

// The lines that hold TEXT in the order of the window's search page: on now, to come, earlier,
// then lines without a time. A file that can't be read is searched as empty, as there.
int searchProgrammes(Streams& streams, const ChannelList& channels, const QString& text,
                     const QDateTime& now, bool json) {
    QList<SearchChannel> listed;
    listed.reserve(channels.paths.size());
    for (qsizetype i = 0; i < channels.paths.size(); ++i)
        listed.append({channels.names[i], channels.paths[i], channels.nativePath(i)});
    const QDate today = now.date();
    ProgrammeSearchIndex index(std::move(listed), today, 0);
    const SearchResult result =
        index.find(text, MinuteOf(now, today), std::numeric_limits<qsizetype>::max());
    QList<QStringList> rows{{QStringLiteral("频道"), QStringLiteral("日期"), QStringLiteral("时间"),
                             QStringLiteral("节目")}};
    QStringList objects;
    for (const SearchHit& hit : result.hits) {
        const QDateTime start = ScheduleDateTime(hit.start, today);
        const QString title = SearchHitTitle(hit);
        if (json) {
            JsonObject object = channelObject(channels, hit.channel);
            object.add(QStringLiteral("line"), hit.line + 1);
            if (hit.hasTime)
                addProgramme(object.add(QStringLiteral("on_now"), hit.onNow), {start, {}, title});
            else
                object.add(QStringLiteral("text"), title);
            objects.append(object.text());
        } else {
            rows.append({TerminalSafe(channels.names[hit.channel]),
                         hit.hasTime ? start.toString(QStringLiteral("yyyy-MM-dd")) : QString(),
                         hit.hasTime ? start.toString(QStringLiteral("HH:mm")) : QString(),
                         TerminalSafe(title)});
        }
    }
    streams.out << (json ? JsonArray(objects) : TextTable(rows));
    return 0;
}

// Whether PATH names a regular file (through any symbolic links) or nothing yet: the guide
// never takes the place of a device, a pipe or a folder.
bool IsRegularFileOrNone(const QString& path) {
    struct stat status;
    // A path that can't be looked at is left to the writing, which names the reason.
    return ::stat(QFile::encodeName(path).constData(), &status) != 0 || S_ISREG(status.st_mode);
}

void RefuseTarget(Streams& streams, const QString& target) {
    streams.fail(QStringLiteral("refusing to write \"%1\": it is not a regular file (a folder, a "
                                "device or a pipe); give a file or -")
                     .arg(target));
}

// Hands what is written to the standard output as it comes.
class StandardOutput : public QIODevice {
public:
    explicit StandardOutput(Output& out) : out_(out) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        out_.write(QByteArrayView(data, size));
        return size;
    }

private:
    Output& out_;
};

// Makes the items 0 to COUNT - 1 in turn in a thread of its own, a few ahead of the one taking
// them, so that the making goes on beside the taking where the machine has a second core.
// Without a thread (none could be made) each item is made when it is taken.
template <typename Item> class MadeAhead {
public:
    MadeAhead(qsizetype count, std::function<Item(qsizetype)> make)
        : count_(count), make_(std::move(make)) {
        try {
            worker_ = std::thread([this] { produce(); });
        } catch (const std::system_error&) {
        }
    }
    ~MadeAhead() { CloseWorker(worker_, mutex_, changed_, closing_); }
    MadeAhead(const MadeAhead&) = delete;
    MadeAhead& operator=(const MadeAhead&) = delete;

    // The next item, from item 0 on; at most COUNT of them are taken.
    Item take() {
        if (!worker_.joinable())
            return make_(taken_++);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !made_.empty(); });
        Item item = std::move(made_.front());
        made_.pop_front();
        lock.unlock();
        changed_.notify_all();
        return item;
    }

private:
    // Few enough that what is made ahead holds little memory.
    static constexpr size_t kAhead = 4;

    void produce() {
        for (qsizetype i = 0; i < count_; ++i) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return closing_ || made_.size() < kAhead; });
                if (closing_)
                    return;
            }
            Item item = make_(i);
            {
                const std::lock_guard lock(mutex_);
                made_.push_back(std::move(item));
            }
            changed_.notify_all();
        }
    }

    const qsizetype count_;
    const std::function<Item(qsizetype)> make_;
    qsizetype taken_ = 0; // without a thread
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> made_;
    bool closing_ = false;
    std::thread worker_;
};

// Writes the guide to OUTPUT in two passes over the channels, the channels and then their
// programmes, holding a few channels at a time: the files and their details are read in a
// thread of their own, beside the assembling and writing of the channels read before.
void writeGuide(ChannelReader& reader, QIODevice& output, QDate today) {
    const QString folder = workingFolderPath();
    const ChannelList& channels = reader.channels();
    const qsizetype count = channels.paths.size();
    // What a channel is written from: its lines and its details.
    struct Read {
        QStringList lines;
        std::optional<ChannelDetails> details;
    };
    // The reading thread's own, as are the reader and READABLE.
    GuideDetailsReader details;
    QList<bool> readable(count, false);
    // The first pass wants a channel's names, the second its programmes; nothing where the
    // channel's file can't be read.
    const auto read = [&](qsizetype item) -> std::optional<Read> {
        const bool firstPass = item < count;
        const qsizetype i = firstPass ? item : item - count;
        QStringList lines;
        if (firstPass)
            readable[i] = reader.read(i, lines);
        if (!readable[i] || (!firstPass && !reader.read(i, lines)))
            return std::nullopt;
        if (firstPass)
            lines.clear();
        std::optional<ChannelDetails> found = details.read(channels.paths[i], !lines.isEmpty());
        return Read{std::move(lines), std::move(found)};
    };
    const auto channelOf = [&](qsizetype i, const Read& read) {
        const QString& path = channels.paths[i];
        return GuideChannelOf(StableChannelId(QDir(folder).relativeFilePath(path)),
                              QFileInfo(path).fileName(), channels.names[i], read.lines, today,
                              read.details);
    };
    XmltvGuideWriter guide(output);
    MadeAhead<std::optional<Read>> reads(2 * count, read);
    for (qsizetype i = 0; i < count; ++i)
        if (const std::optional<Read> channel = reads.take())
            guide.writeChannel(channelOf(i, *channel));
    for (qsizetype i = 0; i < count; ++i)
        if (const std::optional<Read> channel = reads.take())
            guide.writeProgrammes(channelOf(i, *channel));
    guide.finish();
}

int exportXmltv(Streams& streams, ChannelList channels, const QString& target, QDate today) {
    ChannelReader reader(streams, std::move(channels));
    if (target == u'-') {
        StandardOutput output(streams.out);
        writeGuide(reader, output, today);
    } else {
        if (!IsRegularFileOrNone(target)) {
            RefuseTarget(streams, target);
            return kRefused;
        }
        // The guide replaces FILE only once it is whole.
        QSaveFile output(target);
        if (!output.open(QIODevice::WriteOnly)) {
            streams.fail(
                QStringLiteral("cannot write \"%1\": %2").arg(target, output.errorString()));
            return 1;
        }
        writeGuide(reader, output, today);
        // Something else may have taken the name meanwhile; the unfinished copy goes with OUTPUT.
        if (!IsRegularFileOrNone(target)) {
            RefuseTarget(streams, target);
            return kRefused;
        }
        if (!output.commit()) {
            streams.fail(
                QStringLiteral("cannot write \"%1\": %2").arg(target, output.errorString()));
            return 1;
        }
    }
    return reader.failed() ? 1 : 0;
}

// The moment TEXT names, an --at value, read at CLOCK: a local time ("2026-12-17T20:00"), a
// time today ("20:00") or tomorrow ("tomorrow 20:00"); invalid when it names none.
QDateTime MomentOf(const QString& text, const QDateTime& clock) {
    static const QLatin1String tomorrow("tomorrow ");
    const bool isTomorrow = text.startsWith(tomorrow);
    const QString timeText = isTomorrow ? text.sliced(tomorrow.size()).trimmed() : text;
    const QTime time = QTime::fromString(timeText, QStringLiteral("H:mm"));
    if (time.isValid())
        return QDateTime(clock.date().addDays(isTomorrow ? 1 : 0), time);
    return isTomorrow ? QDateTime() : QDateTime::fromString(text, Qt::ISODate);
}

} // namespace

bool WantsCommandLine(const QStringList& arguments) {
    static const QStringList withValue{
        "platform",        "platformpluginpath", "platformtheme", "plugin",
        "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
        "display",         "geometry",           "style",         "stylesheet"};
    static const QStringList alone{"reverse", "widgetcount", "nograb",
                                   "dograb",  "sync",        "qmljsdebugger"};
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString name = arguments[i];
        if (!name.startsWith(u'-'))
            return true;
        name.remove(0, name.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(u'=');
        if (equals >= 0) {
            if (!withValue.contains(name.left(equals)) && !alone.contains(name.left(equals)))
                return true;
        } else if (withValue.contains(name)) {
            ++i; // its value
        } else if (!alone.contains(name)) {
            return true;
        }
    }
    return false;
}

namespace {

int runCommand(Streams& streams, const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows the television schedules of Chinese channels. Without options it "
                       "opens its window; the options below show the schedules already in its "
                       "working folder (%1) without the window and without fetching anything.")
            .arg(workingFolderPath()));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const Options options;
    parser.addOptions({options.list, options.show, options.now, options.search, options.json,
                       options.exportXmltv, options.at});

    if (!parser.parse(arguments)) {
        streams.fail(parser.errorText());
        return 1;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        streams.out << parser.helpText();
        return 0;
    }
    if (parser.isSet(version)) {
        streams.out << QCoreApplication::applicationName() + u' ' +
                           QCoreApplication::applicationVersion() + u'\n';
        return 0;
    }
    QStringList positional = parser.positionalArguments();
    QString atText = parser.value(options.at);
    // "--at tomorrow 20:00" as two words: the time is the word behind.
    if (atText == QLatin1String("tomorrow") && positional.size() == 1)
        atText += u' ' + positional.takeFirst();
    const int commands = parser.isSet(options.list) + parser.isSet(options.show) +
                         parser.isSet(options.now) + parser.isSet(options.search) +
                         parser.isSet(options.exportXmltv);
    if (commands != 1 || !positional.isEmpty()) {
        streams.fail(QStringLiteral("give one of --list, --show NAME, --now, --search TEXT, "
                                    "--export-xmltv FILE (see --help)"));
        return 1;
    }
    const bool json = parser.isSet(options.json);
    if (json && (parser.isSet(options.show) || parser.isSet(options.exportXmltv))) {
        streams.fail(QStringLiteral("--json goes with --list, --now or --search"));
        return 1;
    }
    const QDateTime clock = QDateTime::currentDateTime();
    const QDateTime now = parser.isSet(options.at) ? MomentOf(atText, clock) : clock;
    if (!now.isValid()) {
        streams.fail(QStringLiteral("--at wants a local time such as 2026-12-17T20:00, 20:00 or "
                                    "\"tomorrow 20:00\", not \"%1\"")
                         .arg(atText));
        return 1;
    }
    ChannelList channels = ScanChannelFolder(workingFolderPath());
    if (channels.paths.isEmpty()) {
        streams.fail(QStringLiteral("no schedules in the working folder %1: fetch them with the "
                                    "window's 更新列表")
                         .arg(workingFolderPath()));
        return kNoSchedules;
    }
    if (parser.isSet(options.list))
        return listChannels(streams, channels, json);
    if (parser.isSet(options.show))
        return showChannel(streams, std::move(channels), parser.value(options.show));
    if (parser.isSet(options.now))
        return showNowAndNext(streams, channels, now, json);
    if (parser.isSet(options.search))
        return searchProgrammes(streams, channels, parser.value(options.search), now, json);
    return exportXmltv(streams, std::move(channels), parser.value(options.exportXmltv), now.date());
}

} // namespace

int RunCommandLine(const QStringList& arguments) {
    HoldLocalTimeZone();
    Streams streams;
    return streams.finish(runCommand(streams, arguments));
}

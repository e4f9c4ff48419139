#include "cli/command_line.h"

#include "cli/guide.h"
#include "cli/terminal_text.h"
#include "cli/xmltv_writer.h"
#include "platform/error.h"
#include "store/channel_file.h"
#include "store/channel_scan.h"
#include "store/workdir.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The exit status of a FILE argument the command line refuses to write to.
constexpr int kRefused = 2;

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
    QCommandLineOption exportXmltv{
        QStringLiteral("export-xmltv"),
        QStringLiteral("Writes the schedules as an XMLTV guide to FILE (- for the standard "
                       "output)."),
        QStringLiteral("FILE")};
    QCommandLineOption at{
        QStringLiteral("at"),
        QStringLiteral("Takes TIME (e.g. 2026-12-17T20:00, local time) as now, for --now and "
                       "for the days of schedules without dates in --export-xmltv."),
        QStringLiteral("TIME")};
};

// The scan's channels, read one file at a time; a file that can't be read is reported and
// passed over, and makes the run fail in the end.
class ChannelReader {
public:
    explicit ChannelReader(Streams& streams)
        : streams_(streams), channels_(ScanChannelFolder(workingFolderPath())) {}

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

int listChannels(Streams& streams) {
    for (const QString& name : ScanChannelFolder(workingFolderPath()).names)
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

int showChannel(Streams& streams, const QString& name) {
    ChannelReader reader(streams);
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
    if (const auto details = ReadChannelDetails(reader.channels().paths[i]))
        lines = LinesWithDetails(lines, *details, QDate::currentDate());
    for (const QString& line : lines)
        streams.out << TerminalSafe(line, true) << '\n';
    return 0;
}

int showNowAndNext(Streams& streams, const QDateTime& now) {
    ChannelReader reader(streams);
    QList<QStringList> rows{
        {QStringLiteral("频道"), QStringLiteral("正在播出"), QStringLiteral("下一个节目")}};
    for (qsizetype i = 0; i < reader.channels().names.size(); ++i) {
        QStringList lines;
        reader.read(i, lines);
        const NowAndNext cells =
            NowAndNextOf(lines, now, ReadChannelDetails(reader.channels().paths[i]));
        rows.append({TerminalSafe(reader.channels().names[i]), TerminalSafe(cells.now),
                     TerminalSafe(cells.next)});
    }
    streams.out << TextTable(rows);
    return reader.failed() ? 1 : 0;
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

// Writes the guide to OUTPUT in two passes over the channels, the channels and then their
// programmes, holding one channel at a time.
void writeGuide(ChannelReader& reader, QIODevice& output, QDate today) {
    const QString folder = workingFolderPath();
    const auto channelOf = [&](qsizetype i, const QStringList& lines) {
        const QString& path = reader.channels().paths[i];
        return GuideChannelOf(StableChannelId(QDir(folder).relativeFilePath(path)),
                              QFileInfo(path).fileName(), reader.channels().names[i], lines, today,
                              ReadChannelDetails(path));
    };
    XmltvGuideWriter guide(output);
    QList<bool> readable;
    for (qsizetype i = 0; i < reader.channels().paths.size(); ++i) {
        QStringList lines;
        readable.append(reader.read(i, lines));
        if (readable.back())
            guide.writeChannel(channelOf(i, {}));
    }
    for (qsizetype i = 0; i < reader.channels().paths.size(); ++i) {
        QStringList lines;
        if (readable[i] && reader.read(i, lines))
            guide.writeProgrammes(channelOf(i, lines));
    }
    guide.finish();
}

int exportXmltv(Streams& streams, const QString& target, QDate today) {
    ChannelReader reader(streams);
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

// The moment --at names, or the clock's.
bool nowOf(const QCommandLineParser& parser, const Options& options, QDateTime& now) {
    if (!parser.isSet(options.at)) {
        now = QDateTime::currentDateTime();
        return true;
    }
    now = QDateTime::fromString(parser.value(options.at), Qt::ISODate);
    return now.isValid();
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
    parser.addOptions({options.list, options.show, options.now, options.exportXmltv, options.at});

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
    const int commands = parser.isSet(options.list) + parser.isSet(options.show) +
                         parser.isSet(options.now) + parser.isSet(options.exportXmltv);
    if (commands != 1 || !parser.positionalArguments().isEmpty()) {
        streams.fail(QStringLiteral("give one of --list, --show NAME, --now, --export-xmltv FILE "
                                    "(see --help)"));
        return 1;
    }
    QDateTime now;
    if (!nowOf(parser, options, now)) {
        streams.fail(QStringLiteral("--at wants a local time such as 2026-12-17T20:00, not \"%1\"")
                         .arg(parser.value(options.at)));
        return 1;
    }
    if (parser.isSet(options.list))
        return listChannels(streams);
    if (parser.isSet(options.show))
        return showChannel(streams, parser.value(options.show));
    if (parser.isSet(options.now))
        return showNowAndNext(streams, now);
    return exportXmltv(streams, parser.value(options.exportXmltv), now.date());
}

} // namespace

int RunCommandLine(const QStringList& arguments) {
    Streams streams;
    return streams.finish(runCommand(streams, arguments));
}

/*
 * Unpacks one or several XMLTV guides into one set of channel files. ExtractGuideWithSources opens
 * the extra guides' files and hands them, with the one already open, to ExtractXmltvGuides, which
 * reads each guide in turn through a GuideReader that feeds a ProgrammeSorter and a
 * GuideDetailsWriter, charging the bytes read to USAGE. Once every guide is read, the reader's
 * outcome decides whether anything is written; then channel files are named and the sorter is
 * drained either straight into a ChannelFileWriter (one guide) or through a GuideMerge (several).
 * Details are stored and committed only after every file is written, and the channel list comes
 * last.
 */
#include "guide/xmltv_guide.h"

#include "guide/channel_file_writer.h"
#include "guide/guide_details_writer.h"
#include "guide/guide_input.h"
#include "guide/guide_merge.h"
#include "guide/guide_reader.h"
#include "guide/guide_text.h"
#include "guide/problem_log.h"
#include "guide/programme_sorter.h"
#include "guide/zipped_guide.h"
#include "tools/archiver/output_files.h"

#include <QStringList>
#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names at most five of the channels that neither were left out nor got a programme; with seven
// such channels the message reads "7 channels ... : a, b, c, d, e, ...", and with none nothing is
// said.
void sayChannelsWithoutProgrammes(ProblemLog& log, const QList<Channel>& channels) {
    QStringList names;
    for (const Channel& channel : channels)
        if (!channel.hasProgrammes && !channel.leftOut)
            names.append(Quoted(channel.id));
    if (names.isEmpty())
        return;
    constexpr qsizetype kNamed = 5;
    const QString more = names.size() > kNamed ? QStringLiteral(", ...") : QString();
    log.say(QStringLiteral("%1 channels have no programmes and get no file: %2%3")
                .arg(names.size())
                .arg(names.first(std::min(names.size(), kNamed)).join(QStringLiteral(", ")), more));
}

// The channels whose files were written, each with the file's size, so that the details are
// read only for the file they were written with, and the addresses of the guides whose
// programmes it holds (SOURCESOF: a bit for each guide).
bool storeChannelDetails(GuideDetailsWriter& details, int destination,
                         const QList<Channel>& channels, const QList<GuideToMerge>& guides,
                         const std::vector<quint64>& sourcesOf) {
    for (qsizetype i = 0; i < channels.size(); ++i) {
        const Channel& channel = channels[i];
        struct stat file {};
        if (!channel.hasProgrammes ||
            ::fstatat(destination, channel.fileName.constData(), &file, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        QList<QByteArray> addresses;
        // Bit SOURCE of sourcesOf[i] marks a guide that gave this channel a line; with
        // sourcesOf[i] = 0b101 the addresses of guides 0 and 2 are recorded, empty ones left out.
        for (qsizetype source = 0; source < guides.size(); ++source)
            if ((sourcesOf[i] >> source & 1) && !guides[source].address.isEmpty())
                addresses.append(guides[source].address);
        // The first refusal stops the loop; the caller then reports details.failure().
        if (!details.addChannel(i, channel.fileName, file.st_size, channel.id, channel.names,
                                channel.icon, addresses))
            return false;
    }
    return true;
}

// Closes the files it opened however the run ends.
struct OpenedGuides {
    QList<int> fds;
    // Only descriptors opened here are appended, so the caller's own FD for the first guide is
    // never closed by this.
    ~OpenedGuides() {
        for (const int fd : fds)
            ::close(fd);
    }
};

} // namespace

ExtractResult ExtractXmltvGuide(const QByteArray& path, int fd, int destination,
                                const RunLimits& limits, RunUsage& usage, qsizetype sortMemory,
                                const ChannelChoice& choice) {
    // A single guide lies in the whole file, with no correction and an empty address, so no
    // address is recorded.
    return ExtractXmltvGuides({GuideToMerge{path, fd, {}, {}, {}}}, destination, limits, usage,
                              sortMemory, choice);
}

// A plain XML document is checked first and taken whole; anything else is tried as a zip holding
// one guide.
std::optional<GuideWithin> FindGuide(int fd, quint64 size) {
    if (LooksLikeXmlDocument(fd))
        return GuideWithin{};
    return GuideInZip(fd, size);
}

ExtractResult ExtractGuideWithSources(const QByteArray& path, int fd, const GuideWithin& within,
                                      const QList<MergedSource>& sources, int destination,
                                      const RunLimits& limits, RunUsage& usage,
                                      const ChannelChoice& choice) {
    QList<GuideToMerge> guides;
    OpenedGuides opened;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const MergedSource& source = sources[i];
        const QByteArray address = source.address.toUtf8();
        // The first source stands for the guide already open: its FD and WITHIN are used, and only
        // the source's correction and address are taken.
        if (i == 0) {
            guides.append({path, fd, within, source.correction, address});
            continue;
        }
        // Not blocked by a pipe in its place: only a regular file is read.
        const int other = ::open(source.path.constData(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat file {};
        // Once the file is known to be regular, F_SETFL 0 clears O_NONBLOCK so later reads wait
        // for data; any failed step closes the descriptor and fails the whole run.
        if (other < 0 || ::fstat(other, &file) != 0 || !S_ISREG(file.st_mode) ||
            ::fcntl(other, F_SETFL, 0) != 0) {
            SayAbout(source.path, other < 0 ? "cannot open: " + SystemReason(errno)
                                            : QStringLiteral("not a regular file"));
            if (other >= 0)
                ::close(other);
            return ExtractResult::Failed;
        }
        // Recorded before FindGuide so that the early return below still closes it.
        opened.fds.append(other);
        const std::optional<GuideWithin> guide = FindGuide(other, quint64(file.st_size));
        if (!guide) {
            SayAbout(source.path, QStringLiteral("holds no guide (plain, gzip, xz or a zip of "
                                                 "one); only guides are merged"));
            return ExtractResult::Failed;
        }
        guides.append({source.path, other, *guide, source.correction, address});
    }
    return ExtractXmltvGuides(guides, destination, limits, usage, kGuideSortMemory, choice);
}

ExtractResult ExtractXmltvGuides(const QList<GuideToMerge>& guides, int destination,
                                 const RunLimits& limits, RunUsage& usage, qsizetype sortMemory,
                                 const ChannelChoice& choice) {
    // Refreshes the time zone from TZ so that days and times come out in the run's local time.
    tzset();
    ProblemLog log(guides.front().path);
    ProgrammeSorter sorter(destination, sortMemory);
    // Every return goes through END so that messages the log still holds are said.
    const auto end = [&](ExtractResult result) {
        log.sayWhatWasNotSaid();
        return result;
    };
    GuideDetailsWriter details(destination);
    if (!details.start()) {
        log.say(details.failure());
        return end(ExtractResult::Failed);
    }
    GuideReader reader(log, limits, usage, sorter, details, choice);
    for (qsizetype i = 0; i < guides.size(); ++i) {
        const GuideToMerge& guide = guides[i];
        log.concern(guide.path);
        GuideSource source(guide.fd, guide.within);
        // What is left of the input limit: with maxInput 100 and usage.input 70 the guide may hand
        // over 30 bytes; the min keeps the unsigned subtraction from wrapping when usage already
        // exceeds the limit.
        const quint64 allowance = limits.maxInput - std::min(usage.input, limits.maxInput);
        ReadAhead readAhead(source, allowance);
        reader.read(readAhead, quint32(i), guide.correction);
        // The bytes past the limit were refused, not read.
        usage.input += std::min(readAhead.handedOver(), allowance);
        // The first guide that stops the reader or turns out fatal ends the reading; the guides
        // after it are never opened.
        if (reader.stop() != GuideReader::Stop::None || !reader.fatal().isEmpty())
            break;
    }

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
    // The total is skipped plus kept: 3 skipped and 7 read give "3 of 10".
    if (reader.skipped() > 0)
        log.say(QStringLiteral("%1 of %2 programmes were skipped")
                    .arg(reader.skipped())
                    .arg(reader.skipped() + reader.programmes()));
    if (reader.leftOut() > 0)
        log.say(QStringLiteral("%1 programmes of channels not chosen were left out")
                    .arg(reader.leftOut()));
    if (reader.programmes() == 0) {
        log.say(reader.leftOut() > 0
                    ? QStringLiteral("the guide holds no programme of the chosen channels")
                    : QStringLiteral("the guide holds no programme that can be read"));
        return end(ExtractResult::Failed);
    }
    // Messages from here on concern the whole run, named after the first guide.
    log.concern(guides.front().path);
    sayChannelsWithoutProgrammes(log, reader.channels());
    // Named only now, because a channel may be declared anywhere in any guide.
    reader.nameChannelFiles();

    ChannelFileWriter writer(log, destination, limits, usage);
    std::vector<quint64> sourcesOf(size_t(reader.channels().size()), 0);
    const auto write = [&](const SortedLine& line) {
        // Records which guide each written line came from, for the addresses stored with the
        // channel's details.
        sourcesOf[line.channel] |= quint64(1) << line.source;
        return writer.add(reader.channels()[line.channel], line.start, line.text);
    };
    // One guide has no overlaps to resolve: its lines go straight to their files.
    GuideMerge merge(write, [&](const SortedLine& line) {
        details.dropProgramme(line.channel, line.start, line.source);
    });
    // Holds the last answer of write or merge.add, so that a refusal stops the drain and
    // merge.finish is not called after it.
    bool going = true;
    const bool drained = sorter.drain([&](const SortedLine& line) {
        return going = guides.size() == 1 ? write(line) : merge.add(line);
    });
    if (drained && going && guides.size() > 1)
        merge.finish();
    // Abandon comes before finish, which runs either way; the sorter's failure is said only after
    // the writer has finished.
    if (!drained)
        writer.abandon();
    const bool allWritten = writer.finish();
    if (!drained)
        log.say(sorter.failure());
    // A reached limit is reported as LimitReached even when the drain or a file failed as well.
    if (writer.limitReached())
        return end(ExtractResult::LimitReached);
    if (!drained || !allWritten)
        return end(ExtractResult::Failed);
    // Stored only after every channel file is written, since each file's size is taken from the
    // folder.
    if (!storeChannelDetails(details, destination, reader.channels(), guides, sourcesOf) ||
        !details.commit()) {
        log.say(details.failure());
        return end(ExtractResult::Failed);
    }
    // Done only when the channel list is written as well.
    return end(WriteGuideChannels(log, destination, reader.channels()) ? ExtractResult::Done
                                                                       : ExtractResult::Failed);
}

#include "guide/xmltv_guide.h"

#include "guide/channel_file_writer.h"
#include "guide/guide_details_writer.h"
#include "guide/guide_input.h"
#include "guide/guide_reader.h"
#include "guide/guide_text.h"
#include "guide/problem_log.h"
#include "guide/programme_sorter.h"

#include <QStringList>
#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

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

ExtractResult ExtractXmltvGuide(const QByteArray& path, int fd, int destination,
                                const RunLimits& limits, RunUsage& usage, qsizetype sortMemory,
                                const ChannelChoice& choice) {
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
    GuideReader reader(log, limits, usage, sorter, details, choice);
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
    if (reader.leftOut() > 0)
        log.say(QStringLiteral("%1 programmes of channels not chosen were left out")
                    .arg(reader.leftOut()));
    if (reader.programmes() == 0) {
        log.say(reader.leftOut() > 0
                    ? QStringLiteral("the guide holds no programme of the chosen channels")
                    : QStringLiteral("the guide holds no programme that can be read"));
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
    return end(WriteGuideChannels(log, destination, reader.channels()) ? ExtractResult::Done
                                                                       : ExtractResult::Failed);
}

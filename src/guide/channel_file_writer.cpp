/*
 * Writes a guide's programmes into one file per channel, and the list of channels that have
 * programmes. ChannelFileWriter::add takes lines channel by channel: a different Channel object
 * finishes the current file and creates the next. Lines gather in a buffer, under a day heading
 * whenever the date changes, and full blocks go out at the file's running offset. A byte limit
 * spans the whole run, and a failure removes only the affected file while the others go on.
 */
#include "guide/channel_file_writer.h"

#include "guide/guide_text.h"
#include "platform/guide_channels.h"
#include "tools/archiver/output_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <unistd.h>
#include <utility>

namespace {

// Bytes gathered of a channel file before they are written.
constexpr qsizetype kWriteBlock = 64 * 1024;

// The two digits of a number from 0 to 99.
std::array<char, 2> twoDigits(int number) {
    // For 7 this gives '0' and '7'.
    return {char('0' + number / 10), char('0' + number % 10)};
}

// "2026-12-17 星期四" and the line end.
void appendDayHeading(QByteArray& out, const LocalTime& time) {
    // Indexed by the weekday, with 0 as Sunday.
    static const char* const kWeekdays[] = {"日", "一", "二", "三", "四", "五", "六"};
    char year[12];
    const auto yearEnd = std::to_chars(year, year + sizeof year, time.year).ptr;
    const auto month = twoDigits(time.month), day = twoDigits(time.day);
    // Month 3 and day 9 give "-03-09 ".
    const char date[] = {'-', month[0], month[1], '-', day[0], day[1], ' '};
    out.append(year, yearEnd - year)
        .append(date, sizeof date)
        .append("星期")
        .append(kWeekdays[time.weekday])
        .append('\n');
}

} // namespace

bool WriteGuideChannels(ProblemLog& log, int destination, const QList<Channel>& channels) {
    QList<GuideChannel> listed;
    for (const Channel& channel : channels)
        if (channel.hasProgrammes)
            listed.append({QString::fromUtf8(channel.fileName), channel.shownName});
    const QByteArray text = GuideChannelsText(listed);
    const QByteArray partial = QByteArray(".") + kGuideChannelsFile + ".partial";
    const int fd = CreateFresh(destination, partial);
    bool written = fd >= 0 && WriteAll(fd, text.constData(), size_t(text.size()), 0);
    // Saved before close, which may overwrite errno, so a failed create or write reports its own
    // reason.
    const int error = errno;
    if (fd >= 0)
        written = ::close(fd) == 0 && written;
    // The list is written under a dotted .partial name and renamed only when whole, so the listed
    // name never holds half a list.
    if (written &&
        ::renameat(destination, partial.constData(), destination, kGuideChannelsFile) == 0)
        return true;
    // When the bytes were written, the failure was the close or the rename, and errno holds its
    // reason.
    log.say(QStringLiteral("%1: cannot write: %2")
                .arg(QLatin1String(kGuideChannelsFile), SystemReason(written ? errno : error)));
    ::unlinkat(destination, partial.constData(), 0);
    return false;
}

bool ChannelFileWriter::add(const Channel& channel, qint64 start, QByteArrayView text) {
    if (&channel != channel_) {
        finish();
        open(channel);
    }
    if (fd_ < 0)
        return true; // this channel's file failed; the others go on
    const LocalTime local = localTimes_.at(start);
    const qsizetype lineStart = pending_.size();
    // A date key: 2026-12-17 gives 20261217. Because open sets day_ to 0, a file's first line
    // always gets a heading.
    const int day = local.year * 10000 + local.month * 100 + local.day;
    if (day != day_) {
        appendDayHeading(pending_, local);
        day_ = day;
    }
    const char time[] = {twoDigits(local.hour)[0],   twoDigits(local.hour)[1],   ':',
                         twoDigits(local.minute)[0], twoDigits(local.minute)[1], ' '};
    pending_.append(time, sizeof time).append(text).append('\n');
    const quint64 lineSize = quint64(pending_.size() - lineStart);
    // The room left, clamped at zero: with a limit of 100, 90 bytes used and an 11-byte line, 11 >
    // 10 stops the run. The line's size includes any heading just added.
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
    if (pending_.size() >= kWriteBlock)
        flush();
    return true;
}

bool ChannelFileWriter::finish() {
    // A failed flush has already removed the file and set fd_ to -1 through fail.
    if (fd_ >= 0 && flush()) {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) == 0)
            closed_.append(channel_->fileName);
        else
            fail(SystemReason(errno));
    }
    channel_ = nullptr;
    // Nothing here clears failed_, so after one failed channel each later finish returns false.
    return !failed_;
}

void ChannelFileWriter::abandon() {
    discard();
    channel_ = nullptr;
}

void ChannelFileWriter::open(const Channel& channel) {
    channel_ = &channel;
    day_ = 0;
    offset_ = 0;
    pending_.truncate(0);
    fd_ = CreateFresh(destination_, channel.fileName);
    if (fd_ < 0) {
        log_.say(QString::fromUtf8(channel.fileName) + ": cannot create: " + SystemReason(errno));
        failed_ = true;
    }
}

bool ChannelFileWriter::flush() {
    // Each block is written at offset_, which counts the bytes already in the file.
    if (WriteAll(fd_, pending_.constData(), size_t(pending_.size()), off_t(offset_))) {
        offset_ += pending_.size();
        pending_.truncate(0);
        return true;
    }
    fail(SystemReason(errno));
    return false;
}

void ChannelFileWriter::fail(const QString& reason) {
    log_.say(QString::fromUtf8(channel_->fileName) + ": cannot write: " + reason +
             QStringLiteral("; the partial file was removed"));
    discard();
    failed_ = true;
}

void ChannelFileWriter::discard() {
    if (fd_ < 0)
        return;
    ::close(std::exchange(fd_, -1));
    ::unlinkat(destination_, channel_->fileName.constData(), 0);
}

#include "guide/programme_sorter.h"

#include "tools/archiver/output_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <tuple>
#include <unistd.h>

namespace {

// Bytes written to a run, and read back from one, at a time.
constexpr qsizetype kSpillBlock = 64 * 1024;
constexpr qsizetype kRecordHead = 4 + 8 + 8 + 4 + 4;
constexpr qsizetype kGrowWholeFrom = 64 * 1024;

bool comesBefore(const SortedLine& a, const SortedLine& b) {
    return std::tie(a.channel, a.start) < std::tie(b.channel, b.start);
}

} // namespace

// Reads one spilled run back record by record through a small buffer.
struct ProgrammeSorter::RunCursor {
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
            std::min<quint64>(end - next, std::max<quint64>(kSpillBlock, size - buffer.size()));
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
        std::memcpy(&current.stop, head + 12, 8);
        std::memcpy(&current.source, head + 20, 4);
        std::memcpy(&size, head + 24, 4);
        if (!need(kRecordHead + qsizetype(size)))
            return false;
        current.text = QByteArrayView(buffer.constData() + at + kRecordHead, size);
        at += kRecordHead + qsizetype(size);
        valid = true;
        return true;
    }
};

ProgrammeSorter::~ProgrammeSorter() {
    if (spill_ >= 0)
        ::close(spill_);
}

bool ProgrammeSorter::add(quint32 channel, qint64 start, QByteArrayView text, quint32 source,
                          qint64 stop) {
    // A run that must grow past its first 64 KiB is a big guide's: it takes its whole
    // budget at once rather than growing by copies into fresh memory again and again. Room
    // never touched costs nothing.
    if (arena_.size() >= kGrowWholeFrom && arena_.size() + text.size() > arena_.capacity()) {
        arena_.reserve(budget_);
        entries_.reserve(size_t(budget_) / sizeof(Entry));
    }
    entries_.push_back({start, stop, channel, quint32(text.size()), arena_.size(), source});
    arena_ += text;
    return arena_.size() + qsizetype(entries_.size() * sizeof(Entry)) < budget_ || spillRun();
}

bool ProgrammeSorter::drain(const std::function<bool(const SortedLine&)>& take) {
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

SortedLine ProgrammeSorter::lineOf(const Entry& entry) const {
    return {entry.channel, entry.start, QByteArrayView(arena_.constData() + entry.at, entry.size),
            entry.source, entry.stop};
}

// Most guides list each channel's programmes in time order, channel after channel: those are
// found in order and left so.
void ProgrammeSorter::sortEntries() {
    const auto before = [](const Entry& a, const Entry& b) {
        return std::tie(a.channel, a.start, a.at) < std::tie(b.channel, b.start, b.at);
    };
    if (!std::is_sorted(entries_.begin(), entries_.end(), before))
        std::sort(entries_.begin(), entries_.end(), before);
}

bool ProgrammeSorter::fail(const RunCursor& cursor) {
    failure_ = cursor.failure;
    return false;
}

bool ProgrammeSorter::openSpill() {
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

bool ProgrammeSorter::spillRun() {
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
        block.append(reinterpret_cast<const char*>(&entry.stop), 8);
        block.append(reinterpret_cast<const char*>(&entry.source), 4);
        block.append(reinterpret_cast<const char*>(&entry.size), 4);
        block.append(arena_.constData() + entry.at, entry.size);
        if (block.size() >= qsizetype(kSpillBlock) && !flush())
            return failed();
    }
    if (!block.isEmpty() && !flush())
        return failed();
    runs_.emplace_back(begin, spillEnd_);
    arena_.truncate(0);
    entries_.clear();
    return true;
}

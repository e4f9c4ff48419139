#include "tools/archiver/extract.h"

#include "guide/guide_input.h"
#include "guide/xmltv_guide.h"
#include "tools/archiver/blake2sp.h"
#include "tools/archiver/crc32.h"
#include "tools/archiver/output_files.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <isa-l/igzip_lib.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What libarchive reads from the archive at once: large enough that a big file costs few
// system calls, small enough to keep the memory of a run constant.
constexpr size_t ReadBlockSize = 128 * 1024;

// From this size on, a zip file stored whole is copied straight from the archive, and a deflated
// one is inflated straight from it (see below).
constexpr quint64 StraightReadMinimum = 1024 * 1024;

// The reader's reason; every failure is said with one.
QString readerReason(archive* a) {
    const char* reason = archive_error_string(a);
    return reason && *reason ? QString::fromUtf8(reason)
                             : QStringLiteral("the archive is damaged (no reason given)");
}

// libarchive's streaming reader over the archive's descriptor, from an offset on.
class Reader {
public:
    ~Reader() { archive_read_free(a_); }

    // Starts reading afresh at OFFSET; false with the reader's reason when that fails.
    bool openAt(int fd, quint64 offset) {
        archive_read_free(a_);
        a_ = archive_read_new();
        base_ = offset;
        archive_read_support_format_zip_streamable(a_);
        archive_read_support_format_rar(a_);
        archive_read_support_format_rar5(a_);
        return ::lseek(fd, off_t(offset), SEEK_SET) >= 0 &&
               archive_read_open_fd(a_, fd, ReadBlockSize) == ARCHIVE_OK;
    }
    archive* a() const { return a_; }
    // Where the current entry's headers begin (or the reader stopped), in the archive.
    quint64 headerPosition() const { return base_ + quint64(archive_read_header_position(a_)); }

private:
    archive* a_ = nullptr;
    quint64 base_ = 0;
};

struct File {
    int fd = -1;
    ~File() {
        if (fd >= 0)
            ::close(fd);
    }
};

EntryKind kindOf(archive_entry* entry) {
    if (archive_entry_hardlink(entry))
        return EntryKind::HardLink;
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
        return EntryKind::RegularFile;
    case AE_IFDIR:
        return EntryKind::Folder;
    case AE_IFLNK:
        return EntryKind::SymbolicLink;
    default:
        return EntryKind::Other;
    }
}

ArchiveFormat formatOf(archive* a) {
    switch (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_ZIP:
        return ArchiveFormat::Zip;
    case ARCHIVE_FORMAT_RAR:
        return ArchiveFormat::Rar4;
    case ARCHIVE_FORMAT_RAR_V5:
        return ArchiveFormat::Rar5;
    default:
        return ArchiveFormat::Other;
    }
}

ReadAt readerOf(int fd) {
    return [fd](quint64 offset, qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        qsizetype got = 0;
        while (got < size && offset + quint64(got) < quint64(std::numeric_limits<off_t>::max())) {
            const ssize_t n =
                ::pread(fd, bytes.data() + got, size_t(size - got), off_t(offset) + got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
        return bytes;
    };
}

struct WriteResult {
    enum class Status { Written, Failed, ArchiveBroken, LimitReached } status;
    QString reason;
};

// One step of an entry's data: a block, the end, or a failure.
struct DataBlock {
    enum class Kind { Data, End, Failed } kind = Kind::End;
    const char* data = nullptr;
    size_t size = 0;
    off_t offset = 0;
    WriteResult failure{};
};
using DataSource = std::function<DataBlock()>;

// The current entry's data in the blocks the reader hands out.
DataSource readerData(archive* a) {
    return [a] {
        const void* block;
        size_t size;
        la_int64_t offset;
        const int r = archive_read_data_block(a, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            return DataBlock{};
        if (r != ARCHIVE_OK)
            return DataBlock{DataBlock::Kind::Failed,
                             nullptr,
                             0,
                             0,
                             {r == ARCHIVE_FATAL ? WriteResult::Status::ArchiveBroken
                                                 : WriteResult::Status::Failed,
                              readerReason(a)}};
        return DataBlock{
            DataBlock::Kind::Data, static_cast<const char*>(block), size, off_t(offset), {}};
    };
}

// SIZE bytes stored whole at OFFSET of the archive, read straight into BUFFER piece by piece.
DataSource plainData(int fd, quint64 offset, quint64 size, QByteArray& buffer) {
    return [=, &buffer, done = quint64(0)]() mutable {
        if (done == size)
            return DataBlock{};
        const size_t want = size_t(std::min<quint64>(size - done, quint64(buffer.size())));
        ssize_t n;
        do
            n = ::pread(fd, buffer.data(), want, off_t(offset + done));
        while (n < 0 && errno == EINTR);
        if (n <= 0)
            return DataBlock{DataBlock::Kind::Failed,
                             nullptr,
                             0,
                             0,
                             {WriteResult::Status::ArchiveBroken,
                              n < 0 ? "cannot read: " + SystemReason(errno)
                                    : QStringLiteral("the data is cut short")}};
        const DataBlock block{
            DataBlock::Kind::Data, buffer.constData(), size_t(n), off_t(done), {}};
        done += quint64(n);
        return block;
    };
}

// The reads and the inflater of data taken straight from the archive, made at the first such
// entry and kept for the run.
struct StraightBuffers {
    QByteArray input = QByteArray(ReadBlockSize, Qt::Uninitialized);
    QByteArray output;
    std::unique_ptr<inflate_state> inflater;
};

// PACKED bytes of raw deflate data at OFFSET of the archive, read piece by piece and inflated
// with ISA-L, which inflates about twice as fast as zlib. The unpacked data is checked against
// the central record by the caller, as any stored data is.
DataSource inflatedData(int fd, quint64 offset, quint64 packed, StraightBuffers& buffers) {
    if (buffers.output.isEmpty())
        buffers.output.resize(ReadBlockSize);
    if (!buffers.inflater)
        buffers.inflater = std::make_unique<inflate_state>();
    isal_inflate_init(buffers.inflater.get());
    const auto broken = [](const QString& reason) {
        return DataBlock{
            DataBlock::Kind::Failed, nullptr, 0, 0, {WriteResult::Status::ArchiveBroken, reason}};
    };
    return [=, &buffers, read = quint64(0), done = quint64(0)]() mutable {
        inflate_state& state = *buffers.inflater;
        for (;;) {
            if (state.block_state == ISAL_BLOCK_FINISH)
                return DataBlock{};
            if (state.avail_in == 0 && read < packed) {
                const size_t want =
                    size_t(std::min<quint64>(packed - read, quint64(buffers.input.size())));
                ssize_t n;
                do
                    n = ::pread(fd, buffers.input.data(), want, off_t(offset + read));
                while (n < 0 && errno == EINTR);
                if (n <= 0)
                    return broken(n < 0 ? "cannot read: " + SystemReason(errno)
                                        : QStringLiteral("the data is cut short"));
                read += quint64(n);
                state.next_in = reinterpret_cast<uint8_t*>(buffers.input.data());
                state.avail_in = uint32_t(n);
            }
            state.next_out = reinterpret_cast<uint8_t*>(buffers.output.data());
            state.avail_out = uint32_t(buffers.output.size());
            if (isal_inflate(&state) < 0)
                return DataBlock{
                    DataBlock::Kind::Failed,
                    nullptr,
                    0,
                    0,
                    {WriteResult::Status::Failed, QStringLiteral("the deflated data is damaged")}};
            const size_t produced = size_t(buffers.output.size()) - state.avail_out;
            if (produced > 0) {
                const DataBlock block{
                    DataBlock::Kind::Data, buffers.output.constData(), produced, off_t(done), {}};
                done += produced;
                return block;
            }
            if (state.block_state != ISAL_BLOCK_FINISH && state.avail_in == 0 && read == packed)
                return DataBlock{
                    DataBlock::Kind::Failed,
                    nullptr,
                    0,
                    0,
                    {WriteResult::Status::Failed, QStringLiteral("the deflated data ends early")}};
        }
    };
}

// Where a zip entry's data is read straight from the archive, past the reader: a big file stored
// whole with its sizes after the data, which libarchive's streaming reader would search all
// through for the data descriptor's signature, and a big deflated file, inflated by a faster
// inflater than the reader's. Their sizes are known from the central record; the reader starts
// afresh after the data.
struct StraightRead {
    bool taken = false; // whether the entry's data is read this way
    quint64 at = 0;
    quint64 length = 0; // as it lies in the archive
    bool deflated = false;
};

StraightRead straightRead(const ZipCentralDirectory::Record& record, const ReadAt& readAt) {
    const bool plain =
        record.sizesAfterData && record.header.size && *record.header.size >= StraightReadMinimum;
    const bool deflated = record.deflated && record.deflated->size >= StraightReadMinimum;
    if (!plain && !deflated)
        return {};
    const std::optional<quint64> at = ZipDataOffset(readAt, record.localHeaderOffset);
    if (!at)
        return {};
    return {true, *at, plain ? *record.header.size : record.deflated->packedSize, !plain};
}

// What a zip entry's data must be, by its central record: its CRC-32 and size as stored,
// whatever the method (an encrypted entry's data is never written: the reader refuses it).
StoredFileHeader zipChecks(const ZipCentralDirectory::Record& record) {
    StoredFileHeader checks = record.header;
    if (!record.encrypted) {
        checks.crc = record.crc;
        if (record.sizesKnown)
            checks.size = record.size;
    }
    return checks;
}

// Copies an entry's data from SOURCE into a fresh file NAME in DESTINATION. Where STORED is
// given, the data must have the size and the checksums it states (CRC-32, BLAKE2sp). A file that
// does not arrive whole is removed again.
WriteResult writeEntry(const DataSource& source, int destination, const QByteArray& name,
                       const StoredFileHeader* stored, const RunLimits& limits, RunUsage& usage) {
    File file;
    file.fd = CreateFresh(destination, name);
    if (file.fd < 0)
        return {WriteResult::Status::Failed, "cannot create: " + SystemReason(errno)};

    const auto discard = [&](WriteResult::Status status, const QString& reason) {
        ::close(file.fd);
        file.fd = -1;
        ::unlinkat(destination, name.constData(), 0);
        return WriteResult{status, reason + QStringLiteral("; the partial file was removed")};
    };
    quint32 crc = 0;
    std::optional<Blake2sp> hash;
    if (stored && stored->blake2sp)
        hash.emplace();
    quint64 written = 0;
    for (;;) {
        const DataBlock block = source();
        if (block.kind == DataBlock::Kind::End)
            break;
        if (block.kind == DataBlock::Kind::Failed)
            return discard(block.failure.status, block.failure.reason);
        if (block.size > limits.maxBytes - usage.bytes)
            return discard(WriteResult::Status::LimitReached,
                           QStringLiteral("stopped: the run may write at most %1 bytes "
                                          "(--max-bytes)")
                               .arg(limits.maxBytes));
        if (!WriteAll(file.fd, block.data, block.size, block.offset))
            return discard(WriteResult::Status::Failed, "cannot write: " + SystemReason(errno));
        usage.bytes += block.size;
        written += block.size;
        const QByteArrayView data(block.data, qsizetype(block.size));
        if (stored)
            crc = Crc32(data, crc);
        if (hash)
            hash->update(data);
    }
    if (stored && stored->size && written != *stored->size)
        return discard(WriteResult::Status::Failed,
                       QStringLiteral("the data is cut short: %1 of %2 bytes")
                           .arg(written)
                           .arg(*stored->size));
    if (stored && stored->crc && crc != *stored->crc)
        return discard(WriteResult::Status::Failed, QStringLiteral("file CRC error"));
    if (hash && hash->digest() != *stored->blake2sp)
        return discard(WriteResult::Status::Failed, QStringLiteral("file BLAKE2sp hash error"));
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlinkat(destination, name.constData(), 0);
        return {WriteResult::Status::Failed, "cannot write: " + SystemReason(error)};
    }
    return {WriteResult::Status::Written, {}};
}

// Opens PATH for reading only when it is a regular file: a FIFO or a device would block or never
// end, so they are refused without waiting on them.
int openArchive(const QByteArray& path, quint64& size, QString& reason) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        reason = "cannot open: " + SystemReason(errno);
    } else if (!S_ISREG(st.st_mode)) {
        reason = QStringLiteral("cannot open: not a regular file");
    } else if (::fcntl(fd, F_SETFL, 0) != 0) {
        reason = "cannot open: " + SystemReason(errno);
    } else {
        size = quint64(st.st_size);
        return fd;
    }
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// The entry's name as text, from the reader or, where it needs the stored bytes, from STORED.
EntryNameDecoder::Name entryName(EntryNameDecoder& decoder, archive_entry* entry,
                                 ArchiveFormat format, const StoredFileHeader* stored) {
    // RAR 4 legacy names: the reader turns every 0x5C into '/', also the second byte of a
    // double-byte character such as 乗 (81 5C); the header keeps it. Zip names: the central
    // record holds them as stored, with their declared encoding.
    if (stored && ((format == ArchiveFormat::Rar4 && stored->encoding == NameEncoding::Legacy) ||
                   format == ArchiveFormat::Zip))
        return decoder.decode(stored->name, stored->encoding);
    // RAR 5 names are UTF-8 by the format; the reader keeps their bytes even where they are not.
    if (format == ArchiveFormat::Rar5) {
        if (const char* utf8 = archive_entry_pathname_utf8(entry))
            return decoder.decode(utf8, NameEncoding::Utf8);
    }
    // Legacy names arrive as the stored bytes, Unicode ones as UTF-8, unless they are not valid,
    // when the reader has no name at all.
    if (const char* reported = archive_entry_pathname(entry))
        return decoder.decode(reported, NameEncoding::Legacy);
    if (stored)
        return decoder.decode(stored->name, stored->encoding);
    return {};
}

} // namespace

ExtractResult ExtractArchive(const QByteArray& path, int destination, const RunLimits& limits,
                             RunUsage& usage, const ChannelChoice& choice,
                             const QList<MergedSource>& sources) {
    QString openFailure;
    quint64 archiveSize = 0;
    File archiveFile;
    archiveFile.fd = openArchive(path, archiveSize, openFailure);
    if (archiveFile.fd < 0) {
        SayAbout(path, openFailure);
        return ExtractResult::Failed;
    }
    // A guide is unpacked like an archive, whatever the file is called.
    if (const std::optional<GuideWithin> guide = FindGuide(archiveFile.fd, archiveSize))
        return ExtractGuideWithSources(path, archiveFile.fd, *guide,
                                       sources.isEmpty() ? QList<MergedSource>{{}} : sources,
                                       destination, limits, usage, choice);
    if (sources.size() > 1) {
        SayAbout(path, QStringLiteral("is a listing archive, and only guides are merged with "
                                      "other sources; nothing was unpacked"));
        return ExtractResult::Failed;
    }
    Reader reader;
    if (!reader.openAt(archiveFile.fd, 0)) {
        SayAbout(path, readerReason(reader.a()));
        return ExtractResult::Failed;
    }
    const ReadAt readAt = readerOf(archiveFile.fd);
    EntryNameDecoder decoder;
    std::optional<ZipCentralDirectory> central; // made at the first zip entry
    StraightBuffers straightBuffers;            // for data taken straight from the archive
    bool ok = true;
    for (;;) {
        archive_entry* entry;
        const int r = archive_read_next_header(reader.a(), &entry);
        const ArchiveFormat format = formatOf(reader.a());
        if (r == ARCHIVE_EOF) {
            const HeaderWalk end = WalkHeaders(format, readAt, reader.headerPosition());
            if (end.found != HeaderWalk::Found::End) {
                SayAbout(path,
                         QStringLiteral("the archive is cut short: its end record is missing"));
                ok = false;
            } else if (central && central->next()) {
                SayAbout(path, QStringLiteral("the central directory lists entries the archive "
                                              "does not hold: the archive is damaged"));
                ok = false;
            }
            break;
        }
        // A name that can't be converted is a warning this code answers itself (entryName).
        const bool nameWarning = r == ARCHIVE_WARN && !archive_entry_pathname(entry);
        if (r < ARCHIVE_OK && !nameWarning)
            SayAbout(path, readerReason(reader.a()));
        if (r < ARCHIVE_WARN) {
            ok = false;
            break;
        }
        if (++usage.entries > limits.maxEntries) {
            SayAbout(path, QStringLiteral("stopped: the run may read at most %1 entries "
                                          "(--max-entries)")
                               .arg(limits.maxEntries));
            return ExtractResult::LimitReached;
        }

        const quint64 position = reader.headerPosition();
        HeaderWalk walk;
        std::optional<ZipCentralDirectory::Record> record;
        if (format == ArchiveFormat::Zip) {
            if (!central)
                central.emplace(readAt, archiveSize);
            // A reader that lost its way in a damaged local header finds the next one: each
            // entry must then be the one its central record describes, or a wrong file would
            // pass for the record's. Without a central directory (cut short) the archive fails
            // at its end.
            const bool listed = central->found();
            record = central->next();
            const QString mismatch = !listed   ? QString()
                                     : !record ? QStringLiteral("the central directory does not "
                                                                "list it")
                                     : !record->startsAt(position)
                                         ? QStringLiteral("it is not where the central directory "
                                                          "puts its entry")
                                         : record->localHeaderMismatch(readAt);
            if (!mismatch.isEmpty()) {
                SayAbout(path, QStringLiteral("the entry at offset %1 does not match the central "
                                              "directory (%2): the archive is damaged")
                                   .arg(position)
                                   .arg(mismatch));
                ok = false;
                break;
            }
            if (record)
                walk = {HeaderWalk::Found::FileHeader, zipChecks(*record)};
            else if (!archive_entry_pathname(entry))
                walk = WalkHeaders(format, readAt, position);
        } else
            walk = WalkHeaders(format, readAt, position);
        const bool haveHeader = walk.found == HeaderWalk::Found::FileHeader;
        const EntryNameDecoder::Name name =
            entryName(decoder, entry, format, haveHeader ? &walk.header : nullptr);
        const EntryKind kind = record && record->kind ? *record->kind : kindOf(entry);
        const Placement placement = PlaceEntry(name.text, kind);
        if (placement.action == Placement::Action::Ignore)
            continue;
        if (name.escaped)
            SayAbout(path, QStringLiteral("%1: the name holds bytes that are not valid in its "
                                          "encoding; they are written as %XX")
                               .arg(name.text));
        if (name.hasControl)
            SayAbout(path, QStringLiteral("%1: the name holds control characters; they are "
                                          "written as %XX")
                               .arg(name.text));
        if (placement.action == Placement::Action::Skip) {
            SayAbout(path, QStringLiteral("%1: skipped, %2").arg(name.text, placement.skipReason));
            continue;
        }
        const bool checked = format == ArchiveFormat::Rar4 || format == ArchiveFormat::Rar5;
        if (checked && !haveHeader) {
            SayAbout(path,
                     name.text + QStringLiteral(": its header can't be read to check the data"));
            ok = false;
            continue;
        }
        const StraightRead straight = record ? straightRead(*record, readAt) : StraightRead{};
        const StoredFileHeader& checks = walk.header;
        const DataSource source =
            !straight.taken ? readerData(reader.a())
            : straight.deflated
                ? inflatedData(archiveFile.fd, straight.at, straight.length, straightBuffers)
                : plainData(archiveFile.fd, straight.at, straight.length, straightBuffers.input);
        const WriteResult result = writeEntry(source, destination, placement.baseName.toUtf8(),
                                              checked || record ? &checks : nullptr, limits, usage);
        if (result.status != WriteResult::Status::Written)
            SayAbout(path, name.text + ": " + result.reason);
        if (result.status == WriteResult::Status::LimitReached)
            return ExtractResult::LimitReached;
        if (result.status == WriteResult::Status::ArchiveBroken) {
            ok = false;
            break;
        }
        ok = ok && result.status == WriteResult::Status::Written;
        if (!straight.taken)
            continue;
        const quint64 end = straight.at + straight.length;
        if (!reader.openAt(archiveFile.fd,
                           record->sizesAfterData ? ZipResumeOffset(readAt, end) : end)) {
            SayAbout(path, readerReason(reader.a()));
            ok = false;
            break;
        }
    }
    return ok ? ExtractResult::Done : ExtractResult::Failed;
}

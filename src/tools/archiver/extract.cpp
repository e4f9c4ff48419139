#include "tools/archiver/extract.h"

#include "tools/archiver/archiver_core.h"
#include "tools/archiver/crc32.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void say(const QByteArray& archive, const QString& what) {
    std::fprintf(stderr, "winrar.exe: %s: %s\n", archive.constData(), what.toUtf8().constData());
}

QString systemReason(int error) {
    return QString::fromUtf8(std::strerror(error));
}

// The whole archive, mapped read-only: libarchive reads it from memory and the name scan looks
// at the very same bytes.
class MappedFile {
public:
    explicit MappedFile(const QByteArray& path) {
        fd_ = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
            error_ = errno;
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            error_ = EINVAL;
            return;
        }
        size_ = size_t(st.st_size);
        if (size_ == 0)
            return;
        void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (map == MAP_FAILED)
            error_ = errno;
        else
            data_ = static_cast<const char*>(map);
    }
    ~MappedFile() {
        if (data_)
            ::munmap(const_cast<char*>(data_), size_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    int error() const { return error_; }
    QByteArrayView bytes() const { return data_ ? QByteArrayView(data_, size_) : ""; }

private:
    int fd_ = -1;
    int error_ = 0;
    const char* data_ = nullptr;
    size_t size_ = 0;
};

struct Reader {
    archive* a = archive_read_new();
    ~Reader() { archive_read_free(a); }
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

LegacyNames::Format formatOf(archive* a) {
    switch (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_ZIP:
        return LegacyNames::Format::Zip;
    case ARCHIVE_FORMAT_RAR:
        return LegacyNames::Format::Rar4;
    default:
        return LegacyNames::Format::Other;
    }
}

struct WriteResult {
    enum class Status { Written, Failed, ArchiveBroken } status;
    QString reason;
};

bool writeAll(int fd, const char* data, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
}

// Creates NAME afresh in DESTINATION (whatever had that name, a link included, is removed first
// and never written through) and copies the current entry's data into it in the blocks the
// reader hands out. Unless EXPECTEDCRC is null the data must have that CRC-32: libarchive 3.6
// does not check the CRC of stored RAR 4 files itself. A file that does not arrive whole is
// removed again.
WriteResult writeEntry(archive* a, int destination, const QByteArray& name,
                       const quint32* expectedCrc) {
    if (::unlinkat(destination, name.constData(), 0) != 0 && errno != ENOENT)
        return {WriteResult::Status::Failed, "cannot replace: " + systemReason(errno)};
    const int fd = ::openat(destination, name.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return {WriteResult::Status::Failed, "cannot create: " + systemReason(errno)};

    const auto discard = [&](WriteResult::Status status, const QString& reason) {
        ::close(fd);
        ::unlinkat(destination, name.constData(), 0);
        return WriteResult{status, reason + QStringLiteral("; the partial file was removed")};
    };
    quint32 crc = 0;
    for (;;) {
        const void* block;
        size_t size;
        la_int64_t offset;
        const int r = archive_read_data_block(a, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK)
            return discard(r == ARCHIVE_FATAL ? WriteResult::Status::ArchiveBroken
                                              : WriteResult::Status::Failed,
                           QString::fromUtf8(archive_error_string(a)));
        if (!writeAll(fd, static_cast<const char*>(block), size, off_t(offset)))
            return discard(WriteResult::Status::Failed, "cannot write: " + systemReason(errno));
        if (expectedCrc)
            crc = Crc32(QByteArrayView(static_cast<const char*>(block), qsizetype(size)), crc);
    }
    if (expectedCrc && crc != *expectedCrc)
        return discard(WriteResult::Status::Failed, QStringLiteral("file CRC error"));
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlinkat(destination, name.constData(), 0);
        return {WriteResult::Status::Failed, "cannot write: " + systemReason(error)};
    }
    return {WriteResult::Status::Written, {}};
}

} // namespace

bool ExtractArchive(const QByteArray& path, int destination) {
    const MappedFile file(path);
    if (file.error()) {
        say(path, "cannot open: " + systemReason(file.error()));
        return false;
    }
    Reader reader;
    archive_read_support_format_zip(reader.a);
    archive_read_support_format_rar(reader.a);
    archive_read_support_format_rar5(reader.a);
    const QByteArrayView bytes = file.bytes();
    if (archive_read_open_memory(reader.a, bytes.data(), size_t(bytes.size())) != ARCHIVE_OK) {
        say(path, QString::fromUtf8(archive_error_string(reader.a)));
        return false;
    }

    // Known once the first header tells the format.
    std::optional<LegacyNames> legacy;
    QList<Rar4FileHeader> rar4Headers;
    qsizetype index = -1; // of the entry in the archive
    bool ok = true;
    for (;;) {
        archive_entry* entry;
        const int r = archive_read_next_header(reader.a, &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_OK)
            say(path, QString::fromUtf8(archive_error_string(reader.a)));
        if (r < ARCHIVE_WARN) {
            ok = false;
            break;
        }
        if (!legacy) {
            const LegacyNames::Format format = formatOf(reader.a);
            legacy = LegacyNames::scan(format, bytes);
            if (format == LegacyNames::Format::Rar4)
                rar4Headers = Rar4FileHeaders(bytes);
        }
        ++index;

        const char* reported = archive_entry_pathname(entry);
        const QString name = EntryName(*legacy, reported ? reported : "");
        const Placement placement = PlaceEntry(name, kindOf(entry));
        if (placement.action == Placement::Action::Ignore)
            continue;
        if (placement.action == Placement::Action::Skip) {
            say(path, QStringLiteral("%1: skipped, %2").arg(name, placement.skipReason));
            continue;
        }
        const quint32* expectedCrc = index < rar4Headers.size() ? &rar4Headers[index].crc : nullptr;
        const WriteResult result =
            writeEntry(reader.a, destination, placement.baseName.toUtf8(), expectedCrc);
        if (result.status == WriteResult::Status::Written)
            continue;
        say(path, name + ": " + result.reason);
        ok = false;
        if (result.status == WriteResult::Status::ArchiveBroken)
            break;
    }
    return ok;
}

/*
 * Tells whether a zip archive holds exactly one guide and where its data lies. GuideInZip reads
 * through a pread-based reader, checks the local header signature, walks the central directory for
 * a single non-folder entry, validates that entry's method, encryption, sizes and local header,
 * then finds and bounds-checks its data. Whether that data begins as an XML document is judged
 * from its first 64 bytes, inflated from up to 16 KiB of packed data when the entry is deflated.
 */
#include "guide/zipped_guide.h"

#include "tools/archiver/archiver_core.h"

#include <cerrno>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr quint16 kStored = 0;
constexpr quint16 kDeflated = 8;
// Bytes of an entry looked at to tell a guide: enough for an XML declaration's start.
constexpr qsizetype kHead = 64;
// Deflated bytes inflated to find them.
constexpr qsizetype kPackedHead = 16 * 1024;

// Retries only on EINTR; a failed read gives an empty array and a short one fewer bytes, so
// callers see missing data, not an error.
ReadAt readerOf(int fd) {
    return [fd](quint64 offset, qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        ssize_t n;
        do
            n = ::pread(fd, bytes.data(), size_t(size), off_t(offset));
        while (n < 0 && errno == EINTR);
        bytes.truncate(std::max<ssize_t>(n, 0));
        return bytes;
    };
}

// The first bytes the deflated PACKED unpacks to, as far as they come out.
QByteArray inflatedHead(const QByteArray& packed) {
    z_stream z{};
    // Negative window bits select raw deflate, since zip entries carry no zlib header.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return {};
    QByteArray head(kHead, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    z.avail_in = uInt(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(head.data());
    z.avail_out = uInt(head.size());
    // One call fills at most kHead bytes; whatever came out before the input ran out or an error
    // is kept, possibly nothing.
    inflate(&z, Z_SYNC_FLUSH);
    head.truncate(head.size() - qsizetype(z.avail_out));
    inflateEnd(&z);
    return head;
}

// An entry is a folder by its recorded kind or by a name ending in a slash.
bool isFolder(const ZipCentralDirectory::Record& record) {
    return record.kind == EntryKind::Folder || record.header.name.endsWith('/');
}

} // namespace

std::optional<GuideWithin> GuideInZip(int fd, quint64 size) {
    const ReadAt readAt = readerOf(fd);
    // A file not starting with a local header signature is not looked into as a zip.
    if (!readAt(0, 4).startsWith("PK\x03\x04"))
        return std::nullopt;
    ZipCentralDirectory central(readAt, size);
    if (!central.found())
        return std::nullopt;
    std::optional<ZipCentralDirectory::Record> file;
    while (const std::optional<ZipCentralDirectory::Record> record = central.next()) {
        if (isFolder(*record))
            continue;
        if (file)
            return std::nullopt; // more than one file: a listing
        file = record;
    }
    // An entry of unknown kind is accepted; only a known kind other than a regular file refuses
    // it.
    if (!file || file->encrypted || !file->sizesKnown ||
        (file->method != kStored && file->method != kDeflated) ||
        (file->kind && file->kind != EntryKind::RegularFile) ||
        !file->localHeaderMismatch(readAt).isEmpty())
        return std::nullopt;
    const std::optional<quint64> at = ZipDataOffset(readAt, file->localHeaderOffset);
    // Written as a subtraction so nothing overflows: with SIZE 1000, data at 900 and a packed size
    // of 200, 200 > 100 refuses it.
    if (!at || *at > size || file->packedSize > size - *at)
        return std::nullopt;
    const bool deflated = file->method == kDeflated;
    // A stored entry needs only its first 64 bytes; a deflated one gets up to 16 KiB of packed
    // data to yield them.
    const QByteArray head =
        deflated
            ? inflatedHead(readAt(*at, qsizetype(std::min<quint64>(file->packedSize, kPackedHead))))
            : readAt(*at, qsizetype(std::min<quint64>(file->packedSize, kHead)));
    // A deflated entry holds the document itself, not a compressed one.
    if (!LooksLikeXmlBytes(head) ||
        (deflated && (head.startsWith("\x1f\x8b") || head.startsWith("\xfd"
                                                                     "7zXZ"))))
        return std::nullopt;
    // The data's offset and packed length, whether it is deflated, and the CRC and unpacked size
    // to check it against.
    return GuideWithin{*at, file->packedSize, deflated, file->crc, file->size};
}

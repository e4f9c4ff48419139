#include "archive_fixtures.h"

#include "tools/archiver/blake2sp.h"
#include "tools/archiver/crc32.h"

#include <QStringEncoder>
#include <QTest>
#include <archive.h>
#include <archive_entry.h>
#include <clocale>
#include <string>

namespace fixtures {
namespace {

// libarchive's zip writer sets bit 11 for non-ASCII names exactly when the process's character
// set is UTF-8, and copies the bytes untouched otherwise; so the writer runs under the locale
// that gives the wanted kind of name, and the test's own locale comes back afterwards.
class CharacterSet {
public:
    explicit CharacterSet(const char* locale) : saved_(std::setlocale(LC_CTYPE, nullptr)) {
        std::setlocale(LC_CTYPE, locale);
    }
    ~CharacterSet() { std::setlocale(LC_CTYPE, saved_.c_str()); }

private:
    std::string saved_;
};

la_ssize_t appendTo(archive*, void* sink, const void* data, size_t size) {
    static_cast<QByteArray*>(sink)->append(static_cast<const char*>(data), qsizetype(size));
    return la_ssize_t(size);
}

} // namespace

QByteArray zip(const QList<ZipMember>& members, bool utf8Flag, bool stored) {
    const CharacterSet characterSet(utf8Flag ? "C.UTF-8" : "C");
    QByteArray out;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (stored)
        archive_write_set_option(a, "zip", "compression", "store");
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(a, &out, nullptr, appendTo, nullptr);
    for (const ZipMember& member : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_copy_pathname(entry, member.name.constData());
        archive_entry_set_mtime(entry, 1262304000, 0);
        if (member.symlinkTo.isEmpty()) {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, member.content.size());
        } else {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_copy_symlink(entry, member.symlinkTo.constData());
        }
        if (archive_write_header(a, entry) != ARCHIVE_OK)
            qWarning("zip fixture: %s", archive_error_string(a));
        if (!member.content.isEmpty())
            archive_write_data(a, member.content.constData(), size_t(member.content.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

namespace {

void putVint(QByteArray& out, quint64 value) {
    do {
        const quint8 low = value & 0x7f;
        value >>= 7;
        out.append(char(value ? low | 0x80 : low));
    } while (value);
}

void putLe32(QByteArray& out, quint32 value) {
    for (int i = 0; i < 4; ++i)
        out.append(char(value >> (8 * i)));
}

// A block: CRC-32 of what follows it, the header's size, the header.
QByteArray rar5Block(const QByteArray& header) {
    QByteArray sized;
    putVint(sized, quint64(header.size()));
    sized += header;
    QByteArray block;
    putLe32(block, Crc32(sized));
    return block + sized;
}

} // namespace

QByteArray rar5(const QList<Rar5File>& files) {
    QByteArray out("Rar!\x1a\x07\x01\x00", 8);
    out += rar5Block(QByteArray("\x01\x00\x00", 3)); // main header: no flags
    for (const Rar5File& file : files) {
        const bool hashed = file.check == Rar5Check::Blake2spOnly;
        QByteArray extra; // one hash record: its size, type 2, hash type 0 (BLAKE2sp), digest
        if (hashed) {
            Blake2sp hash;
            hash.update(file.content);
            const QByteArray record = QByteArray("\x02\x00", 2) + hash.digest();
            putVint(extra, quint64(record.size()));
            extra += record;
        }
        QByteArray header;
        putVint(header, 2);                  // file header
        putVint(header, hashed ? 0x3 : 0x2); // with a data area, and an extra area if hashed
        if (hashed)
            putVint(header, quint64(extra.size()));
        putVint(header, quint64(file.content.size()));
        putVint(header, hashed ? 0x0 : 0x4); // whether the data CRC is present
        putVint(header, quint64(file.content.size()));
        putVint(header, 0x20); // archive attribute
        if (!hashed)
            putLe32(header, file.crc.value_or(Crc32(file.content)));
        putVint(header, 0); // stored, version 0
        putVint(header, 0); // made on Windows
        putVint(header, quint64(file.name.size()));
        header += file.name + extra;
        out += rar5Block(header) + file.content;
    }
    return out + rar5Block(QByteArray("\x05\x00\x00", 3)); // end of archive
}

QList<ReadEntry> readBack(const QByteArray& archive) {
    const CharacterSet characterSet("C.UTF-8"); // as the archiver runs
    QList<ReadEntry> entries;
    struct archive* a = archive_read_new();
    archive_read_support_format_all(a);
    archive_read_open_memory(a, archive.constData(), size_t(archive.size()));
    archive_entry* entry;
    int r;
    while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
        ReadEntry read{archive_entry_pathname(entry), {}};
        char buffer[4096];
        la_ssize_t n;
        while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0)
            read.content.append(buffer, n);
        if (n < 0)
            QTest::qFail(archive_error_string(a), __FILE__, __LINE__);
        entries.append(read);
    }
    if (r != ARCHIVE_EOF)
        QTest::qFail(archive_error_string(a), __FILE__, __LINE__);
    archive_read_free(a);
    return entries;
}

QByteArray gbk(const QString& text) {
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

} // namespace fixtures

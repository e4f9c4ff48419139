/*
 * Builds test archives byte for byte. Zip files come from libarchive's writer, zip64 files from a
 * hand-made writer, and stored RAR 5 archives from hand-built blocks; libarchive also reads
 * archives back. Zip64Writer keeps its state behind a pointer, and the caller calls begin, write
 * any number of times and end for each entry, then finish once. Each end appends the entry's
 * central record to a buffer, and finish writes that buffer before the end records. The central
 * records rely on the local header position taken in begin, and end seeks back into that header
 * unless the sizes follow the data.
 */
#include "archive_fixtures.h"

#include "tools/archiver/blake2sp.h"
#include "tools/archiver/crc32.h"

#include <QBuffer>
#include <QStringEncoder>
#include <QTest>
#include <archive.h>
#include <archive_entry.h>
#include <clocale>
#include <string>
#include <zlib.h>

namespace fixtures {
namespace {

// libarchive's zip writer sets bit 11 for non-ASCII names exactly when the process's character
// set is UTF-8, and copies the bytes untouched otherwise; so the writer runs under the locale
// that gives the wanted kind of name, and the test's own locale comes back afterwards.
class CharacterSet {
public:
    // The locale name is copied into a string before switching, because the pointer setlocale
    // returns may be overwritten by the next call.
    explicit CharacterSet(const char* locale) : saved_(std::setlocale(LC_CTYPE, nullptr)) {
        std::setlocale(LC_CTYPE, locale);
    }
    // Restoring in the destructor brings the test's locale back on every way out of the scope, an
    // exception included.
    ~CharacterSet() { std::setlocale(LC_CTYPE, saved_.c_str()); }

private:
    std::string saved_;
};

// libarchive's write callback appends each block to the QByteArray given as client data and
// reports the whole size as written.
la_ssize_t appendTo(archive*, void* sink, const void* data, size_t size) {
    static_cast<QByteArray*>(sink)->append(static_cast<const char*>(data), qsizetype(size));
    return la_ssize_t(size);
}

} // namespace

QByteArray zip(const QList<ZipMember>& members, bool utf8Flag, bool stored) {
    // The guard is held until the function returns, because the writer's handling of names depends
    // on the locale current while headers are written.
    const CharacterSet characterSet(utf8Flag ? "C.UTF-8" : "C");
    QByteArray out;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (stored)
        archive_write_set_option(a, "zip", "compression", "store");
    // A last block of 1 byte turns off padding, so the output ends exactly at the zip end record.
    archive_write_set_bytes_in_last_block(a, 1);
    // &out is the client data that appendTo receives; no open or close callbacks are given.
    archive_write_open(a, &out, nullptr, appendTo, nullptr);
    for (const ZipMember& member : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_copy_pathname(entry, member.name.constData());
        // A fixed time keeps the output bytes dependent only on the members.
        archive_entry_set_mtime(entry, 1262304000, 0);
        // An empty symlinkTo marks a regular file with its size set; a link gets mode 0777 and a
        // target instead.
        if (member.symlinkTo.isEmpty()) {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, member.content.size());
        } else {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_copy_symlink(entry, member.symlinkTo.constData());
        }
        // A header failure is only logged, and the loop still goes on to the entry's data.
        if (archive_write_header(a, entry) != ARCHIVE_OK)
            qWarning("zip fixture: %s", archive_error_string(a));
        // Empty content makes no data call at all.
        if (!member.content.isEmpty())
            archive_write_data(a, member.content.constData(), size_t(member.content.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

namespace {

// All the put helpers write little-endian, low byte first.
void putLe16(QByteArray& out, quint16 value) {
    out.append(char(value & 0xff));
    out.append(char(value >> 8));
}

void putLe32(QByteArray& out, quint32 value) {
    for (int i = 0; i < 4; ++i)
        out.append(char(value >> (8 * i)));
}

// The low 32 bits are written first, then the high ones.
void putLe64(QByteArray& out, quint64 value) {
    putLe32(out, quint32(value));
    putLe32(out, quint32(value >> 32));
}

// This is the value a 32-bit zip field holds when its real value is in the zip64 field.
constexpr quint32 InZip64Field = 0xffffffff;

// The 32-bit field of VALUE: the value itself, or the mark that it is in the zip64 field.
quint32 field32(quint64 value, bool inZip64) {
    return inZip64 ? InZip64Field : quint32(value);
}

} // namespace

// central gathers the finished entries' records, and entries counts them for the end records.
// name, localAt, crc, size and packed describe the entry between begin and end.
struct Zip64Writer::State {
    State(QIODevice& device, Zip64Layout chosen) : out(device), layout(chosen) {}
    QIODevice& out;
    Zip64Layout layout;
    QByteArray central;
    quint64 entries = 0;
    // The entry being written.
    QByteArray name;
    quint64 localAt = 0;
    quint32 crc = 0;
    quint64 size = 0, packed = 0;
    z_stream deflater{};

    // Every byte written through put is added to packed; a short write fails the running test.
    void put(QByteArrayView bytes) {
        if (out.write(bytes.data(), bytes.size()) != bytes.size())
            QTest::qFail("zip64 fixture: cannot write", __FILE__, __LINE__);
        packed += quint64(bytes.size());
    }
    // Deflates DATA (with FLUSH) into the archive.
    void deflate(QByteArrayView data, int flush) {
        // One 64 KiB buffer on the stack is reused for each round of output.
        char buffer[64 * 1024];
        deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        deflater.avail_in = uInt(data.size());
        // A completely filled buffer means zlib may hold more output, so the loop repeats until a
        // round leaves room. With Z_FINISH, this drains the stream.
        do {
            deflater.next_out = reinterpret_cast<Bytef*>(buffer);
            deflater.avail_out = sizeof buffer;
            ::deflate(&deflater, flush);
            put(QByteArrayView(buffer, qsizetype(sizeof buffer - deflater.avail_out)));
        } while (deflater.avail_out == 0);
    }
    // Bit 3 of the general-purpose flags says that a data descriptor follows the data.
    quint16 flags() const { return layout.sizesAfterData ? 0x0008 : 0; }
    // Method 0 is stored and method 8 is deflate.
    quint16 method() const { return layout.stored ? 0 : 8; }
};

Zip64Writer::Zip64Writer(QIODevice& out, Zip64Layout layout)
    : s_(std::make_unique<State>(out, layout)) {}

Zip64Writer::~Zip64Writer() = default;

void Zip64Writer::begin(const QByteArray& name) {
    State& s = *s_;
    s.name = name;
    // The local header's offset is read from the device, so the central record and the later
    // patches are correct even when the device did not start at 0.
    s.localAt = quint64(s.out.pos());
    s.crc = 0;
    s.size = 0;
    // The sizes and CRC are zero until known: after the data, in its descriptor or filled in.
    QByteArray head("PK\x03\x04");
    putLe16(head, 45); // version needed: zip64
    putLe16(head, s.flags());
    putLe16(head, s.method());
    putLe32(head, 0x3c210000); // 2010-01-01 00:00
    putLe32(head, 0);
    // With zip64 sizes, the local 32-bit sizes are all ones to point at the zip64 field; otherwise
    // they are zero until patched or given by the descriptor.
    putLe32(head, field32(0, s.layout.sizes));
    putLe32(head, field32(0, s.layout.sizes));
    putLe16(head, quint16(name.size()));
    // The 20 bytes are 2 for the tag, 2 for the length and 16 for the two 64-bit sizes.
    putLe16(head, s.layout.sizes ? 20 : 0);
    head += name;
    if (s.layout.sizes) {
        putLe16(head, 0x0001);
        putLe16(head, 16);
        putLe64(head, 0);
        putLe64(head, 0);
    }
    s.put(head);
    // packed is reset after the header has gone through put, so from here it counts only the
    // entry's compressed bytes.
    s.packed = 0;
    if (!s.layout.stored)
        deflateInit2(&s.deflater, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
}

void Zip64Writer::write(QByteArrayView data) {
    State& s = *s_;
    // The CRC and size run over the unpacked data, piece by piece.
    s.crc = Crc32(data, s.crc);
    s.size += quint64(data.size());
    if (s.layout.stored)
        s.put(data);
    else
        s.deflate(data, Z_NO_FLUSH);
}

void Zip64Writer::end() {
    State& s = *s_;
    if (!s.layout.stored) {
        // Z_FINISH with no input flushes what zlib still holds.
        s.deflate({}, Z_FINISH);
        deflateEnd(&s.deflater);
    }
    // This is taken before the descriptor is put, because put would add the descriptor's bytes to
    // packed.
    const quint64 packed = s.packed;
    QByteArray sizes; // CRC and sizes, as the local header or the descriptor holds them
    putLe32(sizes, s.crc);
    // With zip64 sizes, the descriptor is 4 + 4 + 8 + 8 = 24 bytes with its signature; otherwise
    // it is 4 + 4 + 4 + 4 = 16.
    if (s.layout.sizes) {
        putLe64(sizes, packed);
        putLe64(sizes, s.size);
    } else {
        putLe32(sizes, quint32(packed));
        putLe32(sizes, quint32(s.size));
    }
    if (s.layout.sizesAfterData) {
        s.put(QByteArray("PK\x07\x08") + sizes);
    } else {
        // The position after the data is saved, so writing resumes there after the patches.
        const qint64 after = s.out.pos();
        QByteArray crcAndSizes;
        putLe32(crcAndSizes, s.crc);
        if (s.layout.sizes) {
            // Offset 14 is the CRC field: it follows the 4-byte signature, version, flags and
            // method (2 each) and the 4-byte time. The 32-bit sizes after it stay all ones here.
            s.out.seek(qint64(s.localAt) + 14);
            s.out.write(crcAndSizes);
            QByteArray field; // the local zip64 field: unpacked size first
            putLe64(field, s.size);
            putLe64(field, packed);
            // 30 fixed header bytes, then the name, then 4 bytes of tag and length reach the two
            // 64-bit values. For the name "1.txt", this is localAt + 39. These writes bypass put,
            // so packed is unchanged.
            s.out.seek(qint64(s.localAt) + 30 + s.name.size() + 4);
            s.out.write(field);
        } else {
            // Without zip64, the CRC and both 32-bit sizes are patched at offset 14 in one write.
            putLe32(crcAndSizes, quint32(packed));
            putLe32(crcAndSizes, quint32(s.size));
            s.out.seek(qint64(s.localAt) + 14);
            s.out.write(crcAndSizes);
        }
        s.out.seek(after);
    }
    // The central zip64 field holds only the values whose 32-bit fields are all ones, in the order
    // unpacked size, packed size, offset.
    QByteArray zip64Field;
    if (s.layout.sizes) {
        putLe64(zip64Field, s.size);
        putLe64(zip64Field, packed);
    }
    if (s.layout.offset)
        putLe64(zip64Field, s.localAt);
    QByteArray& record = s.central;
    record += "PK\x01\x02";
    putLe16(record, 0x031e); // made on Unix
    putLe16(record, 45);
    putLe16(record, s.flags());
    putLe16(record, s.method());
    putLe32(record, 0x3c210000);
    putLe32(record, s.crc);
    putLe32(record, field32(packed, s.layout.sizes));
    putLe32(record, field32(s.size, s.layout.sizes));
    putLe16(record, quint16(s.name.size()));
    // The extra length is 4 for the tag and length plus the field. With sizes and offset, for
    // example, it is 4 + 24 = 28; an empty field gives 0.
    putLe16(record, quint16(zip64Field.isEmpty() ? 0 : 4 + zip64Field.size()));
    putLe16(record, 0);              // comment
    putLe32(record, 0);              // disk, internal attributes
    // The high 16 bits hold the Unix mode 0100644, matching the Unix marker in the version-made-by
    // field.
    putLe32(record, 0100644u << 16); // a regular file
    putLe32(record, field32(s.localAt, s.layout.offset));
    record += s.name;
    if (!zip64Field.isEmpty()) {
        putLe16(record, 0x0001);
        putLe16(record, quint16(zip64Field.size()));
        record += zip64Field;
    }
    // The count goes into both entry counts of the zip64 end record.
    ++s.entries;
}

void Zip64Writer::finish() {
    State& s = *s_;
    // The central directory begins where the last entry's bytes end.
    const quint64 centralAt = quint64(s.out.pos());
    s.put(s.central);
    const quint64 end64At = quint64(s.out.pos());
    QByteArray end("PK\x06\x06");
    // 44 is the zip64 end record's size after its signature and this size field.
    putLe64(end, 44);
    putLe16(end, 45);
    putLe16(end, 45);
    putLe32(end, 0);
    putLe32(end, 0);
    putLe64(end, s.entries);
    putLe64(end, s.entries);
    putLe64(end, quint64(s.central.size()));
    putLe64(end, centralAt);
    // The locator holds disk 0, the zip64 end record's offset and a total of 1 disk.
    end += "PK\x06\x07";
    putLe32(end, 0);
    putLe64(end, end64At);
    putLe32(end, 1);
    // The classic end record carries disk numbers 0, entry counts 0xffff, and all-ones size and
    // offset, so readers must take these from the zip64 record.
    end += "PK\x05\x06";
    putLe32(end, 0);
    putLe32(end, 0xffffffff); // entries: in the zip64 end record
    putLe32(end, InZip64Field);
    putLe32(end, InZip64Field);
    putLe16(end, 0);
    s.put(end);
}

QList<std::pair<QString, Zip64Layout>> zip64Layouts() {
    QList<std::pair<QString, Zip64Layout>> layouts;
    // There are four layouts per method, eight in all. The braces list stored, sizesAfterData,
    // sizes and offset in that order. "only the offset" keeps a 32-bit descriptor after the data.
    for (const bool stored : {true, false}) {
        const QString method = stored ? "stored, " : "deflated, ";
        layouts.append({method + "all in zip64, descriptor", {stored, true, true, true}});
        layouts.append(
            {method + "all in zip64, sizes before the data", {stored, false, true, true}});
        layouts.append({method + "only the offset in zip64", {stored, true, false, true}});
        layouts.append({method + "only the sizes in zip64", {stored, false, true, false}});
    }
    return layouts;
}

// A QBuffer can seek, so every layout works here, the one with the sizes before the data included.
QByteArray zip64(const QList<ZipMember>& members, Zip64Layout layout) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    Zip64Writer writer(buffer, layout);
    for (const ZipMember& member : members) {
        writer.begin(member.name);
        writer.write(member.content);
        writer.end();
    }
    writer.finish();
    buffer.close();
    return out;
}

namespace {

// Writes a RAR 5 variable-length integer, 7 bits per byte, low bits first, with the high bit set
// while more bytes follow. For example, 300 gives 0xAC 0x02; 0 still writes one 0x00 byte because
// of the do-while.
void putVint(QByteArray& out, quint64 value) {
    do {
        const quint8 low = value & 0x7f;
        value >>= 7;
        out.append(char(value ? low | 0x80 : low));
    } while (value);
}

// A block: CRC-32 of what follows it, the header's size, the header.
QByteArray rar5Block(const QByteArray& header) {
    // The CRC covers the size integer and the header, not the CRC field itself.
    QByteArray sized;
    putVint(sized, quint64(header.size()));
    sized += header;
    QByteArray block;
    putLe32(block, Crc32(sized));
    return block + sized;
}

} // namespace

QByteArray rar5(const QList<Rar5File>& files) {
    // The length is given explicitly because the signature holds a NUL byte, at which a plain C
    // string would stop.
    QByteArray out("Rar!\x1a\x07\x01\x00", 8);
    out += rar5Block(QByteArray("\x01\x00\x00", 3)); // main header: no flags
    for (const Rar5File& file : files) {
        // Blake2spOnly files carry a hash record and no CRC-32.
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
        // The data size and, two fields on, the unpacked size are both the content size, since
        // nothing is compressed.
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
        // The stored data follows its header block directly.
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
    // The loop ends on the first result other than ARCHIVE_OK. Only ARCHIVE_EOF is a clean end; a
    // warning or error fails the test below.
    while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
        ReadEntry read{archive_entry_pathname(entry), {}};
        char buffer[4096];
        la_ssize_t n;
        // archive_read_data returns 0 at the end of an entry and a negative value on an error.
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

// GB18030 is used because it encodes the characters of code page 936 with the same bytes.
QByteArray gbk(const QString& text) {
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

} // namespace fixtures

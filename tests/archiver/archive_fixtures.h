#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Small archives made in the test itself, byte for byte as a Windows tool would make them.
namespace fixtures {

struct ZipMember {
    QByteArray name;        // stored as these bytes
    QByteArray content;     // a file's bytes
    QByteArray symlinkTo{}; // non-empty: the member is a symbolic link to this
};

// A zip through libarchive's writer. Without UTF8FLAG the names are stored as raw bytes with
// general-purpose bit 11 clear (legacy names, as Windows zip tools write code page 936); with
// it, the names must be UTF-8 and the bit is set. The data is deflated, or with STORED kept
// whole; either way its sizes and CRC follow it in a data descriptor.
QByteArray zip(const QList<ZipMember>& members, bool utf8Flag = false, bool stored = false);

// How a RAR 5 file header states its data's checksum.
enum class Rar5Check { Crc32, Blake2spOnly };

// One stored file of a RAR 5 archive.
struct Rar5File {
    QByteArray name; // the name field, meant to be UTF-8
    QByteArray content;
    std::optional<quint32> crc{}; // the data CRC-32 the header states; by default the right one
    // Blake2spOnly: no CRC-32, the data's BLAKE2sp in a hash record of the extra area instead.
    Rar5Check check = Rar5Check::Crc32;
};
// A RAR 5 archive holding FILES stored (no compression), closed by its end header.
QByteArray rar5(const QList<Rar5File>& files);

// One entry as libarchive reads it back: the reported name (under C.UTF-8) and the content.
struct ReadEntry {
    QByteArray reportedName;
    QByteArray content;
};
// Reads every entry of ARCHIVE with libarchive; fails the calling test on any reader error.
QList<ReadEntry> readBack(const QByteArray& archive);

QByteArray gbk(const QString& text); // code page 936 bytes of TEXT

} // namespace fixtures

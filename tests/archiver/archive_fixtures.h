#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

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

// Which of a zip entry's values go into its zip64 extended information field: writers do so for
// values past 4 GiB, these fixtures whatever the value.
struct Zip64Layout {
    bool stored = false;        // else deflated
    bool sizesAfterData = true; // the sizes and CRC in a zip64 data descriptor after the data
    bool sizes = true;          // the sizes in the zip64 field (and in the local header's)
    bool offset = true;         // the local header's offset in the central record's zip64 field
};

// A zip written entry by entry, piece by piece, with zip64 fields as LAYOUT says, closed by the
// zip64 end record, its locator and the end record. Without sizesAfterData the local headers'
// CRC and sizes are filled in after the data, so OUT must then be able to seek.
class Zip64Writer {
public:
    Zip64Writer(QIODevice& out, Zip64Layout layout);
    ~Zip64Writer();
    void begin(const QByteArray& name); // a regular file
    void write(QByteArrayView data);
    void end();
    void finish(); // the central directory and the end records

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The layouts worth trying, each with its name: stored and deflated, with the sizes before or
// after the data, the sizes or the offset alone in zip64.
QList<std::pair<QString, Zip64Layout>> zip64Layouts();

// A zip of regular files through Zip64Writer.
QByteArray zip64(const QList<ZipMember>& members, Zip64Layout layout);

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

#include "listing/rar4_writer.h"

#include "platform/error.h"
#include "tools/archiver/crc32.h"

namespace {

constexpr char MarkerBlock[] = "Rar!\x1a\x07\x00";
constexpr quint8 MainHead = 0x73, FileHead = 0x74, EndArcHead = 0x7b;
constexpr quint16 LongBlock = 0x8000;   // ADD_SIZE (the packed size) follows the header
constexpr quint16 UnicodeName = 0x0200; // the name field holds legacy NUL unicode
constexpr quint16 EndArcFlags = 0x4000; // the end block's "no further volume" bit
constexpr quint8 HostWindows = 2;
constexpr quint8 VersionToExtract = 20; // 2.0: enough for a stored file
constexpr quint8 MethodStored = 0x30;
constexpr quint32 AttributeArchive = 0x20;
// 2010-01-01 00:00:00 as a DOS date and time.
constexpr quint32 FixedDosTime = ((2010 - 1980) << 25) | (1 << 21) | (1 << 16);

void put16(QByteArray& out, quint16 v) {
    out.append(char(v & 0xff)).append(char(v >> 8));
}

void put32(QByteArray& out, quint32 v) {
    put16(out, quint16(v & 0xffff));
    put16(out, quint16(v >> 16));
}

// A block is HEAD_CRC followed by BODY (HEAD_TYPE onwards); the CRC is the low 16 bits of the
// CRC-32 of the body.
QByteArray block(const QByteArray& body) {
    QByteArray out;
    put16(out, quint16(Crc32(body) & 0xffff));
    return out + body;
}

// RAR's compressed Unicode name: a high byte, then groups of four characters, each group led by
// a flag byte of four 2-bit codes. Code 2 means "two bytes follow: low, high" and can spell any
// UTF-16 unit, so every character uses it: the simplest valid form.
QByteArray encodeUnicodeName(const QString& name) {
    QByteArray out(1, '\0');
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (i % 4 == 0) {
            const qsizetype left = name.size() - i;
            out.append(char(left >= 4 ? 0xAA : left == 3 ? 0xA8 : left == 2 ? 0xA0 : 0x80));
        }
        put16(out, name[i].unicode());
    }
    return out;
}

QByteArray nameField(const Rar4File& file) {
    if (file.legacyName.contains('\0'))
        throw TelmoraError(QStringLiteral("A RAR 4 legacy name cannot hold a NUL byte"));
    if (file.unicodeName.isEmpty())
        return file.legacyName;
    return file.legacyName + '\0' + encodeUnicodeName(file.unicodeName);
}

QByteArray fileBlock(const Rar4File& file) {
    const QByteArray name = nameField(file);
    const qsizetype headSize = 32 + name.size();
    if (headSize > 0xffff)
        throw TelmoraError(QStringLiteral("A RAR 4 file name is too long"));
    if (file.content.size() > qsizetype(0xffffffffu))
        throw TelmoraError(QStringLiteral("A RAR 4 file larger than 4 GiB needs 64-bit sizes"));
    const quint32 size = quint32(file.content.size());

    QByteArray body;
    body.append(char(FileHead));
    put16(body, LongBlock | (file.unicodeName.isEmpty() ? 0 : UnicodeName));
    put16(body, quint16(headSize));
    put32(body, size); // PACK_SIZE: stored, so the same as UNP_SIZE
    put32(body, size);
    body.append(char(HostWindows));
    put32(body, Crc32(file.content));
    put32(body, FixedDosTime);
    body.append(char(VersionToExtract)).append(char(MethodStored));
    put16(body, quint16(name.size()));
    put32(body, AttributeArchive);
    body.append(name);
    return block(body) + file.content;
}

} // namespace

QByteArray WriteStoredRar4(const QList<Rar4File>& files) {
    QByteArray out(MarkerBlock, sizeof MarkerBlock - 1);

    QByteArray mainBody;
    mainBody.append(char(MainHead));
    put16(mainBody, 0);  // no archive flags
    put16(mainBody, 13); // HEAD_SIZE
    put16(mainBody, 0);  // RESERVED1
    put32(mainBody, 0);  // RESERVED2
    out += block(mainBody);

    for (const Rar4File& file : files)
        out += fileBlock(file);

    QByteArray endBody;
    endBody.append(char(EndArcHead));
    put16(endBody, EndArcFlags);
    put16(endBody, 7);
    out += block(endBody);
    return out;
}

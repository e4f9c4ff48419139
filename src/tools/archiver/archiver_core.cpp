/*
 * Parses the command line of an extract-only archiver and reads just enough of zip and RAR
 * structures to name, check and place each entry. WalkHeaders steps from an offset through one
 * format's block headers, via a ReadAt callback, until it meets a file header or an end marker.
 * ZipCentralDirectory instead finds the central directory from the file's tail and hands out its
 * records one at a time, each of which can be checked against its local header. EntryNameDecoder
 * turns stored name bytes into text, escaping bytes that don't decode and control characters as
 * %HH. PlaceEntry then decides whether an entry is written, ignored or skipped.
 */
#include "tools/archiver/archiver_core.h"

#include "platform/error.h"
#include "platform/wildcard.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// Appended to every argument error, so each message shows the accepted form.
constexpr const char* Usage =
    "usage: winrar.exe e -y [--max-bytes=N] [--max-entries=N] [--max-input=N] ARCHIVE DEST/";

// Compares the whole token, ignoring case: "E" and "-Y" match, while "ex" does not.
bool sameLetters(const QByteArray& token, QByteArrayView word) {
    return token.compare(word, Qt::CaseInsensitive) == 0;
}

// The N of "NAME=N" when TOKEN is that option; raises TelmoraError for a value that is not a
// positive decimal number.
std::optional<quint64> optionValue(const QByteArray& token, QByteArrayView name) {
    // A token that only begins with NAME, such as "--max-bytesX=5" or a bare "--max-bytes", is no
    // match, and the caller goes on to its other checks.
    if (!token.startsWith(name) || token.size() == name.size() || token[name.size()] != '=')
        return std::nullopt;
    bool ok = false;
    const QByteArray digits = token.mid(name.size() + 1);
    const quint64 value = digits.toULongLong(&ok);
    // Besides the conversion succeeding, every character must be a decimal digit and the value
    // must be above zero: "--max-bytes=0" and "--max-bytes=12k" both raise.
    if (!ok || value == 0 || !std::all_of(digits.begin(), digits.end(), ::isdigit))
        throw TelmoraError(QStringLiteral("\"%1\" needs a positive whole number; %2")
                               .arg(QString::fromUtf8(token), QString::fromLatin1(Usage)));
    return value;
}

// Length of the valid UTF-8 sequence at AT, or 0 where the byte there starts none. Overlong
// forms, surrogates and code points past U+10FFFF are invalid.
qsizetype utf8SequenceLength(QByteArrayView bytes, qsizetype at) {
    const quint8 lead = quint8(bytes[at]);
    if (lead < 0x80)
        return 1;
    qsizetype length;
    quint8 low = 0x80, high = 0xBF; // the range of the second byte
    // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and above could
    // only start code points past U+10FFFF, so all of these fall to the final else.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 the second byte must be at least 0xA0, which rules out overlong three-byte
        // forms; after 0xED it must be at most 0x9F, which rules out the surrogates
        // U+D800..U+DFFF.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // Likewise, 0xF0 needs a second byte of 0x90 or more (no overlong four-byte forms), and
        // 0xF4 needs one of at most 0x8F (nothing past U+10FFFF).
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    // A sequence cut off by the end of BYTES counts as invalid.
    if (at + length > bytes.size())
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        const quint8 b = quint8(bytes[at + i]);
        // Only the second byte has the narrowed range; the rest are plain continuation bytes
        // 0x80..0xBF. E2 82 AC gives 3, while E0 80 80 gives 0.
        if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF))
            return 0;
    }
    return length;
}

// Length of the GB18030 byte sequence at AT by its shape (one, two or four bytes), or 0.
qsizetype gb18030SequenceLength(QByteArrayView bytes, qsizetype at) {
    // Reads past the end give 0, which fits no trail range, so a truncated sequence yields 0
    // without a bounds check at each step.
    const auto byteAt = [&](qsizetype i) { return i < bytes.size() ? quint8(bytes[i]) : 0; };
    const quint8 lead = byteAt(at);
    if (lead < 0x80)
        return 1;
    // 0x80 and 0xFF never lead a multibyte sequence, while 0x81..0xFE may.
    if (lead == 0x80 || lead == 0xFF)
        return 0;
    const quint8 second = byteAt(at + 1);
    // A trail in 0x40..0x7E or 0x80..0xFE makes a two-byte character. Only the shape is checked
    // here, not whether the bytes map to a character.
    if ((second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFE))
        return 2;
    const quint8 third = byteAt(at + 2), fourth = byteAt(at + 3);
    // The four-byte shape is lead, digit 0x30..0x39, a byte in 0x81..0xFE, and another digit: 81
    // 30 81 30 gives 4, while 81 30 20 30 gives 0.
    if (second >= 0x30 && second <= 0x39 && third >= 0x81 && third <= 0xFE && fourth >= 0x30 &&
        fourth <= 0x39)
        return 4;
    return 0;
}

// Each byte becomes "%HH" in upper-case hex: a tab gives "%09" and 0xE9 gives "%E9".
void appendEscaped(QString& text, QByteArrayView bytes) {
    for (const char b : bytes)
        text += QStringLiteral("%%1").arg(quint8(b), 2, 16, QLatin1Char('0')).toUpper();
}

// These little-endian reads check no bounds, so callers must first make sure that AT plus the
// width lies inside D.
quint16 le16(QByteArrayView d, qsizetype at) {
    return quint16(quint8(d[at]) | quint8(d[at + 1]) << 8);
}

quint32 le32(QByteArrayView d, qsizetype at) {
    return quint32(le16(d, at)) | quint32(le16(d, at + 2)) << 16;
}

quint64 le64(QByteArrayView d, qsizetype at) {
    return quint64(le32(d, at)) | quint64(le32(d, at + 4)) << 32;
}

// A zip record's 32-bit size or offset that reads this is held in the zip64 field.
constexpr quint64 InZip64Field = 0xffffffff;

// Replaces each of VALUES that reads 0xffffffff, in turn, by the next 8 bytes of the zip64
// extended information field (ID 0x0001) among the extra fields EXTRA: that field holds only
// those values, in the order of the record's own fields. False where it lacks one of them.
bool takeZip64Values(QByteArrayView extra, std::initializer_list<quint64*> values) {
    constexpr quint16 Zip64Id = 0x0001;
    QByteArrayView field;
    // Each extra field is a 2-byte ID and a 2-byte size followed by that many bytes. A size
    // running past EXTRA ends the walk and leaves FIELD empty, so any marked value then fails.
    for (qsizetype at = 0; at + 4 <= extra.size();) {
        const qsizetype size = le16(extra, at + 2);
        if (size > extra.size() - at - 4)
            break;
        if (le16(extra, at) == Zip64Id) {
            field = extra.sliced(at + 4, size);
            break;
        }
        at += 4 + size;
    }
    qsizetype next = 0;
    // Values not at 0xffffffff take no slot: with only the packed size marked, it takes the
    // field's first 8 bytes. When no value is marked, the result is true even without a zip64
    // field.
    for (quint64* value : values) {
        if (*value != InZip64Field)
            continue;
        if (next + 8 > field.size())
            return false;
        *value = le64(field, next);
        next += 8;
    }
    return true;
}

// Keeps the bytes before the first NUL, or the whole field when it holds none.
QByteArray cutAtNul(QByteArrayView field) {
    const qsizetype nul = field.indexOf('\0');
    return (nul < 0 ? field : field.first(nul)).toByteArray();
}

// A streaming zip reader that skips an entry leaves the data descriptor after its data (12 to
// 24 bytes) unread until the next header: that far the next header may lie after where the
// reader says it begins.
constexpr quint64 ZipDescriptorSizes[] = {0, 12, 16, 20, 24};

// The walks look at a bounded number of blocks: enough for the marker, main and service blocks
// that stand before a file header, and never a loop over a chain built to be endless.
constexpr int MaxBlocksBeforeFile = 64;

HeaderWalk walkZipAt(const ReadAt& readAt, quint64 at) {
    constexpr qsizetype Fixed = 30;
    constexpr quint16 Utf8Name = 0x0800; // general-purpose bit 11
    const QByteArray head = readAt(at, Fixed);
    // A central directory or zip64 end signature where a local header was expected means the
    // entries are over.
    if (head.startsWith("PK\x01\x02") || head.startsWith("PK\x05\x06") ||
        head.startsWith("PK\x06\x06"))
        return {HeaderWalk::Found::End, {}};
    // A short read or any other signature yields Nothing, which lets walkZip try the next slack.
    if (head.size() < Fixed || !head.startsWith("PK\x03\x04"))
        return {};
    // The name length is at offset 26 and the flags at offset 6. The CRC and size are left unset,
    // because a local header may not hold them.
    const qsizetype nameSize = le16(head, 26);
    const QByteArray name = readAt(at + Fixed, nameSize);
    if (name.size() < nameSize)
        return {};
    const NameEncoding encoding =
        (le16(head, 6) & Utf8Name) ? NameEncoding::Utf8 : NameEncoding::Legacy;
    return {HeaderWalk::Found::FileHeader, {cutAtNul(name), encoding, std::nullopt, std::nullopt}};
}

HeaderWalk walkZip(const ReadAt& readAt, quint64 from) {
    // Tries FROM, then FROM plus each descriptor size in turn, and takes the first position where
    // a local header or an end signature stands.
    for (const quint64 slack : ZipDescriptorSizes) {
        const HeaderWalk walk = walkZipAt(readAt, from + slack);
        if (walk.found != HeaderWalk::Found::Nothing)
            return walk;
    }
    return {};
}

// Each block is HEAD_CRC(2) HEAD_TYPE(1) HEAD_FLAGS(2) HEAD_SIZE(2), followed by ADD_SIZE more
// bytes when it carries any (a file's packed data). The marker block "Rar!\x1a\x07\x00" has the
// same shape.
HeaderWalk walkRar4(const ReadAt& readAt, quint64 from) {
    constexpr quint8 MainHead = 0x73, FileHead = 0x74, NewSubHead = 0x7a, EndArcHead = 0x7b;
    constexpr quint16 EncryptedHeaders = 0x0080, LargeFile = 0x0100, UnicodeName = 0x0200,
                      LongBlock = 0x8000;
    constexpr qsizetype FileHeadFixed = 32;
    quint64 at = from;
    for (int block = 0; block < MaxBlocksBeforeFile; ++block) {
        // Eleven bytes cover the 7-byte base header and the 4-byte ADD_SIZE that blocks with data
        // carry. Fewer than 7 bytes ends the walk with Nothing.
        const QByteArray base = readAt(at, 11);
        if (base.size() < 7)
            return {};
        const quint8 type = quint8(base[2]);
        const quint16 flags = le16(base, 3);
        const quint16 headSize = le16(base, 5);
        if (type == EndArcHead)
            return {HeaderWalk::Found::End, {}};
        // A head size under 7 can't hold the base header and would never move AT forward. A main
        // block flagging encrypted headers means the blocks after it can't be read.
        if (headSize < 7 || (type == MainHead && (flags & EncryptedHeaders)))
            return {};
        // File and service blocks always carry data, and so does any block with flag 0x8000; the
        // ADD_SIZE at offset 7 is that data's size.
        const bool hasData = type == FileHead || type == NewSubHead || (flags & LongBlock);
        if (hasData && (headSize < 11 || base.size() < 11))
            return {};
        if (type == FileHead) {
            const QByteArray head = readAt(at, headSize);
            const bool large = flags & LargeFile;
            // The name starts after 32 fixed bytes, or after 40 when the large-file flag adds the
            // high halves of the packed and unpacked sizes at 32 and 36.
            const qsizetype nameAt = FileHeadFixed + (large ? 8 : 0);
            if (head.size() < headSize || headSize < nameAt)
                return {};
            const qsizetype nameSize = le16(head, 26);
            if (nameAt + nameSize > headSize)
                return {};
            // The unpacked size's low half is at 11 and its high half at 36; the CRC is at 16.
            quint64 size = le32(head, 11);
            if (large)
                size |= quint64(le32(head, 36)) << 32;
            return {HeaderWalk::Found::FileHeader,
                    {cutAtNul(QByteArrayView(head).sliced(nameAt, nameSize)),
                     (flags & UnicodeName) ? NameEncoding::Utf8 : NameEncoding::Legacy,
                     le32(head, 16), size}};
        }
        // Any block that isn't a file header is stepped over, header plus data. A large service
        // block keeps the high 32 bits of its data size at offset 32, as a file header does.
        quint64 dataSize = hasData ? le32(base, 7) : 0;
        if (type == NewSubHead && (flags & LargeFile)) {
            const QByteArray high = readAt(at + FileHeadFixed, 4);
            if (high.size() < 4 || headSize < FileHeadFixed + 8)
                return {};
            dataSize |= quint64(le32(high, 0)) << 32;
        }
        // A main block with head size 13 and no data, for example, moves AT on by 13.
        at += headSize + dataSize;
    }
    return {};
}

// A RAR 5 variable-length integer: 7 bits a byte, low bits first, at most 10 bytes.
struct VintReader {
    QByteArrayView bytes;
    qsizetype at = 0;
    bool ok = true;

    // Each byte gives its low 7 bits, and a clear top bit ends the number: 0x85 0x01 reads as 5 +
    // (1 << 7) = 133. Running out of bytes, or ten bytes all with the top bit set, clears ok and
    // returns 0. Once ok is false, every later call returns 0, so a chain of reads needs only one
    // check at its end.
    quint64 next() {
        quint64 value = 0;
        for (int shift = 0; ok && shift < 70; shift += 7) {
            if (at >= bytes.size())
                break;
            const quint8 b = quint8(bytes[at++]);
            value |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                return value;
        }
        ok = false;
        return 0;
    }
    // Reads a fixed 4-byte little-endian field; too few bytes left clears ok and returns 0.
    quint32 u32() {
        if (at + 4 > bytes.size()) {
            ok = false;
            return 0;
        }
        at += 4;
        return le32(bytes, at - 4);
    }
};

// The BLAKE2sp hash among the records of a RAR 5 file header's extra area, where one is stored.
// Each record is SIZE(vint) and SIZE bytes: TYPE(vint) and its data; a hash record (type 2)
// holds HASH_TYPE(vint), 0 for BLAKE2sp, and the 32-byte digest.
std::optional<QByteArray> rar5Blake2sp(QByteArrayView extra) {
    constexpr quint64 HashRecord = 2, Blake2spHash = 0;
    constexpr qsizetype DigestSize = 32;
    VintReader records{extra};
    // An unreadable record size, or one running past EXTRA, ends the search with no hash; records
    // of other types are skipped by their size.
    while (records.at < extra.size()) {
        const quint64 size = records.next();
        if (!records.ok || size > quint64(extra.size() - records.at))
            return std::nullopt;
        // Each record is read within its own slice, so a short record can't take its fields from
        // the next one.
        VintReader record{extra.sliced(records.at, qsizetype(size))};
        records.at += qsizetype(size);
        if (record.next() != HashRecord || !record.ok)
            continue;
        // A hash record of another hash type, or with fewer than 32 bytes after its type fields,
        // is passed over, and the search goes on.
        if (record.next() == Blake2spHash && record.ok &&
            record.bytes.size() - record.at >= DigestSize)
            return record.bytes.sliced(record.at, DigestSize).toByteArray();
    }
    return std::nullopt;
}

// Each block is CRC32(4) HEAD_SIZE(vint) and HEAD_SIZE bytes: TYPE(vint) FLAGS(vint), EXTRA_SIZE
// (vint) when FLAGS has 0x1, DATA_SIZE(vint) when it has 0x2, the type's own fields, the extra
// area (EXTRA_SIZE bytes at the header's end), and then DATA_SIZE bytes of data.
HeaderWalk walkRar5(const ReadAt& readAt, quint64 from) {
    constexpr quint64 FileHead = 2, EncryptionHead = 4, EndHead = 5;
    constexpr quint64 MaxHeadSize = 2 * 1024 * 1024; // as the format allows
    static const QByteArray Signature("Rar!\x1a\x07\x01\x00", 8);
    quint64 at = from;
    // The 8-byte signature is stepped over when the walk starts on it, so FROM may be the
    // archive's start or the start of a block.
    if (readAt(at, Signature.size()) == Signature)
        at += Signature.size();
    for (int block = 0; block < MaxBlocksBeforeFile; ++block) {
        // These are the 4 CRC bytes and up to 3 bytes of the size vint. A longer vint, or fewer
        // than 4 bytes, leaves sizeReader failed and ends the walk.
        const QByteArray start = readAt(at, 4 + 3);
        VintReader sizeReader{QByteArrayView(start).sliced(std::min<qsizetype>(4, start.size()))};
        const quint64 headSize = sizeReader.next();
        if (!sizeReader.ok || headSize == 0 || headSize > MaxHeadSize)
            return {};
        // The header's bytes begin after the CRC and the vint, whose length is how far sizeReader
        // got.
        const quint64 headAt = at + 4 + quint64(sizeReader.at);
        const QByteArray head = readAt(headAt, qsizetype(headSize));
        if (quint64(head.size()) < headSize)
            return {};
        // A failed read among type, flags and the optional extra and data sizes leaves r.ok false,
        // and that is checked once below.
        VintReader r{head};
        const quint64 type = r.next();
        const quint64 flags = r.next();
        const quint64 extraSize = (flags & 0x1) ? r.next() : 0;
        const quint64 dataSize = (flags & 0x2) ? r.next() : 0;
        // An encryption header means the headers after it are encrypted, so the walk gives up.
        if (!r.ok || type == EncryptionHead)
            return {};
        if (type == EndHead)
            return {HeaderWalk::Found::End, {}};
        if (type == FileHead) {
            // In the file flags, 0x2 adds a 4-byte time and 0x4 a 4-byte CRC; 0x8 marks the
            // unpacked size as unknown, which leaves the size unset.
            const quint64 fileFlags = r.next();
            const quint64 size = r.next();
            r.next(); // attributes
            if (fileFlags & 0x2)
                r.u32(); // modification time
            const std::optional<quint32> crc =
                (fileFlags & 0x4) ? std::optional<quint32>(r.u32()) : std::nullopt;
            r.next(); // compression
            r.next(); // host system
            const quint64 nameSize = r.next();
            // The name must fit in the header, and the extra area, taken from the header's end,
            // must fit after it. Subtracting before comparing keeps both checks free of overflow.
            if (!r.ok || nameSize > quint64(head.size() - r.at) ||
                extraSize > quint64(head.size() - r.at) - nameSize)
                return {};
            const std::optional<quint64> knownSize =
                (fileFlags & 0x8) ? std::nullopt : std::optional<quint64>(size);
            // Names in this format are passed on as UTF-8, together with any BLAKE2sp hash found
            // in the extra area.
            return {HeaderWalk::Found::FileHeader,
                    {cutAtNul(QByteArrayView(head).sliced(r.at, qsizetype(nameSize))),
                     NameEncoding::Utf8, crc, knownSize,
                     rar5Blake2sp(QByteArrayView(head).last(qsizetype(extraSize)))}};
        }
        // Rejects a data size that would make the next position wrap past 2^64 and land before
        // this block.
        if (dataSize > ~quint64(0) - headAt - headSize)
            return {};
        at = headAt + headSize + dataSize;
    }
    return {};
}

} // namespace

// Only the command "e" is accepted, in any case. Options may stand anywhere after it, and a later
// option of the same name overwrites an earlier one. "e -y a.zip out/ --max-entries=9" gives
// archive "a.zip", destination "out/" and maxEntries 9.
ExtractCommand ParseArchiverArguments(const QList<QByteArray>& arguments) {
    if (arguments.isEmpty())
        throw TelmoraError(QString::fromLatin1(Usage));
    if (!sameLetters(arguments.first(), "e"))
        throw TelmoraError(
            QStringLiteral("unknown command \"%1\"; %2")
                .arg(QString::fromUtf8(arguments.first()), QString::fromLatin1(Usage)));
    ExtractCommand command;
    QList<QByteArray> operands;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray& token = arguments[i];
        // "-y" answers yes to every question; this archiver never asks, so it changes nothing.
        if (sameLetters(token, "-y"))
            continue;
        if (const std::optional<quint64> bytes = optionValue(token, "--max-bytes")) {
            command.limits.maxBytes = *bytes;
            continue;
        }
        if (const std::optional<quint64> entries = optionValue(token, "--max-entries")) {
            command.limits.maxEntries = *entries;
            continue;
        }
        if (const std::optional<quint64> input = optionValue(token, "--max-input")) {
            command.limits.maxInput = *input;
            continue;
        }
        // Any other token starting with '-' is rejected rather than taken as a file, including an
        // option name in other case, because optionValue matches names case-sensitively.
        if (token.startsWith('-'))
            throw TelmoraError(QStringLiteral("unknown switch \"%1\"; %2")
                                   .arg(QString::fromUtf8(token), QString::fromLatin1(Usage)));
        operands.append(token);
    }
    // Exactly two operands are required, and neither may be empty.
    if (operands.size() != 2 || operands[0].isEmpty() || operands[1].isEmpty())
        throw TelmoraError(QStringLiteral("expected an archive and a destination folder; %1")
                               .arg(QString::fromLatin1(Usage)));
    command.archive = operands[0];
    command.destination = operands[1];
    return command;
}

QList<QByteArray> MatchArchives(const QByteArray& archive) {
    // A name without a wildcard is returned as it is, unchecked. Otherwise only the part after the
    // last slash is a pattern, matched against that folder's regular files.
    if (!HasWildcard(QString::fromUtf8(archive)))
        return {archive};
    const qsizetype slash = archive.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : archive.first(slash + 1);
    const QByteArray prefix = slash < 0 ? QByteArray() : folder;
    const QString pattern = QString::fromUtf8(archive.mid(slash + 1));

    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    // A folder that can't be opened gives an empty list, with no error.
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == ".." || !WildcardMatch(pattern, QString::fromUtf8(name)))
            continue;
        struct stat st;
        // stat follows symbolic links, so a link to a regular file is kept, while folders are
        // dropped.
        if (::stat((prefix + name).constData(), &st) == 0 && S_ISREG(st.st_mode))
            names.append(name);
    }
    ::closedir(dir);
    // Names are sorted before the prefix is added, so the order doesn't depend on readdir's.
    std::sort(names.begin(), names.end());
    for (QByteArray& name : names)
        name.prepend(prefix);
    return names;
}

bool IsControlInName(QChar c) {
    // Covers the C0 and C1 controls and the bidirectional embedding, override and isolate
    // characters, which can make a name display differently from its bytes.
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

EntryNameDecoder::Name EntryNameDecoder::decode(QByteArrayView stored, NameEncoding declared) {
    Name name = decodeBytes(stored, declared);
    // Each control character is replaced by the %HH escapes of its UTF-8 bytes, and hasControl is
    // set: a newline becomes "%0A" and U+202E becomes "%E2%80%AE".
    if (!std::any_of(name.text.cbegin(), name.text.cend(), IsControlInName))
        return name;
    name.hasControl = true;
    QString text;
    for (const QChar c : std::as_const(name.text)) {
        if (IsControlInName(c))
            appendEscaped(text, QString(c).toUtf8());
        else
            text += c;
    }
    name.text = text;
    return name;
}

EntryNameDecoder::Name EntryNameDecoder::decodeBytes(QByteArrayView stored, NameEncoding declared) {
    Name name;
    // Valid UTF-8 without NUL is read as UTF-8, whatever encoding is declared.
    if (!stored.contains('\0') && QUtf8StringView(stored).isValidUtf8()) {
        name.text = QString::fromUtf8(stored);
        return name;
    }
    if (declared == NameEncoding::Legacy) {
        name.text = decodeLegacy(stored, name.escaped);
        return name;
    }
    // A name declared UTF-8 but not valid is read one sequence at a time. Each valid sequence is
    // kept, and each other byte, NUL included, becomes %HH and sets escaped: "a\xFFb" gives
    // "a%FFb".
    for (qsizetype at = 0; at < stored.size();) {
        const qsizetype length = stored[at] == '\0' ? 0 : utf8SequenceLength(stored, at);
        if (length == 0) {
            appendEscaped(name.text, stored.sliced(at, 1));
            name.escaped = true;
            ++at;
            continue;
        }
        name.text += QString::fromUtf8(stored.sliced(at, length));
        at += length;
    }
    return name;
}

QString EntryNameDecoder::decodeLegacy(QByteArrayView stored, bool& escaped) {
    // A name without NUL is first decoded whole, and kept when no replacement character appears.
    if (!stored.contains('\0')) {
        const QString whole = gb18030_.decode(stored);
        if (!whole.contains(QChar::ReplacementCharacter))
            return whole;
    }
    // Some bytes don't decode: character by character, so that only those are escaped.
    QString text;
    for (qsizetype at = 0; at < stored.size();) {
        // A NUL, or a byte that starts no GB18030 shape, is a one-byte unit. Each unit that
        // decodes to nothing or to a replacement character is escaped, so a bad lead byte costs
        // only itself, and the bytes after it are tried again.
        const qsizetype length = stored[at] == '\0' ? 0 : gb18030SequenceLength(stored, at);
        const QByteArrayView unit = stored.sliced(at, std::max<qsizetype>(length, 1));
        const QString decoded = length ? gb18030_.decode(unit) : QString();
        if (decoded.isEmpty() || decoded.contains(QChar::ReplacementCharacter)) {
            appendEscaped(text, unit);
            escaped = true;
        } else
            text += decoded;
        at += unit.size();
    }
    return text;
}

HeaderWalk WalkHeaders(ArchiveFormat format, const ReadAt& readAt, quint64 from) {
    // Other formats have no walk and give the empty HeaderWalk, which callers read as Nothing
    // found.
    switch (format) {
    case ArchiveFormat::Zip:
        return walkZip(readAt, from);
    case ArchiveFormat::Rar4:
        return walkRar4(readAt, from);
    case ArchiveFormat::Rar5:
        return walkRar5(readAt, from);
    case ArchiveFormat::Other:
        break;
    }
    return {};
}

ZipCentralDirectory::ZipCentralDirectory(ReadAt readAt, quint64 size) : readAt_(std::move(readAt)) {
    constexpr qsizetype EndFixed = 22, MaxComment = 0xffff;
    // The end record is sought in the last 22 + 65535 bytes, the most it can take with a full
    // comment, and the last signature found there is used.
    const quint64 tailSize = std::min<quint64>(size, EndFixed + MaxComment);
    const QByteArray tail = readAt_(size - tailSize, qsizetype(tailSize));
    const qsizetype end = tail.lastIndexOf("PK\x05\x06");
    if (end < 0 || end + EndFixed > tail.size())
        return;
    // Offset 16 of the end record holds the directory's start and offset 12 its length.
    quint64 start = le32(tail, end + 16);
    quint64 length = le32(tail, end + 12);
    // 0xffffffff in either field sends the reading to the zip64 end record, whose length at 40 and
    // start at 48 replace both.
    if (start == 0xffffffff || length == 0xffffffff) {
        // Zip64: the locator just before the end record points at the zip64 end record.
        const quint64 endAt = size - tailSize + quint64(end);
        // The 20-byte locator ends where the end record starts, and its offset 8 holds the
        // position of the zip64 end record.
        const QByteArray locator = endAt >= 20 ? readAt_(endAt - 20, 20) : QByteArray();
        if (locator.size() < 20 || !locator.startsWith("PK\x06\x07"))
            return;
        const quint64 end64At = le64(locator, 8);
        const QByteArray end64 = readAt_(end64At, 56);
        if (end64.size() < 56 || !end64.startsWith("PK\x06\x06"))
            return;
        length = le64(end64, 40);
        start = le64(end64, 48);
    }
    // A directory that doesn't lie within SIZE leaves found_ false, so next() returns nothing.
    // Written this way, the check can't overflow.
    if (start > size || length > size - start)
        return;
    at_ = start;
    end_ = start + length;
    found_ = true;
}

QByteArrayView ZipCentralDirectory::bytesAt(quint64 offset, qsizetype size) {
    constexpr qsizetype Chunk = 64 * 1024;
    // Requests are served from a buffer of at least 64 KiB, read from the requested offset and
    // reread only when the range isn't wholly inside it. The view may be shorter than SIZE near
    // the file's end and is valid only until the next reread, which is why next() copies the fixed
    // part before it asks for the name.
    if (offset < bufferAt_ || offset + quint64(size) > bufferAt_ + quint64(buffer_.size())) {
        buffer_ = readAt_(offset, std::max(size, Chunk));
        bufferAt_ = offset;
    }
    const QByteArrayView view = QByteArrayView(buffer_).sliced(qsizetype(offset - bufferAt_));
    return view.first(std::min(size, view.size()));
}

bool ZipCentralDirectory::Record::startsAt(quint64 position) const {
    // True when the local header could be the one a streaming reader reports at POSITION, allowing
    // the same descriptor slack as walkZip: position 1000 matches offsets 1000, 1012, 1016, 1020
    // and 1024.
    return std::any_of(std::begin(ZipDescriptorSizes), std::end(ZipDescriptorSizes),
                       [&](quint64 slack) { return position + slack == localHeaderOffset; });
}

QString ZipCentralDirectory::Record::localHeaderMismatch(const ReadAt& readAt) const {
    constexpr qsizetype Fixed = 30;
    // Signature, name and method are always compared. The CRC and sizes are compared only when the
    // local header holds them, that is, without the sizes-after-data flag. An empty result means
    // the headers agree.
    const QByteArray head = readAt(localHeaderOffset, Fixed);
    if (head.size() < Fixed || !head.startsWith("PK\x03\x04"))
        return QStringLiteral("no local header where the central directory puts it");
    const qsizetype nameSize = le16(head, 26);
    if (cutAtNul(readAt(localHeaderOffset + Fixed, nameSize)) != header.name)
        return QStringLiteral("its local header holds another name");
    if (le16(head, 8) != method)
        return QStringLiteral("its local header states another method");
    if (sizesAfterData)
        return {};
    // The local size is at 22 and the packed size at 18. takeZip64Values fills them in the order
    // the zip64 field lists them: size, then packed size.
    quint64 localPacked = le32(head, 18), localSize = le32(head, 22);
    const QByteArray extra = readAt(localHeaderOffset + Fixed + nameSize, le16(head, 28));
    if (le32(head, 14) != crc || !takeZip64Values(extra, {&localSize, &localPacked}) ||
        localPacked != packedSize || localSize != size)
        return QStringLiteral("its local header states another CRC or size");
    return {};
}

std::optional<ZipCentralDirectory::Record> ZipCentralDirectory::next() {
    constexpr qsizetype Fixed = 46;
    constexpr quint16 Encrypted = 0x0001, SizesAfterData = 0x0008, Utf8Name = 0x0800;
    constexpr quint16 Stored = 0, Deflated = 8;
    constexpr quint8 UnixHost = 3;
    // Stops once the directory is used up. A damaged record also clears found_, so every later
    // call returns nothing.
    if (!found_ || at_ + Fixed > end_)
        return std::nullopt;
    const QByteArray fixed = bytesAt(at_, Fixed).toByteArray();
    if (fixed.size() < Fixed || !fixed.startsWith("PK\x01\x02")) {
        found_ = false;
        return std::nullopt;
    }
    const qsizetype nameSize = le16(fixed, 28), extraSize = le16(fixed, 30);
    // A record is 46 fixed bytes, then the name, the extra field and the comment, whose lengths
    // are at 28, 30 and 32; at_ moves past all of them.
    const quint64 recordSize = Fixed + nameSize + extraSize + le16(fixed, 32);
    const QByteArrayView nameAndExtra = bytesAt(at_ + Fixed, nameSize + extraSize);
    if (nameAndExtra.size() < nameSize + extraSize || at_ + recordSize > end_) {
        found_ = false;
        return std::nullopt;
    }
    const QByteArrayView name = nameAndExtra.first(nameSize);
    const quint16 flags = le16(fixed, 8);
    Record record{le32(fixed, 42),
                  {cutAtNul(name), (flags & Utf8Name) ? NameEncoding::Utf8 : NameEncoding::Legacy,
                   std::nullopt, std::nullopt},
                  std::nullopt,
                  bool(flags & SizesAfterData),
                  std::nullopt};
    const quint16 method = le16(fixed, 10);
    record.method = method;
    // The CRC is at 16, the packed size at 20 and the size at 24, and the local header offset, at
    // 42, went into the record above. The zip64 field replaces any of the three values that reads
    // 0xffffffff, in the order size, packed size, offset.
    record.crc = le32(fixed, 16);
    record.packedSize = le32(fixed, 20);
    record.size = le32(fixed, 24);
    record.encrypted = flags & Encrypted;
    record.sizesKnown =
        takeZip64Values(nameAndExtra.sliced(nameSize),
                        {&record.size, &record.packedSize, &record.localHeaderOffset});
    // Sizes count as held only when the entry isn't encrypted and no marked value is missing from
    // the zip64 field.
    const bool sizesHeld = !record.encrypted && record.sizesKnown;
    // Stored data is vouched for only when its packed and unpacked sizes agree; then its CRC and
    // size go into the header.
    if (method == Stored && sizesHeld && record.packedSize == record.size) {
        record.header.crc = record.crc;
        record.header.size = record.size;
    }
    if (method == Deflated && sizesHeld)
        record.deflated = Record::Deflated{record.crc, record.size, record.packedSize};
    // The upper 16 bits of the external attributes hold a Unix mode when the host byte at offset 5
    // is 3. Any other host, or a mode without type bits, leaves kind unset.
    const quint32 mode = le32(fixed, 38) >> 16;
    if (quint8(fixed[5]) == UnixHost && (mode & S_IFMT) != 0) {
        switch (mode & S_IFMT) {
        case S_IFREG:
            record.kind = EntryKind::RegularFile;
            break;
        case S_IFDIR:
            record.kind = EntryKind::Folder;
            break;
        case S_IFLNK:
            record.kind = EntryKind::SymbolicLink;
            break;
        default:
            record.kind = EntryKind::Other;
        }
    }
    at_ += recordSize;
    return record;
}

std::optional<quint64> ZipDataOffset(const ReadAt& readAt, quint64 offset) {
    constexpr qsizetype Fixed = 30;
    const QByteArray head = readAt(offset, Fixed);
    if (head.size() < Fixed || !head.startsWith("PK\x03\x04"))
        return std::nullopt;
    // Data begins after the 30 fixed bytes, the name and the local extra field, whose lengths are
    // at 26 and 28.
    return offset + Fixed + le16(head, 26) + le16(head, 28);
}

quint64 ZipResumeOffset(const ReadAt& readAt, quint64 end) {
    // Finds where the next header stands after data ending at END. It is END when a signed
    // descriptor follows, after an unsigned descriptor of 12 or 20 bytes when "PK" stands there,
    // and END itself otherwise.
    if (readAt(end, 4) == "PK\x07\x08")
        return end; // the reader steps over a descriptor with its signature itself
    for (const quint64 size : {12, 20}) {
        if (readAt(end + size, 2) == "PK")
            return end + size;
    }
    return end;
}

QString BaseName(const QString& name) {
    // Both '/' and '\\' separate, so "a\\b/c.txt" gives "c.txt". With neither, cut is -1 and the
    // whole name is kept.
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    return name.mid(cut + 1);
}

Placement PlaceEntry(const QString& name, EntryKind kind) {
    // Folders are ignored without a reason, while links and other non-files are skipped with one.
    switch (kind) {
    case EntryKind::Folder:
        return {Placement::Action::Ignore, {}, {}};
    case EntryKind::SymbolicLink:
        return {Placement::Action::Skip, {}, QStringLiteral("symbolic link")};
    case EntryKind::HardLink:
        return {Placement::Action::Skip, {}, QStringLiteral("hard link")};
    case EntryKind::Other:
        return {Placement::Action::Skip, {}, QStringLiteral("not a regular file")};
    case EntryKind::RegularFile:
        break;
    }
    // The entry is placed under its base name alone, so its folders are dropped: "x/../y.txt"
    // becomes "y.txt".
    const QString base = BaseName(name);
    if (base.isEmpty() || base == u"." || base == u"..")
        return {Placement::Action::Skip, {}, QStringLiteral("no file name")};
    // Names ending in these extensions, in any case, are skipped, so "RUN.BAT" is skipped too.
    for (const char* extension : {".exe", ".bat", ".cmd", ".com"}) {
        if (base.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return {Placement::Action::Skip, {}, QStringLiteral("program or script")};
    }
    return {Placement::Action::Write, base, {}};
}

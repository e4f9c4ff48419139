#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <functional>
#include <optional>

// What one run may write at most, so that a small hostile archive can't fill the disk or the
// folder. Reaching a limit stops the run.
struct RunLimits {
    static constexpr quint64 DefaultMaxBytes = quint64(1) << 30; // 1 GiB
    static constexpr quint64 DefaultMaxEntries = 100000;
    // A guide is one stream, not a list of entries: what it inflates to bounds the time a run
    // takes, however little it writes.
    static constexpr quint64 DefaultMaxInput = quint64(4) << 30; // 4 GiB
    quint64 maxBytes = DefaultMaxBytes;     // bytes written into files, over all archives
    quint64 maxEntries = DefaultMaxEntries; // entries read, over all archives, folders included
    quint64 maxInput = DefaultMaxInput;     // bytes of guide read (inflated), over all guides
};

// What a run has used of its limits so far, over all its archives.
struct RunUsage {
    quint64 bytes = 0;
    quint64 entries = 0;
    quint64 input = 0; // bytes of guide read, inflated
};

enum class ExtractResult {
    Done,         // every entry arrived, was skipped by the rules, or was a folder
    Failed,       // something went wrong and was said; the run goes on with the next archive
    LimitReached, // a limit of the run was reached and said; the run stops
};

// "e -y ARCHIVE DEST": the one command line the extraction script gives the archiver. Paths
// stay the bytes the caller passed, so any file name on disk can be named.
struct ExtractCommand {
    QByteArray archive;     // a path; its last component may be a wildcard pattern
    QByteArray destination; // the folder every file lands in, with or without a trailing '/'
    RunLimits limits;
};

// Parses the arguments after the program's name: the command "e" and the switch "-y" (in any
// case, the switch anywhere after the command), then exactly ARCHIVE and DEST. The options
// "--max-bytes=N", "--max-entries=N" and "--max-input=N" (N a positive decimal number) change
// the limits of the run. Raises TelmoraError saying what is wrong.
ExtractCommand ParseArchiverArguments(const QList<QByteArray>& arguments);

// The archives that ARCHIVE names. Without a wildcard: ARCHIVE itself, whether or not it exists
// (opening it reports the error). With one: every regular file of its folder whose name matches
// the last component (Windows matching, case-insensitive), sorted by name so the result does not
// depend on the file system's order; empty when nothing matches.
QList<QByteArray> MatchArchives(const QByteArray& archive);

// How an archive declares an entry name's bytes: UTF-8 (zip entries with general-purpose bit 11,
// RAR 4 Unicode names, every RAR 5 name) or legacy, the code page of the Windows that made it
// (936 for this listing).
enum class NameEncoding { Utf8, Legacy };

// Entry names as text. Bytes that are valid UTF-8 are read as UTF-8 whatever the declaration
// (a legacy name made on a UTF-8 system is UTF-8); other legacy names are read as GB18030, which
// contains code page 936. Bytes that decode in neither way are written visibly as "%XX" (two
// upper-case hex digits), so that every name keeps all its bytes and two different names never
// become one; a NUL is escaped alike. Characters that would steer a terminal or reorder the text
// around them (IsControlInName) are written as the "%XX" of their UTF-8 bytes too.
class EntryNameDecoder {
public:
    struct Name {
        QString text;
        bool escaped = false;    // some bytes were invalid in the declared encoding
        bool hasControl = false; // some characters were control characters
    };
    Name decode(QByteArrayView stored, NameEncoding declared);

private:
    Name decodeBytes(QByteArrayView stored, NameEncoding declared);
    QString decodeLegacy(QByteArrayView stored, bool& escaped);

    QStringDecoder gb18030_{"GB18030", QStringDecoder::Flag::Stateless};
};

// Whether C may not stand in a file name as it is: a C0 or C1 control character, DEL, or one
// of the bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069),
// which a terminal or a list would obey rather than show.
bool IsControlInName(QChar c);

// What an entry stored in an archive is.
enum class EntryKind { RegularFile, Folder, SymbolicLink, HardLink, Other };

// The archive formats the archiver reads.
enum class ArchiveFormat { Zip, Rar4, Rar5, Other };

// Reads up to SIZE bytes of the archive at OFFSET; fewer at its end.
using ReadAt = std::function<QByteArray(quint64 offset, qsizetype size)>;

// What a file header stores about its entry, as the archive holds it.
struct StoredFileHeader {
    QByteArray name; // the name field (for a RAR 4 Unicode name: its legacy part), cut at a NUL
    NameEncoding encoding;
    std::optional<quint32> crc;  // CRC-32 of the unpacked data, where the header carries it
    std::optional<quint64> size; // unpacked size, where the header carries it
    // BLAKE2sp of the unpacked data (32 bytes), where a RAR 5 header carries it in place of or
    // beside the CRC-32.
    std::optional<QByteArray> blake2sp = std::nullopt;
};

// The headers that follow FROM, the offset where the reader began the current entry (or stopped
// at the end): the entry's file header, the archive's end record, or nothing recognisable. RAR
// blocks before a file header (marker, main and service blocks with their data) are stepped
// over. Only the bytes READAT gives are looked at, so a cut or garbled archive gives Nothing.
struct HeaderWalk {
    enum class Found { FileHeader, End, Nothing } found = Found::Nothing;
    StoredFileHeader header{};
};
HeaderWalk WalkHeaders(ArchiveFormat format, const ReadAt& readAt, quint64 from);

// A zip's central directory, read record by record beside the entries that a streaming reader
// meets in the local headers. Only the central records say what an entry is (a link, a folder)
// and hold the name as stored; they usually come in the order of the entries. Memory stays
// constant: one buffer, whatever the number of entries.
class ZipCentralDirectory {
public:
    struct Record {
        quint64 localHeaderOffset; // from the zip64 field where the record's reads 0xffffffff
        // The CRC and size are given where the data is stored whole: neither compressed nor
        // encrypted, of a size the record holds (in its own field or its zip64 field).
        StoredFileHeader header;
        std::optional<EntryKind> kind; // where the record says so (made on a Unix system)
        bool sizesAfterData = false;   // general-purpose bit 3: a data descriptor follows
        // Where the data is deflated and not encrypted, of sizes the record holds: the unpacked
        // data's CRC and size, and the size of the deflated data.
        struct Deflated {
            quint32 crc;
            quint64 size;
            quint64 packedSize;
        };
        std::optional<Deflated> deflated;
        // The record's own fields, as stored, whatever the method.
        quint16 method = 0;
        quint32 crc = 0; // of the unpacked data
        // The sizes, from the zip64 field where the record's own field reads 0xffffffff; the
        // sizes are unknown (the fields left at 0xffffffff) where the zip64 field lacks them.
        quint64 packedSize = 0;
        quint64 size = 0; // unpacked
        bool sizesKnown = false;
        bool encrypted = false;

        // Whether this is the record of the entry a streaming reader says begins at POSITION
        // (the reader may not yet have passed the data descriptor before the entry).
        bool startsAt(quint64 position) const;
        // Why the local header at the record's offset is not the entry the record describes
        // (another name, method, CRC or sizes, or no local header there); "" when it is. Where
        // the sizes follow the data, they and the CRC are checked as the data is written.
        QString localHeaderMismatch(const ReadAt& readAt) const;
    };

    // Finds the directory through the end record in the last 64 KiB of an archive of SIZE bytes.
    ZipCentralDirectory(ReadAt readAt, quint64 size);

    bool found() const { return found_; }
    // The next record; nothing past the last one, or where a record is damaged.
    std::optional<Record> next();

private:
    QByteArrayView bytesAt(quint64 offset, qsizetype size);

    ReadAt readAt_;
    quint64 at_ = 0;
    quint64 end_ = 0;
    bool found_ = false;
    QByteArray buffer_;
    quint64 bufferAt_ = 0;
};

// Where the data of the zip entry whose local header is at OFFSET begins; nothing where no local
// header is there.
std::optional<quint64> ZipDataOffset(const ReadAt& readAt, quint64 offset);

// Where a streaming reader can start afresh after a zip entry's data that ends at END, followed
// by a data descriptor with or without its signature.
quint64 ZipResumeOffset(const ReadAt& readAt, quint64 end);

// Where an entry goes. A folder is simply not an entry of "e" (nothing is said); every other
// entry either lands under baseName or is skipped for skipReason.
struct Placement {
    enum class Action { Write, Ignore, Skip } action;
    QString baseName;
    QString skipReason;
};

// The last component of NAME; both '/' and '\' separate folders. Taken from the decoded text, so
// a double-byte character whose second byte is 0x5C is never cut in two.
QString BaseName(const QString& name);

// Applies the archiver's rules to one entry: regular files only (links, devices and the like are
// skipped and named as such), never "", "." or "..", and never a program or a script (".exe",
// ".bat", ".cmd", ".com" in any case), so nothing downloaded can replace the archiver or the
// interpreter's scripts and then be run.
Placement PlaceEntry(const QString& name, EntryKind kind);

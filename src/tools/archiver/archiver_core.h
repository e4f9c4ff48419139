#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// "e -y ARCHIVE DEST": the one command line the extraction script gives the archiver. Paths
// stay the bytes the caller passed, so any file name on disk can be named.
struct ExtractCommand {
    QByteArray archive;     // a path; its last component may be a wildcard pattern
    QByteArray destination; // the folder every file lands in, with or without a trailing '/'
};

// Parses the arguments after the program's name: the command "e" and the switch "-y" (in any
// case, the switch anywhere after the command), then exactly ARCHIVE and DEST. Raises
// TelmoraError saying what is wrong.
ExtractCommand ParseArchiverArguments(const QList<QByteArray>& arguments);

// The archives that ARCHIVE names. Without a wildcard: ARCHIVE itself, whether or not it exists
// (opening it reports the error). With one: every regular file of its folder whose name matches
// the last component (Windows matching, case-insensitive), sorted by name so the result does not
// depend on the file system's order; empty when nothing matches.
QList<QByteArray> MatchArchives(const QByteArray& archive);

// The entry names of one archive that were stored as legacy (code page 936) bytes: zip entries
// whose general-purpose bit 11 is clear, RAR 4 entries without a Unicode name. Every other name
// (those two marked as Unicode, every RAR 5 name) is UTF-8 by the format.
//
// libarchive hands legacy names over as raw bytes but alters them on the way: the RAR 4 reader
// turns every 0x5C into '/' (also the second byte of a double-byte character such as 乗, 81 5C),
// and the zip reader does the same for Windows-made names that happen to be valid UTF-8. So a
// name is looked up with both separators folded to '/', and the table answers with the stored
// bytes, 0x5C intact. Should two stored names fold to the same key, the first one stands.
class LegacyNames {
public:
    enum class Format { Zip, Rar4, Other };

    static LegacyNames scan(Format format, QByteArrayView archive);

    // The stored bytes of the legacy name that the reader reported as REPORTED, or nothing when
    // REPORTED is a Unicode name.
    std::optional<QByteArray> storedName(QByteArrayView reported) const;

private:
    void add(QByteArrayView stored);
    void scanZip(QByteArrayView archive);
    void scanRar4(QByteArrayView archive);

    QHash<QByteArray, QByteArray> byFoldedName_;
};

// A file header of a RAR 4 archive, as stored.
struct Rar4FileHeader {
    quint16 flags;
    QByteArrayView name; // the whole name field
    quint32 crc;         // FILE_CRC: the CRC-32 of the unpacked file
};

// The file headers of a RAR 4 archive in archive order: one for each entry a reader reports.
// The walk follows the block chain from the marker block and stops at the end block, at
// encrypted headers, or where the chain runs off the bytes given.
QList<Rar4FileHeader> Rar4FileHeaders(QByteArrayView archive);

// An entry's name as text: legacy bytes decoded as code page 936, the others as UTF-8.
QString EntryName(const LegacyNames& legacy, QByteArrayView reported);

// What an entry stored in an archive is.
enum class EntryKind { RegularFile, Folder, SymbolicLink, HardLink, Other };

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

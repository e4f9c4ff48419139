#include "tools/archiver/archiver_core.h"

#include "platform/error.h"
#include "platform/gbk_text.h"
#include "platform/wildcard.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace {

constexpr const char* Usage = "usage: winrar.exe e -y ARCHIVE DEST/";

bool sameLetters(const QByteArray& token, QByteArrayView word) {
    return token.compare(word, Qt::CaseInsensitive) == 0;
}

quint16 le16(QByteArrayView d, qsizetype at) {
    return quint16(quint8(d[at]) | quint8(d[at + 1]) << 8);
}

quint32 le32(QByteArrayView d, qsizetype at) {
    return quint32(le16(d, at)) | quint32(le16(d, at + 2)) << 16;
}

// A name as readers report it: cut at the first NUL, both separators as '/'.
QByteArray foldedName(QByteArrayView name) {
    const qsizetype nul = name.indexOf('\0');
    QByteArray folded = (nul < 0 ? name : name.first(nul)).toByteArray();
    folded.replace('\\', '/');
    return folded;
}

} // namespace

ExtractCommand ParseArchiverArguments(const QList<QByteArray>& arguments) {
    if (arguments.isEmpty())
        throw TelmoraError(QString::fromLatin1(Usage));
    if (!sameLetters(arguments.first(), "e"))
        throw TelmoraError(
            QStringLiteral("unknown command \"%1\"; %2")
                .arg(QString::fromUtf8(arguments.first()), QString::fromLatin1(Usage)));
    QList<QByteArray> operands;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray& token = arguments[i];
        // "-y" answers yes to every question; this archiver never asks, so it changes nothing.
        if (sameLetters(token, "-y"))
            continue;
        if (token.startsWith('-'))
            throw TelmoraError(QStringLiteral("unknown switch \"%1\"; %2")
                                   .arg(QString::fromUtf8(token), QString::fromLatin1(Usage)));
        operands.append(token);
    }
    if (operands.size() != 2 || operands[0].isEmpty() || operands[1].isEmpty())
        throw TelmoraError(QStringLiteral("expected an archive and a destination folder; %1")
                               .arg(QString::fromLatin1(Usage)));
    return {operands[0], operands[1]};
}

QList<QByteArray> MatchArchives(const QByteArray& archive) {
    if (!HasWildcard(QString::fromUtf8(archive)))
        return {archive};
    const qsizetype slash = archive.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : archive.first(slash + 1);
    const QByteArray prefix = slash < 0 ? QByteArray() : folder;
    const QString pattern = QString::fromUtf8(archive.mid(slash + 1));

    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == ".." || !WildcardMatch(pattern, QString::fromUtf8(name)))
            continue;
        struct stat st;
        if (::stat((prefix + name).constData(), &st) == 0 && S_ISREG(st.st_mode))
            names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (QByteArray& name : names)
        name.prepend(prefix);
    return names;
}

LegacyNames LegacyNames::scan(Format format, QByteArrayView archive) {
    LegacyNames names;
    if (format == Format::Zip)
        names.scanZip(archive);
    else if (format == Format::Rar4)
        names.scanRar4(archive);
    return names;
}

std::optional<QByteArray> LegacyNames::storedName(QByteArrayView reported) const {
    const auto it = byFoldedName_.constFind(foldedName(reported));
    if (it == byFoldedName_.constEnd())
        return std::nullopt;
    return it.value();
}

void LegacyNames::add(QByteArrayView stored) {
    const qsizetype nul = stored.indexOf('\0');
    const QByteArrayView name = nul < 0 ? stored : stored.first(nul);
    const QByteArray key = foldedName(name);
    if (!byFoldedName_.contains(key)) // the first one stands
        byFoldedName_.insert(key, name.toByteArray());
}

// Every local file header "PK\3\4" of the file, found by its signature rather than through the
// central directory, so that a truncated or streamed zip (which libarchive reads front to back)
// is covered too. A signature that happens to lie inside some content adds a name no entry has.
void LegacyNames::scanZip(QByteArrayView archive) {
    constexpr qsizetype HeaderSize = 30;
    constexpr quint16 Utf8Name = 0x0800; // general-purpose bit 11
    for (qsizetype at = archive.indexOf("PK\x03\x04"); at >= 0;
         at = archive.indexOf("PK\x03\x04", at + 4)) {
        if (at + HeaderSize > archive.size())
            break;
        const quint16 flags = le16(archive, at + 6);
        const qsizetype nameSize = le16(archive, at + 26);
        if (at + HeaderSize + nameSize > archive.size() || (flags & Utf8Name))
            continue;
        add(archive.sliced(at + HeaderSize, nameSize));
    }
}

void LegacyNames::scanRar4(QByteArrayView archive) {
    constexpr quint16 UnicodeName = 0x0200;
    for (const Rar4FileHeader& header : Rar4FileHeaders(archive)) {
        if (!(header.flags & UnicodeName))
            add(header.name);
    }
}

// Each block is HEAD_CRC(2) HEAD_TYPE(1) HEAD_FLAGS(2) HEAD_SIZE(2), followed by ADD_SIZE more
// bytes when it carries any (a file's packed data).
QList<Rar4FileHeader> Rar4FileHeaders(QByteArrayView archive) {
    constexpr quint8 MainHead = 0x73, FileHead = 0x74, NewSubHead = 0x7a, EndArcHead = 0x7b;
    constexpr quint16 EncryptedHeaders = 0x0080, LargeFile = 0x0100, LongBlock = 0x8000;
    constexpr qsizetype FileHeadFixed = 32;

    QList<Rar4FileHeader> headers;
    const qsizetype marker = archive.indexOf(QByteArrayView("Rar!\x1a\x07\x00", 7));
    if (marker < 0)
        return headers;
    const quint64 size = quint64(archive.size());
    quint64 at = quint64(marker) + 7;
    while (at + 7 <= size) {
        const quint8 type = quint8(archive[at + 2]);
        const quint16 flags = le16(archive, at + 3);
        const quint16 headSize = le16(archive, at + 5);
        if (headSize < 7 || at + headSize > size || type == EndArcHead)
            break;
        if (type == MainHead && (flags & EncryptedHeaders))
            break;
        const bool hasData = type == FileHead || type == NewSubHead || (flags & LongBlock);
        if (hasData && headSize < 11)
            break;
        quint64 dataSize = hasData ? le32(archive, at + 7) : 0;
        const bool large = (type == FileHead || type == NewSubHead) && (flags & LargeFile);
        if (large && headSize >= FileHeadFixed + 8)
            dataSize += quint64(le32(archive, at + FileHeadFixed)) << 32;

        if (type == FileHead && headSize >= FileHeadFixed) {
            const quint64 nameAt = at + FileHeadFixed + (large ? 8 : 0);
            const quint64 nameSize = le16(archive, at + 26);
            if (nameAt + nameSize > at + headSize)
                break;
            headers.append({flags, archive.sliced(qsizetype(nameAt), qsizetype(nameSize)),
                            le32(archive, at + 16)});
        }
        if (dataSize > size)
            break;
        at += headSize + dataSize;
    }
    return headers;
}

QString EntryName(const LegacyNames& legacy, QByteArrayView reported) {
    if (const std::optional<QByteArray> stored = legacy.storedName(reported))
        return decodeCodePage936(*stored);
    return QString::fromUtf8(reported);
}

QString BaseName(const QString& name) {
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    return name.mid(cut + 1);
}

Placement PlaceEntry(const QString& name, EntryKind kind) {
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
    const QString base = BaseName(name);
    if (base.isEmpty() || base == u"." || base == u"..")
        return {Placement::Action::Skip, {}, QStringLiteral("no file name")};
    for (const char* extension : {".exe", ".bat", ".cmd", ".com"}) {
        if (base.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return {Placement::Action::Skip, {}, QStringLiteral("program or script")};
    }
    return {Placement::Action::Write, base, {}};
}

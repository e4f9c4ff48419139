#include "store/channel_walk.h"

#include "platform/gbk_text.h"
#include "store/display_names.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace {

enum class EntryKind { Folder, File, Other };

struct FolderEntry {
    QString name;
    QString orderKey; // the name upper-cased
    qsizetype rawAt;  // where its bytes on disk lie in the folder's name bytes
    qsizetype rawSize;
    bool utf8Name;
    EntryKind kind;
};

// A folder's entries, their names' bytes on disk kept together in one buffer.
struct FolderListing {
    std::vector<FolderEntry> entries;
    QByteArray rawNames;

    QByteArrayView rawName(const FolderEntry& entry) const {
        return QByteArrayView(rawNames).sliced(entry.rawAt, entry.rawSize);
    }
    // The entry's path on disk in the folder whose path on disk is FOLDER.
    QByteArray nativePath(const QByteArray& folder, const FolderEntry& entry) const {
        return QByteArray(folder).append(rawName(entry));
    }
};

struct QueuedFolder {
    QString path;      // as shown, with a trailing '/'
    QByteArray native; // its bytes on disk, with a trailing '/'
    bool utf8;         // every name on the way is UTF-8
};

// What an entry is: a folder (never through a link), a regular file (also through a link), or
// something else (a pipe, a device, a socket, a link to a folder or a dangling link).
EntryKind kindOf(int folderFd, const dirent* entry) {
    if (entry->d_type == DT_DIR)
        return EntryKind::Folder;
    if (entry->d_type == DT_REG)
        return EntryKind::File;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return EntryKind::Other;
    struct stat info;
    if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::Other;
    if (S_ISDIR(info.st_mode))
        return EntryKind::Folder;
    if (S_ISLNK(info.st_mode) && ::fstatat(folderFd, entry->d_name, &info, 0) != 0)
        return EntryKind::Other;
    return S_ISREG(info.st_mode) ? EntryKind::File : EntryKind::Other;
}

// A name on disk as text: UTF-8 when it is valid UTF-8, else code page 936 (GB18030), as names
// copied in from the listing's home platform are.
QString decodeName(QByteArrayView raw, bool& utf8) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = decoder.decode(raw);
    utf8 = !decoder.hasError();
    return utf8 ? name : decodeCodePage936(raw);
}

// Orders UTF-16 text by code point: the code units from U+E000 up are moved below the
// surrogates, which stand for the code points above them.
char16_t inCodePointOrder(char16_t unit) {
    if (unit < 0xD800)
        return unit;
    return unit >= 0xE000 ? char16_t(unit - 0x800) : char16_t(unit + 0x2000);
}

int compareByCodePoint(QStringView a, QStringView b) {
    const char16_t *endA = a.utf16() + a.size(), *endB = b.utf16() + b.size();
    const auto [atA, atB] = std::mismatch(a.utf16(), endA, b.utf16(), endB);
    if (atA == endA || atB == endB)
        return (atA == endA ? 0 : 1) - (atB == endB ? 0 : 1);
    return inCodePointOrder(*atA) < inCodePointOrder(*atB) ? -1 : 1;
}

// The entries of one folder other than "." and "..", in listing order.
FolderListing listFolder(const QByteArray& native) {
    FolderListing listing;
    DIR* folder = ::opendir(native.constData());
    if (!folder)
        return listing;
    const int fd = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        const char* raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
            continue;
        const EntryKind kind = kindOf(fd, entry);
        if (kind == EntryKind::Other)
            continue;
        const QByteArrayView rawName(raw);
        FolderEntry item{{}, {}, listing.rawNames.size(), rawName.size(), true, kind};
        listing.rawNames.append(rawName);
        item.name = decodeName(rawName, item.utf8Name);
        item.orderKey = item.name.toUpper();
        listing.entries.push_back(std::move(item));
    }
    ::closedir(folder);
    std::sort(listing.entries.begin(), listing.entries.end(),
              [&listing](const FolderEntry& a, const FolderEntry& b) {
                  const int order = compareByCodePoint(a.orderKey, b.orderKey);
                  return order != 0 ? order < 0 : listing.rawName(a) < listing.rawName(b);
              });
    return listing;
}

} // namespace

void WalkChannelFolder(const QString& root, ChannelWalkSink& sink) {
    std::deque<QueuedFolder> queue;
    const QString rootPath = root.endsWith(u'/') ? root : root + u'/';
    queue.push_back({rootPath, QFile::encodeName(rootPath), true});
    while (!queue.empty()) {
        const QueuedFolder folder = queue.front();
        const FolderListing listing = listFolder(folder.native);
        for (const FolderEntry& entry : listing.entries) {
            const bool utf8 = folder.utf8 && entry.utf8Name;
            if (entry.kind == EntryKind::Folder) {
                const QString path = folder.path + entry.name + u'/';
                queue.push_back({path, listing.nativePath(folder.native, entry) + '/', utf8});
                sink.folder(path);
            } else if (IsChannelFileName(entry.name)) {
                sink.channelFile(folder.path + entry.name, entry.name,
                                 utf8 ? QByteArray() : listing.nativePath(folder.native, entry));
            }
        }
        queue.pop_front();
    }
}

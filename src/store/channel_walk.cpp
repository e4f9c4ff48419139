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
    QByteArray rawName;
    bool utf8Name;
    EntryKind kind;
    QList<uint> orderKey;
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

QList<uint> orderKeyOf(const QString& name) {
    return name.toUpper().toUcs4();
}

// The entries of one folder other than "." and "..", in listing order.
std::vector<FolderEntry> listFolder(const QByteArray& native) {
    std::vector<FolderEntry> entries;
    DIR* listing = ::opendir(native.constData());
    if (!listing)
        return entries;
    const int fd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const char* raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
            continue;
        const EntryKind kind = kindOf(fd, entry);
        if (kind == EntryKind::Other)
            continue;
        FolderEntry item{{}, QByteArray(raw), true, kind, {}};
        item.name = decodeName(item.rawName, item.utf8Name);
        item.orderKey = orderKeyOf(item.name);
        entries.push_back(std::move(item));
    }
    ::closedir(listing);
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return a.orderKey != b.orderKey ? a.orderKey < b.orderKey : a.rawName < b.rawName;
    });
    return entries;
}

} // namespace

void WalkChannelFolder(const QString& root, ChannelWalkSink& sink) {
    std::deque<QueuedFolder> queue;
    const QString rootPath = root.endsWith(u'/') ? root : root + u'/';
    queue.push_back({rootPath, QFile::encodeName(rootPath), true});
    while (!queue.empty()) {
        const QueuedFolder folder = queue.front();
        for (const FolderEntry& entry : listFolder(folder.native)) {
            const bool utf8 = folder.utf8 && entry.utf8Name;
            if (entry.kind == EntryKind::Folder) {
                const QString path = folder.path + entry.name + u'/';
                queue.push_back({path, folder.native + entry.rawName + '/', utf8});
                sink.folder(path);
            } else if (IsChannelFileName(entry.name)) {
                sink.channelFile(folder.path + entry.name, entry.name,
                                 utf8 ? QByteArray() : folder.native + entry.rawName);
            }
        }
        queue.pop_front();
    }
}

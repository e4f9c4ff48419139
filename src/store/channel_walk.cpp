#include "store/channel_walk.h"

#include "store/display_names.h"

#include <QFile>
#include <deque>
#include <dirent.h>
#include <sys/stat.h>

namespace {

bool isFolder(const QByteArray& folder, const dirent* entry) {
    if (entry->d_type != DT_UNKNOWN)
        return entry->d_type == DT_DIR;
    struct stat info;
    const QByteArray path = folder + entry->d_name;
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

void WalkChannelFolder(const QString& root, ChannelWalkSink& sink) {
    std::deque<QString> queue;
    queue.push_back(root.endsWith(u'/') ? root : root + u'/');
    while (!queue.empty()) {
        const QString folder = queue.front();
        const QByteArray nativeFolder = QFile::encodeName(folder);
        if (DIR* listing = ::opendir(nativeFolder.constData())) {
            while (const dirent* entry = ::readdir(listing)) {
                const char* raw = entry->d_name;
                if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
                    continue;
                const QString name = QFile::decodeName(raw);
                if (isFolder(nativeFolder, entry)) {
                    const QString path = folder + name + u'/';
                    queue.push_back(path);
                    sink.folder(path);
                } else if (IsChannelFileName(name)) {
                    sink.channelFile(folder + name, name);
                }
            }
            ::closedir(listing);
        }
        queue.pop_front();
    }
}

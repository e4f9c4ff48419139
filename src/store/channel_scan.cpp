#include "store/channel_scan.h"

#include "platform/guide_channels.h"
#include "store/channel_walk.h"
#include "store/display_names.h"

#include <QFile>
#include <QHash>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A list longer than this is no list the archiver wrote: it is not read.
constexpr qsizetype kLongestGuideChannels = 16 * 1024 * 1024;

// The text of the guide's channel list in FOLDER, "" when there is none. Only a regular file is
// read (a pipe of that name would never end), and only so much of it.
QByteArray readGuideChannels(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder + QLatin1String(kGuideChannelsFile));
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray text;
    struct stat info;
    QFile file;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kLongestGuideChannels &&
        file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        text = file.read(kLongestGuideChannels);
    file.close();
    ::close(fd);
    return text;
}

// Lists the channel files as the walk meets them, but for those a guide gave: they keep the
// guide's names and come first, in the guide's order. A listing's files take their names from
// the display-name table.
class ChannelListSink : public ChannelWalkSink {
public:
    ChannelListSink(ChannelList& list, const QString& root) : list_(list), root_(root) {
        const QList<GuideChannel> channels = ParseGuideChannels(readGuideChannels(root));
        for (qsizetype i = 0; i < channels.size(); ++i)
            guideChannels_.try_emplace(channels[i].fileName, i, channels[i].name);
    }
    void folder(const QString& path) override { list_.folders.append(path); }
    void channelFile(const QString& path, const QString& name,
                     const QByteArray& nativePath) override {
        const auto guide = guideChannels_.find(name);
        if (guide != guideChannels_.end() && path.size() == root_.size() + name.size()) {
            metGuideFiles_.emplace(guide->second.first,
                                   GuideFile{path, guide->second.second, nativePath});
            return;
        }
        list_.paths.append(path);
        list_.names.append(DisplayName(name));
        list_.nativePaths.append(nativePath);
    }
    // Puts the guide's channel files before the others.
    void finish() {
        if (metGuideFiles_.empty())
            return;
        ChannelList ordered;
        for (const auto& [order, file] : metGuideFiles_) {
            ordered.paths.append(file.path);
            ordered.names.append(file.name);
            ordered.nativePaths.append(file.nativePath);
        }
        list_.paths = ordered.paths + list_.paths;
        list_.names = ordered.names + list_.names;
        list_.nativePaths = ordered.nativePaths + list_.nativePaths;
    }

private:
    struct GuideFile {
        QString path;
        QString name;
        QByteArray nativePath;
    };
    ChannelList& list_;
    QString root_;
    std::map<QString, std::pair<qsizetype, QString>> guideChannels_; // file name: order, name
    std::map<qsizetype, GuideFile> metGuideFiles_;                   // by the guide's order
};

} // namespace

ChannelList ScanChannelFolder(const QString& path, qsizetype expected) {
    ChannelList list;
    list.paths.reserve(expected);
    list.names.reserve(expected);
    list.nativePaths.reserve(expected);
    const QString root = path.endsWith(u'/') ? path : path + u'/';
    ChannelListSink sink(list, root);
    WalkChannelFolder(root, sink);
    sink.finish();
    return list;
}

QByteArray ChannelList::nativePath(qsizetype i) const {
    const QByteArray native = nativePaths.value(i);
    return native.isEmpty() ? QFile::encodeName(paths[i]) : native;
}

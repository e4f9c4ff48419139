#include "store/channel_scan.h"

#include "store/channel_walk.h"
#include "store/display_names.h"

#include <QFile>

namespace {

class ChannelListSink : public ChannelWalkSink {
public:
    explicit ChannelListSink(ChannelList& list) : list_(list) {}
    void folder(const QString& path) override { list_.folders.append(path); }
    void channelFile(const QString& path, const QString& name,
                     const QByteArray& nativePath) override {
        list_.paths.append(path);
        list_.names.append(DisplayName(name));
        list_.nativePaths.append(nativePath);
    }

private:
    ChannelList& list_;
};

} // namespace

ChannelList ScanChannelFolder(const QString& path, qsizetype expected) {
    ChannelList list;
    list.paths.reserve(expected);
    list.names.reserve(expected);
    list.nativePaths.reserve(expected);
    ChannelListSink sink(list);
    WalkChannelFolder(path, sink);
    return list;
}

QByteArray ChannelList::nativePath(qsizetype i) const {
    const QByteArray native = nativePaths.value(i);
    return native.isEmpty() ? QFile::encodeName(paths[i]) : native;
}

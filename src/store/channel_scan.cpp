#include "store/channel_scan.h"

#include "store/channel_walk.h"
#include "store/display_names.h"

namespace {

class ChannelListSink : public ChannelWalkSink {
public:
    explicit ChannelListSink(ChannelList& list) : list_(list) {}
    void folder(const QString& path) override { list_.folders.append(path); }
    void channelFile(const QString& path, const QString& name) override {
        list_.paths.append(path);
        list_.names.append(DisplayName(name));
    }

private:
    ChannelList& list_;
};

} // namespace

ChannelList ScanChannelFolder(const QString& path) {
    ChannelList list;
    ChannelListSink sink(list);
    WalkChannelFolder(path, sink);
    return list;
}

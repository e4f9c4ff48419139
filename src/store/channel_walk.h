#pragma once

#include <QByteArray>
#include <QString>

// Receives what a walk of the channel folder meets, in the order met.
class ChannelWalkSink {
public:
    virtual ~ChannelWalkSink() = default;
    // A sub-folder, as its full path with a trailing '/'.
    virtual void folder(const QString& path) = 0;
    // A channel file: its full path, its name, and the path's bytes on disk when some name on
    // the way is not UTF-8 (and so shown decoded as GB18030), else empty.
    virtual void channelFile(const QString& path, const QString& name,
                             const QByteArray& nativePath) = 0;
};

// Walks ROOT breadth-first: every entry of a folder in name order (names compared without
// regard to case, by code point, as the folder listing the schedules were made for gives them;
// hidden files included), then the sub-folders in the order met, with no depth limit. Only a
// regular file (or a link to one) is a channel; a folder never is, whatever its name, and a
// symbolic link is never walked into, so a link cannot make the walk loop. A folder that can't
// be listed contributes nothing.
void WalkChannelFolder(const QString& root, ChannelWalkSink& sink);

#pragma once

#include <QString>

// Receives what a walk of the channel folder meets, in the order met.
class ChannelWalkSink {
public:
    virtual ~ChannelWalkSink() = default;
    // A sub-folder, as its full path with a trailing '/'.
    virtual void folder(const QString& path) = 0;
    // A channel file: its full path and its name.
    virtual void channelFile(const QString& path, const QString& name) = 0;
};

// Walks ROOT breadth-first: every entry of a folder in the order the file system lists it (no
// sorting, hidden files included), then the sub-folders in the order met, with no depth limit.
// A folder is never a channel, whatever its name; a symbolic link is never walked into, so a
// link cannot make the walk loop. A folder that can't be listed contributes nothing.
void WalkChannelFolder(const QString& root, ChannelWalkSink& sink);

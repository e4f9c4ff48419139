#pragma once

#include <QString>
#include <QStringList>

// What a scan of the working folder finds: the sub-folders walked, and the channels as two
// parallel lists, entry i of names being the display name of the file at entry i of paths.
struct ChannelList {
    QStringList folders; // full paths, each with a trailing '/'
    QStringList paths;
    QStringList names;
};

// Walks the folder PATH (see WalkChannelFolder) into a channel list. A folder that is missing
// or can't be listed contributes nothing.
ChannelList ScanChannelFolder(const QString& path);

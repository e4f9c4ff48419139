#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What a scan of the working folder finds: the sub-folders walked, and the channels as two
// parallel lists, entry i of names being the display name of the file at entry i of paths.
struct ChannelList {
    QStringList folders; // full paths, each with a trailing '/'
    QStringList paths;
    QStringList names;
    // Parallel to paths: the path's bytes on disk where the name is not UTF-8 (it is listed
    // decoded as GB18030), else empty.
    QList<QByteArray> nativePaths;

    // The bytes on disk of the file at entry I of paths, to open it by.
    QByteArray nativePath(qsizetype i) const;
};

// Walks the folder PATH (see WalkChannelFolder) into a channel list. A folder that is missing
// or can't be listed contributes nothing. EXPECTED is how many channels the caller expects (the
// last scan's count): the lists make room for that many at once instead of growing step by step.
ChannelList ScanChannelFolder(const QString& path, qsizetype expected = 0);

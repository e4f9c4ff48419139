#pragma once

#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <sys/stat.h>

// Every entry of DIR, the folder itself included, by path: its inode, size and modification
// time. Equal snapshots mean nothing in the folder was written, created, replaced or removed.
using FolderSnapshot = QMap<QString, QList<qint64>>;

inline FolderSnapshot SnapshotOf(const QString& dir) {
    FolderSnapshot entries;
    const auto add = [&](const QString& path) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
            entries.insert(path, {qint64(info.st_ino), qint64(info.st_size),
                                  qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec)});
    };
    add(dir);
    QDirIterator walk(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        add(walk.next());
    return entries;
}

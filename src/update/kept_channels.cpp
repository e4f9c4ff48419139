#include "update/kept_channels.h"

#include "platform/error.h"
#include "store/channel_scan.h"
#include "store/guide_details_schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace {

// Links FROM to TO, making TO's folders first; a copy where the two can't share a file.
bool linkOrCopy(const QString& from, const QString& to) {
    QDir().mkpath(QFileInfo(to).path());
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return QFile::copy(from, to);
}

// The channel files below ROOT, and the guide's details that describe them, which go and come
// back with them.
QStringList relativeChannelPaths(const QString& root) {
    QStringList relative;
    for (const QString& path : ScanChannelFolder(root).paths)
        relative.append(path.mid(root.size()));
    if (QFileInfo(root + QLatin1String(kGuideDetailsFileName)).isFile())
        relative.append(QLatin1String(kGuideDetailsFileName));
    return relative;
}

} // namespace

QString KeptChannelsFolder(const QString& workDir) {
    return workDir.chopped(1) + QStringLiteral(".kept/");
}

void KeepChannelFiles(const QString& workDir) {
    const QString keep = KeptChannelsFolder(workDir);
    if (!relativeChannelPaths(keep).isEmpty())
        return;
    QDir(keep).removeRecursively();
    for (const QString& name : relativeChannelPaths(workDir)) {
        if (!linkOrCopy(workDir + name, keep + name))
            throw TelmoraError(QStringLiteral("Cannot keep \"%1\"").arg(workDir + name));
    }
}

void RestoreChannelFiles(const QString& workDir) {
    const QString keep = KeptChannelsFolder(workDir);
    const QStringList kept = relativeChannelPaths(keep);
    bool restored = true;
    if (!kept.isEmpty()) {
        for (const QString& name : relativeChannelPaths(workDir))
            QFile::remove(workDir + name);
        for (const QString& name : kept)
            restored = linkOrCopy(keep + name, workDir + name) && restored;
    }
    // What could not be put back stays kept for the next start.
    if (restored)
        QDir(keep).removeRecursively();
}

void DropKeptChannels(const QString& workDir) {
    QDir(KeptChannelsFolder(workDir)).removeRecursively();
}

void RecoverKeptChannels(const QString& workDir) {
    if (!QFileInfo::exists(KeptChannelsFolder(workDir)))
        return;
    if (ScanChannelFolder(workDir).paths.isEmpty())
        RestoreChannelFiles(workDir);
    else
        DropKeptChannels(workDir);
}

#include "update/kept_channels.h"

#include "platform/error.h"
#include "platform/guide_channels.h"
#include "platform/whole_file.h"
#include "store/channel_scan.h"
#include "store/guide_details_schema.h"

#include <QFile>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kJournalHeading = "telmora update journal 1\n";
const QByteArray kPhaseKept = "phase kept\n";
const QByteArray kPhaseCommitted = "phase committed\n";

[[noreturn]] void raise(const QString& what, const QByteArray& path, int error) {
    throw TelmoraError(
        QStringLiteral("%1 \"%2\": %3")
            .arg(what, QString::fromUtf8(path), QString::fromLocal8Bit(std::strerror(error))));
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// The channel files below ROOT as paths relative to it, by their names' bytes on disk, and the
// guide's details that describe them, which go and come back with them.
QList<QByteArray> relativeChannelPaths(const QString& root) {
    const ChannelList list = ScanChannelFolder(root);
    const qsizetype rootSize = native(root).size();
    QList<QByteArray> relative;
    relative.reserve(list.paths.size() + 2);
    for (qsizetype i = 0; i < list.paths.size(); ++i)
        relative.append(list.nativePath(i).mid(rootSize));
    // The list of a guide's channels and the guide's details name and describe the files: they
    // are kept and put back with them.
    for (const char* beside : {kGuideChannelsFile, kGuideDetailsFileName}) {
        struct stat info {};
        if (::lstat((native(root) + beside).constData(), &info) == 0 && S_ISREG(info.st_mode))
            relative.append(QByteArray(beside));
    }
    return relative;
}

// Makes the folders of the relative path NAME below ROOT.
void makeFoldersOf(const QByteArray& root, const QByteArray& name) {
    for (qsizetype slash = name.indexOf('/'); slash >= 0; slash = name.indexOf('/', slash + 1))
        ::mkdir((root + name.left(slash)).constData(), 0755);
}

bool copyFile(const QByteArray& from, const QByteArray& to) {
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool copied = out >= 0;
    char buffer[65536];
    while (copied) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            copied = n == 0;
            break;
        }
        copied = ::write(out, buffer, size_t(n)) == n;
    }
    // A copy holds data of its own, which the folders' flush does not cover.
    if (copied && ::fsync(out) != 0)
        copied = false;
    ::close(in);
    if (out >= 0 && ::close(out) != 0)
        copied = false;
    return copied;
}

// Flushes the entries of FOLDER (not the rest of its file system).
void flushFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void flushFolderOf(const QByteArray& path) {
    flushFolder(path.left(path.lastIndexOf('/') + 1));
}

// Flushes the entries of the folders of NAMES below ROOT, and ROOT's own entry: links are entries
// only, so this makes them durable without writing any file's data.
void flushLinks(const QByteArray& root, const QList<QByteArray>& names) {
    const QByteArray rootEntry = root.chopped(1);
    QSet<QByteArray> folders{root, rootEntry.left(rootEntry.lastIndexOf('/') + 1)};
    for (const QByteArray& name : names)
        folders.insert(root + name.left(name.lastIndexOf('/') + 1));
    for (const QByteArray& folder : folders)
        flushFolder(folder);
}

// Links ROOT_FROM/NAME to ROOT_TO/NAME, making its folders first; a copy where the two can't
// share a file. Raises, naming the file, when neither works.
void linkOrCopy(const QByteArray& rootFrom, const QByteArray& rootTo, const QByteArray& name) {
    const QByteArray from = rootFrom + name;
    const QByteArray to = rootTo + name;
    makeFoldersOf(rootTo, name);
    if (::link(from.constData(), to.constData()) == 0)
        return;
    const int error = errno;
    if (error == EEXIST || !copyFile(from, to))
        raise(QStringLiteral("Cannot keep"), from, error);
}

int removeEntry(const char* path, const struct stat*, int kind, FTW*) {
    return (kind == FTW_DP ? ::rmdir(path) : ::unlink(path)) == 0 || errno == ENOENT ? 0 : -1;
}

// Removes PATH and all below it, by bytes, never following a link.
void removeTree(const QByteArray& path) {
    ::nftw(path.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool exists(const QByteArray& path) {
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// Writes the new files below FOLDER to the disk, their data included, before the commit names
// them the set to trust: one call for the file system instead of one for each of 100,000 files.
void syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::syncfs(fd);
    ::close(fd);
}

enum class JournalState { None, Kept, Committed };

JournalState readJournal(const QString& workDir) {
    QFile journal(UpdateJournalPath(workDir));
    if (!exists(native(journal.fileName())))
        return JournalState::None;
    if (journal.open(QIODevice::ReadOnly) && journal.readAll().contains(kPhaseCommitted))
        return JournalState::Committed;
    // Whatever else is there counts as the keep's: rolling back is safe while the keep exists
    // (the journal is written only after it is complete). Without it, nothing was kept.
    if (exists(native(KeptChannelsFolder(workDir))))
        return JournalState::Kept;
    RemoveUpdateJournal(workDir);
    return JournalState::None;
}

void dropKeep(const QString& workDir) {
    removeTree(native(KeptChannelsFolder(workDir)));
}

} // namespace

// The file is written beside the journal, flushed, renamed over it, and the folder flushed: the
// journal is either the old or the new one, whenever the power goes.
void WriteUpdateJournal(const QString& workDir, JournalPhase phase) {
    const QByteArray journal = native(UpdateJournalPath(workDir));
    const QByteArray written = journal + ".new";
    WriteWholeFile(QFile::decodeName(written),
                   kJournalHeading + (phase == JournalPhase::Kept ? kPhaseKept : kPhaseCommitted) +
                       "keep " + native(KeptChannelsFolder(workDir)) + '\n',
                   0644);
    const int fd = ::open(written.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        raise(QStringLiteral("Cannot write"), written, error);
    }
    ::close(fd);
    if (::rename(written.constData(), journal.constData()) != 0)
        raise(QStringLiteral("Cannot write"), journal, errno);
    flushFolderOf(journal);
}

void RemoveUpdateJournal(const QString& workDir) {
    const QByteArray journal = native(UpdateJournalPath(workDir));
    ::unlink(journal.constData());
    flushFolderOf(journal);
}

QString KeptChannelsFolder(const QString& workDir) {
    return workDir.chopped(1) + QStringLiteral(".kept/");
}

QString UpdateJournalPath(const QString& workDir) {
    return workDir.chopped(1) + QStringLiteral(".journal");
}

void KeepChannelFiles(const QString& workDir) {
    if (readJournal(workDir) == JournalState::Kept)
        return;
    const QByteArray keep = native(KeptChannelsFolder(workDir));
    const QByteArray root = native(workDir);
    dropKeep(workDir);
    try {
        if (::mkdir(keep.constData(), 0755) != 0)
            raise(QStringLiteral("Cannot make"), keep, errno);
        const QList<QByteArray> names = relativeChannelPaths(workDir);
        for (const QByteArray& name : names)
            linkOrCopy(root, keep, name);
        flushLinks(keep, names);
        WriteUpdateJournal(workDir, JournalPhase::Kept);
    } catch (...) {
        dropKeep(workDir);
        throw;
    }
}

void RestoreChannelFiles(const QString& workDir) {
    if (readJournal(workDir) == JournalState::None)
        return;
    const QByteArray keep = native(KeptChannelsFolder(workDir));
    const QByteArray root = native(workDir);
    ::mkdir(root.constData(), 0755);
    for (const QByteArray& name : relativeChannelPaths(workDir))
        ::unlink((root + name).constData());
    const QList<QByteArray> kept = relativeChannelPaths(KeptChannelsFolder(workDir));
    for (const QByteArray& name : kept)
        linkOrCopy(keep, root, name);
    flushLinks(root, kept);
    RemoveUpdateJournal(workDir);
    dropKeep(workDir);
}

void CommitNewChannels(const QString& workDir) {
    syncFolder(native(workDir));
    WriteUpdateJournal(workDir, JournalPhase::Committed);
    dropKeep(workDir);
    RemoveUpdateJournal(workDir);
}

void RecoverKeptChannels(const QString& workDir) {
    switch (readJournal(workDir)) {
    case JournalState::Kept:
        RestoreChannelFiles(workDir);
        return;
    case JournalState::Committed:
        dropKeep(workDir);
        RemoveUpdateJournal(workDir);
        return;
    case JournalState::None:
        break;
    }
    if (!exists(native(KeptChannelsFolder(workDir))))
        return;
    if (ScanChannelFolder(workDir).paths.isEmpty() &&
        !relativeChannelPaths(KeptChannelsFolder(workDir)).isEmpty()) {
        // A keep from before the journal, which its update had begun to use: its files come back.
        WriteUpdateJournal(workDir, JournalPhase::Kept);
        RestoreChannelFiles(workDir);
        return;
    }
    dropKeep(workDir);
}

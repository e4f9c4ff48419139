/*
 * StagedFile writes a download to NAME.part in a folder, then renames it onto NAME. The file is
 * created on the first Write or on Commit; small writes gather in a 64 KiB buffer and larger ones
 * go straight out. Commit flushes, closes and renames; Abort, run by the destructor too, removes a
 * created part file that was never committed. Failures are thrown as TelmoraError.
 */
#include "http/content_sink.h"

#include "platform/error.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kFileMode = 0644;
constexpr qint64 kGatherSize = 64 * 1024;

[[noreturn]] void raiseCreateError(const QString& path, int error) {
    throw TelmoraError(QStringLiteral("Cannot create file \"%1\". %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace

// The paths are joined without a separator, so FOLDER must end with one.
StagedFile::StagedFile(const QString& folder, const QString& name)
    : partPath_(folder + name + QStringLiteral(".part")), finalPath_(folder + name) {}

StagedFile::~StagedFile() {
    Abort();
}

void StagedFile::create() {
    const QByteArray path = QFile::encodeName(partPath_);
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    fd_.reset(::open(path.constData(), kFlags, kFileMode));
    // A leftover of an interrupted download, or anything planted there: removed, not reused.
    if (!fd_.isOpen() && errno == EEXIST && ::unlink(path.constData()) == 0)
        fd_.reset(::open(path.constData(), kFlags, kFileMode));
    if (!fd_.isOpen())
        raiseCreateError(partPath_, errno);
    // Set before fchmod so that a throw from it still lets Abort remove the file.
    created_ = true;
    // The mode given to open is narrowed by the umask; fchmod sets exactly 0644.
    if (::fchmod(fd_.get(), kFileMode) != 0)
        raiseCreateError(partPath_, errno);
}

void StagedFile::Write(const char* data, qint64 size) {
    if (!fd_.isOpen())
        create();
    // Gathered bytes go out first to keep the order: with 60 KiB gathered, a 10 KiB write flushes
    // the 60 and gathers the 10.
    if (gathered_.size() + size > kGatherSize)
        flush();
    if (size >= kGatherSize)
        writeOut(data, size);
    else
        gathered_.append(data, size);
}

void StagedFile::flush() {
    writeOut(gathered_.constData(), gathered_.size());
    gathered_.resize(0);
}

void StagedFile::writeOut(const char* data, qint64 size) {
    // Loops over partial writes and retries EINTR; a write of nothing or any other error throws.
    while (size > 0) {
        const ssize_t n = ::write(fd_.get(), data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw TelmoraError(QStringLiteral("Stream write error"));
        data += n;
        size -= n;
    }
}

void StagedFile::Commit() {
    // Committing before any Write still creates the file, so an empty download ends as an empty
    // file.
    if (!fd_.isOpen())
        create();
    flush();
    if (!fd_.close())
        throw TelmoraError(QStringLiteral("Stream write error"));
    // A rename replaces whatever lies at the name, a link too, without following it.
    if (std::rename(QFile::encodeName(partPath_).constData(),
                    QFile::encodeName(finalPath_).constData()) != 0)
        raiseCreateError(finalPath_, errno);
    committed_ = true;
}

void StagedFile::Abort() {
    fd_.reset();
    // After a commit the part name no longer exists, so nothing is unlinked.
    if (created_ && !committed_) {
        ::unlink(QFile::encodeName(partPath_).constData());
        created_ = false;
    }
}

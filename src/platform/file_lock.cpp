/*
 * Takes an exclusive, non-blocking flock on a file, holding it through the descriptor kept in fd_.
 */
#include "platform/file_lock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

FileLock::Result FileLock::tryLock(const QString& path) {
    unlock();
    UniqueFd fd(::open(QFile::encodeName(path).constData(),
                       O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd.isOpen())
        return Result::Unavailable;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? Result::HeldElsewhere : Result::Unavailable;
    fd_ = std::move(fd);
    return Result::Taken;
}

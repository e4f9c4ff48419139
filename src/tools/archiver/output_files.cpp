/*
 * Gives the archiver's inputs one way to report a problem on standard error and to create and fill
 * output files in the destination folder, by descriptor and with positioned writes.
 */
#include "tools/archiver/output_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

void SayAbout(const QByteArray& archive, const QString& what) {
    std::fprintf(stderr, "winrar.exe: %s: %s\n", archive.constData(), what.toUtf8().constData());
}

QString SystemReason(int error) {
    return QString::fromUtf8(std::strerror(error));
}

int CreateFresh(int dir, const QByteArray& name) {
    for (int attempt = 0;; ++attempt) {
        const int fd = ::openat(dir, name.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // EEXIST earns one retry after unlinking the name; if the name exists again on that second
        // try, the failure is returned.
        if (fd >= 0 || errno != EEXIST || attempt == 1)
            return fd;
        if (::unlinkat(dir, name.constData(), 0) != 0 && errno != ENOENT)
            return -1;
    }
}

bool WriteAll(int fd, const char* data, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        // Interrupted writes are retried; short ones resume at the advanced offset.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
}

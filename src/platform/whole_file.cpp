#include "platform/whole_file.h"

#include "platform/error.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void raiseCreateError(const QString& path, int error) {
    throw TelmoraError(QStringLiteral("Cannot create file \"%1\". %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

// Closes the descriptor on every road out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Removes what lies at NAME so that the file can be created afresh; 0 or the reason it can't.
// A regular file is first opened for writing and closed untouched: a running program
// (ETXTBSY) or a read-only file stays, as it would have stayed under a truncation.
int removeExisting(const char* name) {
    struct stat st;
    if (::lstat(name, &st) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISREG(st.st_mode)) {
        const Descriptor probe{::open(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
        if (probe.fd < 0)
            return errno;
    }
    return ::unlink(name) == 0 || errno == ENOENT ? 0 : errno;
}

} // namespace

void WriteWholeFile(const QString& path, QByteArrayView bytes, mode_t mode) {
    const QByteArray name = QFile::encodeName(path);
    if (const int error = removeExisting(name.constData()))
        raiseCreateError(path, error);
    Descriptor file{
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)};
    // The mode is set whatever the umask says.
    if (file.fd < 0 || ::fchmod(file.fd, mode) != 0)
        raiseCreateError(path, errno);

    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(file.fd, bytes.data() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw TelmoraError(QStringLiteral("Stream write error"));
        written += n;
    }
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0)
        throw TelmoraError(QStringLiteral("Stream write error"));
}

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

} // namespace

void WriteWholeFile(const QString& path, QByteArrayView bytes, mode_t mode) {
    Descriptor file{::open(QFile::encodeName(path).constData(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode)};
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

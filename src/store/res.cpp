#include "store/res.h"

#include "platform/error.h"

#include <QFile>
#include <QResource>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes the descriptor on every road out.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

void ExtractResourceToFile(const QString& name, const QString& type, const QString& path) {
    const QResource resource(QStringLiteral(":/%1/%2").arg(type.toLower(), name.toLower()));
    if (!resource.isValid())
        throw TelmoraError(QStringLiteral("Resource %1 not found").arg(name));
    const QByteArray bytes = resource.uncompressedData();

    const QByteArray nativePath = QFile::encodeName(path);
    FileDescriptor file{
        ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755)};
    if (file.fd < 0)
        throw TelmoraError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(path, systemReason(errno)));
    // An existing file keeps its old mode through O_TRUNC: the archiver must always be runnable.
    if (::fchmod(file.fd, 0755) != 0)
        throw TelmoraError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(path, systemReason(errno)));

    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(file.fd, bytes.constData() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw TelmoraError(QStringLiteral("Stream write error"));
        written += n;
    }
}

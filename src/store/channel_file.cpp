#include "store/channel_file.h"

#include "platform/error.h"
#include "platform/gbk_text.h"

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void raiseOpenError(const QString& path, const QString& reason) {
    throw TelmoraError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
}

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes the descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The end of the last whole line within BYTES, so a cut never splits a character.
qsizetype lastLineEnd(QByteArrayView bytes) {
    for (qsizetype i = bytes.size(); i > 0; --i)
        if (bytes[i - 1] == '\n' || bytes[i - 1] == '\r')
            return i;
    return bytes.size();
}

} // namespace

QString ChannelText(QByteArrayView bytes) {
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        bytes = bytes.first(nul);
    static constexpr QByteArrayView utf8Bom("\xEF\xBB\xBF");
    const QByteArrayView body = bytes.startsWith(utf8Bom) ? bytes.sliced(utf8Bom.size()) : bytes;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(body);
    return utf8.hasError() ? decodeCodePage936(bytes) : text;
}

QStringList SplitChannelLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.sliced(start));
    return lines;
}

QStringList ChannelTextLines(QByteArrayView bytes) {
    return SplitChannelLines(ChannelText(bytes));
}

ChannelFileBytes ReadChannelFileBytes(const QString& path, const QByteArray& nativePath) {
    const QByteArray native = nativePath.isEmpty() ? QFile::encodeName(path) : nativePath;
    // Non-blocking, so a named pipe or a device can't hold the open; only regular files are read.
    const Descriptor fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        raiseOpenError(path, systemReason(errno));
    struct stat info;
    if (::fstat(fd.get(), &info) != 0)
        raiseOpenError(path, systemReason(errno));
    if (!S_ISREG(info.st_mode))
        raiseOpenError(path, QStringLiteral("Not a regular file."));

    ChannelFileBytes result;
    result.fileSize = info.st_size;
    result.bytes.resize(qsizetype(std::min<qint64>(info.st_size, kLargestShownChannelFile)));
    qsizetype filled = 0;
    while (filled < result.bytes.size()) {
        const ssize_t got =
            ::read(fd.get(), result.bytes.data() + filled, result.bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            raiseOpenError(path, systemReason(errno));
        if (got == 0)
            break; // the file shrank meanwhile
        filled += got;
    }
    result.bytes.truncate(filled);
    result.cut = info.st_size > kLargestShownChannelFile;
    if (result.cut)
        result.bytes.truncate(lastLineEnd(result.bytes));
    return result;
}

QString ChannelFileCutNote(qint64 fileSize) {
    return QStringLiteral("……（此文件有 %1 MiB，只显示了前 %2 MiB，其余部分未显示）")
        .arg(fileSize / (1024 * 1024))
        .arg(kLargestShownChannelFile / (1024 * 1024));
}

QStringList ReadChannelFile(const QString& path, const QByteArray& nativePath) {
    const ChannelFileBytes file = ReadChannelFileBytes(path, nativePath);
    QStringList lines = ChannelTextLines(file.bytes);
    if (file.cut)
        lines.append(ChannelFileCutNote(file.fileSize));
    return lines;
}

QDateTime NewestModificationTime(const QList<QByteArray>& nativePaths) {
    qint64 newestMs = -1;
    for (const QByteArray& path : nativePaths) {
        struct stat info;
        if (::stat(path.constData(), &info) == 0)
            newestMs = std::max<qint64>(newestMs, qint64(info.st_mtim.tv_sec) * 1000 +
                                                      info.st_mtim.tv_nsec / 1000000);
    }
    return newestMs < 0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(newestMs);
}

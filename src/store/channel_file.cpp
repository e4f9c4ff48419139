#include "store/channel_file.h"

#include "platform/error.h"
#include "platform/gbk_text.h"
#include "platform/unique_fd.h"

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

// The end of the last whole line within BYTES, so a cut never splits a character.
qsizetype lastLineEnd(QByteArrayView bytes) {
    for (qsizetype i = bytes.size(); i > 0; --i)
        if (bytes[i - 1] == '\n' || bytes[i - 1] == '\r')
            return i;
    return bytes.size();
}

// Calls LINE(start, end) for each line of TEXT: lines end at CR LF, CR or LF, and a break at the
// very end adds no empty line.
template <typename Line> void forEachLine(QStringView text, Line&& line) {
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        line(start, i);
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        line(start, size);
}

} // namespace

ChannelTextBytes ChannelTextPart(QByteArrayView bytes) {
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        bytes = bytes.first(nul);
    static constexpr QByteArrayView utf8Bom("\xEF\xBB\xBF");
    QByteArrayView body = bytes.startsWith(utf8Bom) ? bytes.sliced(utf8Bom.size()) : bytes;
    // The check stops at the first byte that is no UTF-8, so a GB18030 file is decoded once.
    if (!body.isValidUtf8())
        return {bytes, false};
    // The UTF-8 reading drops a byte-order mark at the start of what it is given.
    if (body.startsWith(utf8Bom))
        body = body.sliced(utf8Bom.size());
    return {body, true};
}

QString ChannelText(QByteArrayView bytes) {
    const ChannelTextBytes part = ChannelTextPart(bytes);
    if (!part.utf8)
        return decodeCodePage936(part.bytes);
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(part.bytes);
}

QStringList SplitChannelLines(const QString& text) {
    QStringList lines;
    forEachLine(text, [&](qsizetype start, qsizetype end) {
        lines.append(text.sliced(start, end - start));
    });
    return lines;
}

ChannelLines JoinChannelLines(const QString& text) {
    ChannelLines lines;
    lines.text.reserve(text.size());
    forEachLine(text, [&](qsizetype start, qsizetype end) {
        lines.append(QStringView(text).sliced(start, end - start));
    });
    return lines;
}

void ChannelLines::append(QStringView line) {
    if (!starts.isEmpty())
        text += u'\n';
    starts.append(text.size());
    text += line;
}

QStringView ChannelLines::line(qsizetype i) const {
    const qsizetype end = i + 1 < starts.size() ? starts[i + 1] - 1 : text.size();
    return QStringView(text).sliced(starts[i], end - starts[i]);
}

QList<QStringView> ChannelLines::views() const {
    QList<QStringView> all;
    all.reserve(starts.size());
    for (qsizetype i = 0; i < starts.size(); ++i)
        all.append(line(i));
    return all;
}

QStringList ChannelLines::toList() const {
    QStringList all;
    all.reserve(starts.size());
    for (qsizetype i = 0; i < starts.size(); ++i)
        all.append(line(i).toString());
    return all;
}

QStringList ChannelTextLines(QByteArrayView bytes) {
    return SplitChannelLines(ChannelText(bytes));
}

namespace {

// The flags a channel file is opened with: non-blocking, so a named pipe or a device can't hold
// the open; only regular files are read.
constexpr int kChannelFileFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Reads the channel file PATH open as FD into FILE, its buffer used again where it can be.
void readOpenChannelFile(const QString& path, const UniqueFd& fd, ChannelFileBytes& file) {
    if (fd.get() < 0)
        raiseOpenError(path, systemReason(errno));
    struct stat info;
    if (::fstat(fd.get(), &info) != 0)
        raiseOpenError(path, systemReason(errno));
    if (!S_ISREG(info.st_mode))
        raiseOpenError(path, QStringLiteral("Not a regular file."));

    file.fileSize = info.st_size;
    file.bytes.resize(qsizetype(std::min<qint64>(info.st_size, kLargestShownChannelFile)));
    qsizetype filled = 0;
    while (filled < file.bytes.size()) {
        const ssize_t got =
            ::read(fd.get(), file.bytes.data() + filled, file.bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            raiseOpenError(path, systemReason(errno));
        if (got == 0)
            break; // the file shrank meanwhile
        filled += got;
    }
    file.bytes.truncate(filled);
    file.cut = info.st_size > kLargestShownChannelFile;
    if (file.cut)
        file.bytes.truncate(lastLineEnd(file.bytes));
}

} // namespace

ChannelFileBytes ReadChannelFileBytes(const QString& path, const QByteArray& nativePath) {
    const QByteArray native = nativePath.isEmpty() ? QFile::encodeName(path) : nativePath;
    ChannelFileBytes file;
    readOpenChannelFile(path, UniqueFd(::open(native.constData(), kChannelFileFlags)), file);
    return file;
}

void ChannelFileReader::read(const QString& path, const QByteArray& nativePath,
                             ChannelFileBytes& file) {
    file.bytes.truncate(0);
    file.fileSize = 0;
    file.cut = false;
    const qsizetype slash = nativePath.lastIndexOf('/');
    const QByteArrayView folder = QByteArrayView(nativePath).first(slash + 1);
    if (folder != folderPath_) {
        folderPath_ = folder.toByteArray();
        folder_.reset(::open(folderPath_.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    // A folder that can't be opened leaves its files to be opened by their whole paths, which
    // tell why they can't be read.
    const int fd =
        folder_.isOpen() && slash >= 0
            ? ::openat(folder_.get(), nativePath.constData() + slash + 1, kChannelFileFlags)
            : ::open(nativePath.constData(), kChannelFileFlags);
    try {
        readOpenChannelFile(path, UniqueFd(fd), file);
    } catch (...) {
        // A read that failed half way leaves nothing of the file behind.
        file.bytes.truncate(0);
        throw;
    }
}

QString ChannelFileCutNote(qint64 fileSize) {
    return QStringLiteral("……（此文件有 %1 MiB，只显示了前 %2 MiB，其余部分未显示）")
        .arg(fileSize / (1024 * 1024))
        .arg(kLargestShownChannelFile / (1024 * 1024));
}

ChannelLines ReadChannelLines(const QString& path, const QByteArray& nativePath) {
    return ChannelFileLines(ReadChannelFileBytes(path, nativePath));
}

ChannelLines ChannelFileLines(const ChannelFileBytes& file) {
    ChannelLines lines = JoinChannelLines(ChannelText(file.bytes));
    if (file.cut)
        lines.append(ChannelFileCutNote(file.fileSize));
    return lines;
}

QStringList ReadChannelFile(const QString& path, const QByteArray& nativePath) {
    return ReadChannelLines(path, nativePath).toList();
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

#pragma once

#include <QByteArrayView>
#include <QString>
#include <array>
#include <condition_variable>
#include <lzma.h>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include <zlib.h>

// A guide's bytes as the reader takes them: from a file, inflated where they are compressed, and
// read ahead in a second thread.

// Whether the file open as FD holds an XML document, plain, gzip- or xz-compressed, rather than
// an archive: it begins with the gzip or the xz signature, a byte-order mark, or '<' after blanks.
// Reads its first bytes without moving the file's position.
bool LooksLikeXmlDocument(int fd);
// The same of a document's first bytes HEAD.
bool LooksLikeXmlBytes(QByteArrayView head);

// Where a guide lies in its file: the whole file, or the data of one entry of a zip archive,
// stored or deflated, which must come out as the CRC-32 and size its record gives.
struct GuideWithin {
    quint64 offset = 0;
    std::optional<quint64> length; // none: to the end of the file
    bool deflated = false;
    std::optional<quint32> crc;
    std::optional<quint64> size;
};

// The guide's bytes, unpacked when they are gzip-compressed (one member or several in a row) or
// xz-compressed (one stream or several), as their first bytes say. An xz stream that needs more
// than kXzMemory to unpack (made with "xz -8" or above) is refused.
inline constexpr quint64 kXzMemory = 32 * 1024 * 1024;
class GuideSource {
public:
    explicit GuideSource(int fd, const GuideWithin& within = {}) : fd_(fd), within_(within) {}
    ~GuideSource();
    GuideSource(const GuideSource&) = delete;
    GuideSource& operator=(const GuideSource&) = delete;

    // Up to SIZE bytes into BUFFER; 0 at the end, -1 on a failure that failure() names.
    int read(char* buffer, int size);
    const QString& failure() const { return failure_; }

private:
    enum class Packing { None, Gzip, Xz, ZipDeflate };

    bool start();
    int readPacked(char* buffer, int size);
    int readGzip(char* buffer, int size);
    // Checks a deflated zip entry's bytes against its record as they are handed over.
    int checked(const char* buffer, int n);
    int readXz(char* buffer, int size);
    // Reads the next block of the file: its size, 0 at the end, -1 on a failure.
    qsizetype fill();

    int fd_;
    GuideWithin within_;
    quint64 taken_ = 0;     // bytes of the file's part read
    quint64 handedOut_ = 0; // bytes unpacked
    quint32 crc_ = 0;
    z_stream z_{};
    lzma_stream xz_ = LZMA_STREAM_INIT;
    bool started_ = false;
    Packing packing_ = Packing::None;
    bool atEnd_ = false;   // the file is read to its end
    bool xzEnded_ = false; // the last xz stream is over
    bool memberEnded_ = false;
    std::vector<Bytef> input_;
    QString failure_;
};

// Runs a source a few blocks ahead of the parser in a thread of its own, so that reading and
// inflating the guide go on beside the parsing where the machine has a second core. Without a
// thread (none could be made) the source is read in turn.
class ReadAhead {
public:
    // ALLOWANCE bounds the bytes handed to the parser: beyond it read() fails and overLimit()
    // says so.
    ReadAhead(GuideSource& source, quint64 allowance);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // As GuideSource::read: up to SIZE bytes, 0 at the end, -1 on a failure.
    int read(char* buffer, int size);
    // Why the source failed, once read() has said that it did.
    const QString& failure() const { return worker_.joinable() ? failure_ : source_.failure(); }
    bool overLimit() const { return overLimit_; }
    quint64 handedOver() const { return handedOver_; }

private:
    static constexpr int kReadAheadBlocks = 4;

    int readSource(char* buffer, int size);
    void produce();

    GuideSource& source_;
    std::array<std::unique_ptr<char[]>, kReadAheadBlocks> blockBytes_;
    std::array<int, kReadAheadBlocks> blockSizes_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    int filled_ = 0;       // blocks handed over and not yet used up
    bool closing_ = false; // the reader is gone: no more blocks
    // The reading side's own.
    int next_ = 0;
    int at_ = 0;
    bool holding_ = false;
    QString failure_;
    const quint64 allowance_;
    quint64 handedOver_ = 0;
    bool overLimit_ = false;
    std::thread worker_;
};

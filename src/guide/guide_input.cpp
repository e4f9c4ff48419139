/*
 * Reads a guide file as plain bytes, whatever it is packed in. On its first read(), GuideSource
 * judges the first block and then inflates gzip or a deflated zip entry, decodes xz, or passes the
 * bytes through unchanged; it checks a zip entry's size and CRC-32 against its record. Every
 * packing takes its input through z_'s next_in/avail_in, which fill() refills, keeping to the zip
 * entry's byte range. ReadAhead runs the source on a thread of its own, filling a ring of blocks
 * that the parser drains through the same read() shape, and it stops the reading past an allowance
 * of bytes.
 */
#include "guide/guide_input.h"

#include "platform/worker_thread.h"
#include "tools/archiver/output_files.h"

#include <QByteArrayView>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

// Bytes read from the file at a time.
constexpr size_t kInputBlock = 64 * 1024;
// The literal is split after \xfd so that the 7 is not taken into the hex escape, and the length
// is given so that the trailing NUL byte is counted.
constexpr QByteArrayView kXzSignature("\xfd"
                                      "7zXZ\0",
                                      6);
// Bytes handed from the reading thread to the parser at a time.
constexpr int kReadAheadBlock = 64 * 1024;

} // namespace

bool LooksLikeXmlDocument(int fd) {
    char head[64];
    ssize_t n;
    // pread at offset 0 leaves the file position where it was, so a later sequential read still
    // starts at the beginning; a read cut short by a signal is retried.
    do
        n = ::pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    return LooksLikeXmlBytes(QByteArrayView(head, std::max<ssize_t>(n, 0)));
}

bool LooksLikeXmlBytes(QByteArrayView bytes) {
    // A head that starts with one of these byte signatures is accepted without looking further;
    // otherwise, after leading blanks, the first byte must be '<', and an empty or all-blank head
    // is refused.
    if (bytes.startsWith("\x1f\x8b") || bytes.startsWith(kXzSignature) ||
        bytes.startsWith("\xef\xbb\xbf") || bytes.startsWith("\xff\xfe") ||
        bytes.startsWith("\xfe\xff"))
        return true;
    for (const char c : bytes) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return c == '<';
    }
    return false;
}

GuideSource::~GuideSource() {
    if (packing_ == Packing::Gzip || packing_ == Packing::ZipDeflate)
        inflateEnd(&z_);
    lzma_end(&xz_);
}

int GuideSource::read(char* buffer, int size) {
    if (!started_ && !start())
        return -1;
    // Only a deflated zip entry has its unpacked bytes counted and checked here; the bytes of a
    // stored entry are checked in fill() as they are read.
    if (packing_ != Packing::ZipDeflate)
        return readPacked(buffer, size);
    return checked(buffer, readPacked(buffer, size));
}

int GuideSource::checked(const char* buffer, int n) {
    if (n > 0) {
        handedOut_ += quint64(n);
        crc_ = quint32(crc32(crc_, reinterpret_cast<const Bytef*>(buffer), uInt(n)));
        // Too many bytes fail as soon as they appear, but a short entry or a wrong CRC can only be
        // known at the end, when n is 0.
        if (within_.size && handedOut_ > *within_.size) {
            failure_ = QStringLiteral("the zip entry is longer than its record says");
            return -1;
        }
    } else if (n == 0 && ((within_.size && handedOut_ != *within_.size) ||
                          (within_.crc && crc_ != *within_.crc))) {
        failure_ = QStringLiteral("the zip entry does not match its record (CRC-32 or size); it "
                                  "is damaged");
        return -1;
    }
    return n;
}

int GuideSource::readPacked(char* buffer, int size) {
    if (packing_ == Packing::Gzip || packing_ == Packing::ZipDeflate)
        return readGzip(buffer, size);
    if (packing_ == Packing::Xz)
        return readXz(buffer, size);
    // Unpacked bytes are copied straight out of the input block; an end with no failure set reads
    // as 0, and a failed fill reads as -1.
    if (z_.avail_in == 0 && fill() <= 0)
        return failure_.isEmpty() ? 0 : -1;
    const int n = int(std::min<uInt>(z_.avail_in, uInt(size)));
    std::memcpy(buffer, z_.next_in, size_t(n));
    z_.next_in += n;
    z_.avail_in -= uInt(n);
    return n;
}

int GuideSource::readGzip(char* buffer, int size) {
    z_.next_out = reinterpret_cast<Bytef*>(buffer);
    z_.avail_out = uInt(size);
    // The loop runs until inflate yields at least one byte, so 0 is returned only at the end.
    while (z_.avail_out == uInt(size)) {
        if (z_.avail_in == 0) {
            const qsizetype n = fill();
            if (n < 0)
                return -1;
            if (n == 0) {
                if (memberEnded_)
                    return 0;
                failure_ = packing_ == Packing::Gzip
                               ? QStringLiteral("the gzip data is cut short")
                               : QStringLiteral("the zip entry's deflated data is cut short");
                return -1;
            }
        }
        // A zip entry holds one deflated stream; what its record counts after it is not read.
        if (memberEnded_ && packing_ == Packing::ZipDeflate)
            return size - int(z_.avail_out);
        // When a gzip member has ended and more input follows, the stream is reset so that the
        // next member is read as part of the same guide.
        if (std::exchange(memberEnded_, false))
            inflateReset(&z_);
        const int r = inflate(&z_, Z_NO_FLUSH);
        if (r == Z_STREAM_END)
            memberEnded_ = true;
        else if (r != Z_OK) {
            failure_ = QStringLiteral("the gzip data is damaged (%1)")
                           .arg(QString::fromUtf8(z_.msg ? z_.msg : "no reason given"));
            return -1;
        }
    }
    return size - int(z_.avail_out);
}

int GuideSource::readXz(char* buffer, int size) {
    // The file's bytes are in z_'s input; the decoder takes them from there.
    if (xzEnded_)
        return 0;
    xz_.next_out = reinterpret_cast<uint8_t*>(buffer);
    xz_.avail_out = size_t(size);
    while (xz_.avail_out == size_t(size)) {
        if (z_.avail_in == 0 && !atEnd_) {
            const qsizetype n = fill();
            if (n < 0)
                return -1;
            // Once fill() returns 0, lzma_code is asked to finish, so a stream that stops early
            // fails instead of waiting for input that will never come.
            atEnd_ = n == 0;
        }
        // xz_ borrows z_'s input and hands back what it left unconsumed, so one fill() serves both
        // decoders.
        xz_.next_in = z_.next_in;
        xz_.avail_in = z_.avail_in;
        const lzma_ret r = lzma_code(&xz_, atEnd_ ? LZMA_FINISH : LZMA_RUN);
        z_.next_in = const_cast<Bytef*>(xz_.next_in);
        z_.avail_in = uInt(xz_.avail_in);
        if (r == LZMA_STREAM_END) {
            xzEnded_ = true;
            break;
        }
        if (r == LZMA_OK)
            continue;
        switch (r) {
        case LZMA_BUF_ERROR:
            failure_ = QStringLiteral("the xz data is cut short");
            break;
        case LZMA_MEMLIMIT_ERROR:
            failure_ =
                QStringLiteral("the xz data needs more than %1 MiB to unpack").arg(kXzMemory >> 20);
            break;
        default:
            failure_ = QStringLiteral("the xz data is damaged (error %1)").arg(int(r));
        }
        return -1;
    }
    return size - int(xz_.avail_out);
}

bool GuideSource::start() {
    started_ = true;
    // The packing is judged from the first block read, up to kInputBlock bytes; those bytes stay
    // in z_'s input for the first read.
    input_.resize(kInputBlock);
    if (fill() < 0)
        return false;
    const QByteArrayView head(reinterpret_cast<const char*>(input_.data()), z_.avail_in);
    // A zip record's deflate flag takes precedence over the signatures: a raw stream (negative
    // window bits) has no header, while 16 + MAX_WBITS makes zlib expect the gzip wrapper.
    if (within_.deflated) {
        if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) {
            failure_ = QStringLiteral("cannot inflate: out of memory");
            return false;
        }
        packing_ = Packing::ZipDeflate;
    } else if (head.startsWith("\x1f\x8b")) {
        if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) {
            failure_ = QStringLiteral("cannot inflate: out of memory");
            return false;
        }
        packing_ = Packing::Gzip;
    } else if (head.startsWith(kXzSignature)) {
        // Streams in a row are one guide, as xz itself reads them.
        if (lzma_stream_decoder(&xz_, kXzMemory, LZMA_CONCATENATED) != LZMA_OK) {
            failure_ = QStringLiteral("cannot unpack xz data: out of memory");
            return false;
        }
        packing_ = Packing::Xz;
    }
    return true;
}

qsizetype GuideSource::fill() {
    size_t want = input_.size();
    // Within a zip entry a read is capped at the bytes left of its length, so reading past the
    // entry returns 0, an end.
    if (within_.length)
        want = size_t(std::min<quint64>(want, *within_.length - taken_));
    ssize_t n;
    // A whole file is read from its current position; an entry is read by offset, with taken_
    // counting how far into it the reading has got.
    do
        n = within_.offset == 0 && !within_.length
                ? ::read(fd_, input_.data(), want)
                : ::pread(fd_, input_.data(), want, off_t(within_.offset + taken_));
    while (n < 0 && errno == EINTR);
    if (n >= 0)
        taken_ += quint64(n);
    // A stored zip entry's bytes are its data as they lie in the archive.
    if (n >= 0 && within_.crc && !within_.deflated) {
        crc_ = quint32(crc32(crc_, input_.data(), uInt(n)));
        if (n == 0 && (crc_ != *within_.crc || taken_ != within_.size.value_or(taken_))) {
            failure_ = QStringLiteral("the zip entry does not match its record (CRC-32 or "
                                      "size); it is damaged");
            return -1;
        }
    }
    if (n < 0) {
        failure_ = "cannot read: " + SystemReason(errno);
        return -1;
    }
    z_.next_in = input_.data();
    z_.avail_in = uInt(n);
    return n;
}

ReadAhead::ReadAhead(GuideSource& source, quint64 allowance)
    : source_(source), allowance_(allowance) {
    // Every block is made up front, uninitialised, since produce() fills it before the reader sees
    // it.
    for (std::unique_ptr<char[]>& bytes : blockBytes_)
        bytes = std::make_unique_for_overwrite<char[]>(kReadAheadBlock);
    try {
        worker_ = std::thread([this] { produce(); });
    } catch (const std::system_error&) {
        // No thread to be had: read() reads the source itself.
    }
}

ReadAhead::~ReadAhead() {
    CloseWorker(worker_, mutex_, changed_, closing_);
}

int ReadAhead::read(char* buffer, int size) {
    if (overLimit_)
        return -1;
    const int n = readSource(buffer, size);
    // handedOver_ counts the bytes given to the parser; once they pass allowance_, this read and
    // every later one return -1.
    if (n > 0 && (handedOver_ += quint64(n)) > allowance_) {
        overLimit_ = true;
        return -1;
    }
    return n;
}

int ReadAhead::readSource(char* buffer, int size) {
    if (!worker_.joinable())
        return source_.read(buffer, size);
    // The reader waits only when no block is in hand; next_ follows the same ring order that
    // produce() fills, so it is the oldest filled block.
    if (!holding_) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return filled_ > 0; });
        holding_ = true;
        at_ = 0;
    }
    const int filled = blockSizes_[next_];
    // A block of 0 or -1 is the producer's last and is never given back, so every later read
    // repeats the same end or failure.
    if (filled <= 0) {
        if (filled < 0)
            failure_ = source_.failure(); // said before the block was handed over
        return filled;                    // the end stays the end
    }
    const int n = std::min(size, filled - at_);
    std::memcpy(buffer, blockBytes_[next_].get() + at_, size_t(n));
    at_ += n;
    // A block goes back to the producer only once it has been read whole, which wakes produce() if
    // it was waiting for room.
    if (at_ == filled) {
        {
            const std::lock_guard lock(mutex_);
            --filled_;
        }
        changed_.notify_all();
        holding_ = false;
        next_ = (next_ + 1) % kReadAheadBlocks;
    }
    return n;
}

void ReadAhead::produce() {
    for (int block = 0;; block = (block + 1) % kReadAheadBlocks) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return closing_ || filled_ < kReadAheadBlocks; });
            if (closing_)
                return;
        }
        const int n = source_.read(blockBytes_[block].get(), kReadAheadBlock);
        {
            const std::lock_guard lock(mutex_);
            blockSizes_[block] = n;
            ++filled_;
        }
        changed_.notify_all();
        // After an end or a failure the thread stops, and that last block stays for the reader.
        if (n <= 0)
            return;
    }
}

#include "guide/guide_input.h"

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
// Bytes handed from the reading thread to the parser at a time.
constexpr int kReadAheadBlock = 64 * 1024;

} // namespace

bool LooksLikeXmlDocument(int fd) {
    char head[64];
    ssize_t n;
    do
        n = ::pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    const QByteArrayView bytes(head, std::max<ssize_t>(n, 0));
    if (bytes.startsWith("\x1f\x8b") || bytes.startsWith("\xef\xbb\xbf") ||
        bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff"))
        return true;
    for (const char c : bytes) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return c == '<';
    }
    return false;
}

GuideSource::~GuideSource() {
    if (gzip_)
        inflateEnd(&z_);
}

int GuideSource::read(char* buffer, int size) {
    if (!started_ && !start())
        return -1;
    if (!gzip_) {
        if (z_.avail_in == 0 && fill() <= 0)
            return failure_.isEmpty() ? 0 : -1;
        const int n = int(std::min<uInt>(z_.avail_in, uInt(size)));
        std::memcpy(buffer, z_.next_in, size_t(n));
        z_.next_in += n;
        z_.avail_in -= uInt(n);
        return n;
    }
    z_.next_out = reinterpret_cast<Bytef*>(buffer);
    z_.avail_out = uInt(size);
    while (z_.avail_out == uInt(size)) {
        if (z_.avail_in == 0) {
            const qsizetype n = fill();
            if (n < 0)
                return -1;
            if (n == 0) {
                if (memberEnded_)
                    return 0;
                failure_ = QStringLiteral("the gzip data is cut short");
                return -1;
            }
        }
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

bool GuideSource::start() {
    started_ = true;
    input_.resize(kInputBlock);
    if (fill() < 0)
        return false;
    if (z_.avail_in >= 2 && input_[0] == 0x1f && input_[1] == 0x8b) {
        if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) {
            failure_ = QStringLiteral("cannot inflate: out of memory");
            return false;
        }
        gzip_ = true;
    }
    return true;
}

qsizetype GuideSource::fill() {
    ssize_t n;
    do
        n = ::read(fd_, input_.data(), input_.size());
    while (n < 0 && errno == EINTR);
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
    for (std::unique_ptr<char[]>& bytes : blockBytes_)
        bytes = std::make_unique_for_overwrite<char[]>(kReadAheadBlock);
    try {
        worker_ = std::thread([this] { produce(); });
    } catch (const std::system_error&) {
        // No thread to be had: read() reads the source itself.
    }
}

ReadAhead::~ReadAhead() {
    if (!worker_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

int ReadAhead::read(char* buffer, int size) {
    if (overLimit_)
        return -1;
    const int n = readSource(buffer, size);
    if (n > 0 && (handedOver_ += quint64(n)) > allowance_) {
        overLimit_ = true;
        return -1;
    }
    return n;
}

int ReadAhead::readSource(char* buffer, int size) {
    if (!worker_.joinable())
        return source_.read(buffer, size);
    if (!holding_) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return filled_ > 0; });
        holding_ = true;
        at_ = 0;
    }
    const int filled = blockSizes_[next_];
    if (filled <= 0) {
        if (filled < 0)
            failure_ = source_.failure(); // said before the block was handed over
        return filled;                    // the end stays the end
    }
    const int n = std::min(size, filled - at_);
    std::memcpy(buffer, blockBytes_[next_].get() + at_, size_t(n));
    at_ += n;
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
        if (n <= 0)
            return;
    }
}

#pragma once

#include <utility>

// An open file descriptor with one owner, closed when the owner lets it go: on every way out,
// an exception's included.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held, if any, and takes FD.
    void reset(int fd = -1);
    // Closes the descriptor now; false when the close reports an error (a write the system had
    // delayed and then failed shows only here).
    bool close();

private:
    int fd_ = -1;
};

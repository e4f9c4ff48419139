#pragma once

#include "platform/unique_fd.h"

#include <QString>

// An exclusive lock on a file, held while the object holds it. The system releases it when the
// program ends, however it ends, so a crash never leaves a folder locked.
class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    enum class Result { Taken, HeldElsewhere, Unavailable };
    // Creates PATH when missing and takes the lock without waiting. Unavailable when the file
    // can't be opened (its folder is missing, say).
    Result tryLock(const QString& path);
    void unlock() { fd_.reset(); }
    bool isLocked() const { return fd_.isOpen(); }

private:
    UniqueFd fd_;
};

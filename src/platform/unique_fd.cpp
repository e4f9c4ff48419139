/*
 * Closes descriptors for UniqueFd; taking back the descriptor already held leaves it open.
 */
#include "platform/unique_fd.h"

#include <unistd.h>

void UniqueFd::reset(int fd) {
    const int old = std::exchange(fd_, fd);
    if (old >= 0 && old != fd)
        ::close(old);
}

bool UniqueFd::close() {
    const int old = release();
    return old < 0 || ::close(old) == 0;
}

#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// Ends WORKER, a thread that waits on CHANGED under MUTEX and returns once it sees CLOSING: sets
// CLOSING, wakes it and waits for it to end. Nothing when there is no such thread.
inline void CloseWorker(std::thread& worker, std::mutex& mutex, std::condition_variable& changed,
                        bool& closing) {
    if (!worker.joinable())
        return;
    {
        const std::lock_guard lock(mutex);
        closing = true;
    }
    changed.notify_all();
    worker.join();
}

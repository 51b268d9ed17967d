#pragma once
// A lock that serves waiting threads before a thread that releases and immediately re-locks: the output thread of a
// terminal feeds chunk after chunk, and the UI thread must still get its turn between two chunks.

#include <mutex>

namespace quorvane_core::terminal {

class FairLock {
public:
    void lock() {
        std::lock_guard next(next_);
        data_.lock();
    }
    void unlock() { data_.unlock(); }

private:
    std::mutex next_;  // queue of threads about to take the data lock
    std::mutex data_;  // held while the guarded value is used
};

// A value reachable only under its own fair lock.
template <typename T>
class FairMutex {
public:
    template <typename... Args>
    explicit FairMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

    template <typename F>
    decltype(auto) with(F&& f) {
        std::lock_guard guard(lock_);
        return std::forward<F>(f)(value_);
    }

private:
    FairLock lock_;
    T value_;
};

}  // namespace quorvane_core::terminal

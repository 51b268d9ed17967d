#include "ui_framework/dispatcher.hpp"

#include "ui_framework/clock.hpp"

namespace ui {

Instant monotonic_now() {
    return Instant::from_nanoseconds(
        std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

Dispatcher::Dispatcher() : ui_thread_(std::this_thread::get_id()) {}

Dispatcher::~Dispatcher() = default;

void Dispatcher::post(Runnable runnable) {
    std::unique_lock lock(mutex_);
    if (closed_) {
        lock.unlock();
        return;  // `runnable` is destroyed here, outside the lock
    }
    const bool was_empty = queue_.empty();
    queue_.push_back(std::move(runnable));
    if (was_empty) wake();
    posted_.notify_all();
}

std::size_t Dispatcher::run_posted() {
    std::deque<Runnable> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(queue_);
    }
    std::size_t count = 0;
    while (!batch.empty()) {
        auto runnable = std::move(batch.front());
        batch.pop_front();
        runnable();
        ++count;
    }
    return count;
}

bool Dispatcher::wait_for_posted(Duration timeout) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, timeout, [this] { return !queue_.empty() || closed_; }) && !queue_.empty();
}

void Dispatcher::close() {
    std::deque<Runnable> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(queue_);
    }
    posted_.notify_all();
    on_close();
}

}  // namespace ui

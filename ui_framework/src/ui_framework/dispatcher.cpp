/*
 * Queues runnables from different threads under one mutex and runs them in batches on the UI
 * thread. post() appends and wakes the loop or a blocked wait_for_posted(), while run_posted()
 * takes the whole queue and runs it unlocked. Closing is final, since nothing clears the flag.
 * Separately, move-only watches share a plain counter of armed timers.
 */
#include "ui_framework/dispatcher.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "ui_framework/clock.hpp"

namespace ui {

Instant monotonic_now() {
    return Instant::from_nanoseconds(
        std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

struct Dispatcher::Queue {
    std::thread::id ui_thread = std::this_thread::get_id();
    std::mutex mutex;  // guards runnables and closed
    std::condition_variable posted;
    std::deque<Runnable> runnables;
    bool closed = false;
};

Dispatcher::Dispatcher() : queue_(std::make_unique<Queue>()) {}

Dispatcher::~Dispatcher() = default;

bool Dispatcher::on_ui_thread() const { return std::this_thread::get_id() == queue_->ui_thread; }

void Dispatcher::post(Runnable runnable) {
    std::unique_lock lock(queue_->mutex);
    if (queue_->closed) {
        lock.unlock();
        return;  // `runnable` is destroyed here, outside the lock
    }
    const bool was_empty = queue_->runnables.empty();
    queue_->runnables.push_back(std::move(runnable));
    // The mutex is held here and is not recursive, so an override that calls post() or
    // has_posted() would deadlock. Three posts before a drain wake only once.
    if (was_empty) wake();
    queue_->posted.notify_all();
}

std::size_t Dispatcher::run_posted() {
    std::deque<Runnable> batch;
    {
        std::lock_guard lock(queue_->mutex);
        // Runnables execute without the lock, so they may post; what they add lands in the emptied
        // queue and waits for the next call.
        batch.swap(queue_->runnables);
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
    std::unique_lock lock(queue_->mutex);
    return queue_->posted.wait_for(lock, timeout, [this] { return !queue_->runnables.empty() || queue_->closed; }) &&
           !queue_->runnables.empty();
}

bool Dispatcher::has_posted() const {
    std::lock_guard lock(queue_->mutex);
    return !queue_->runnables.empty();
}

Dispatcher::TimerWatch::TimerWatch(std::shared_ptr<std::size_t> count) : count_(std::move(count)) { ++*count_; }

Dispatcher::TimerWatch::TimerWatch(TimerWatch&& other) noexcept : count_(std::move(other.count_)) {}

Dispatcher::TimerWatch& Dispatcher::TimerWatch::operator=(TimerWatch&& other) noexcept {
    if (this != &other) {
        release();
        count_ = std::move(other.count_);
    }
    return *this;
}

void Dispatcher::TimerWatch::release() {
    // Nulling the pointer as it is read makes a second release, or one on a moved-from watch, do
    // nothing.
    if (count_) --*std::exchange(count_, nullptr);
}

Dispatcher::TimerWatch Dispatcher::watch_timer() { return TimerWatch(watched_timers_); }

void Dispatcher::close() {
    // Declared outside the locked block so the runnables are destroyed after unlocking; a
    // destructor that calls post() then cannot deadlock.
    std::deque<Runnable> dropped;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->closed = true;
        dropped.swap(queue_->runnables);
    }
    queue_->posted.notify_all();
    on_close();
}

}  // namespace ui

#pragma once
// Multi-producer, multi-consumer queues between threads.
//
// A queue is shared by any number of `QueueSender` and `QueueReceiver` copies. Sending never blocks: it reports false
// when no receiver is left or a bounded queue is full, and the value is dropped. Once every sender is gone the queue
// is closed: receivers drain what is left and then see the end. A receiver can also hand out a file descriptor that
// becomes readable whenever a value arrives or the queue closes, so a thread that waits in poll() on a socket can
// wait for the queue in the same call.

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvane_core::ssh {

namespace queue_detail {

template <typename T>
struct State {
    explicit State(std::size_t capacity) : capacity(capacity) {}
    ~State() {
        if (wake_fd >= 0) {
            ::close(wake_fd);
        }
    }

    // Signals the wake descriptor; called with `mutex` held.
    void signal_locked() {
        if (wake_fd >= 0) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(wake_fd, &one, sizeof one);
        }
    }

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    std::size_t capacity;  // 0 = unbounded
    std::size_t senders = 0;
    std::size_t receivers = 0;
    int wake_fd = -1;
};

}  // namespace queue_detail

template <typename T>
class QueueReceiver;

template <typename T>
class QueueSender {
public:
    QueueSender() = default;
    QueueSender(const QueueSender& other) : state_(other.state_) { attach(); }
    QueueSender(QueueSender&& other) noexcept : state_(std::move(other.state_)) {}
    QueueSender& operator=(QueueSender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~QueueSender() { reset(); }

    // Enqueues `value`; false (value dropped) when every receiver is gone or a bounded queue is full.
    bool send(T value) const {
        if (!state_) {
            return false;
        }
        std::lock_guard lock(state_->mutex);
        if (state_->receivers == 0 || (state_->capacity != 0 && state_->items.size() >= state_->capacity)) {
            return false;
        }
        state_->items.push_back(std::move(value));
        state_->signal_locked();
        state_->ready.notify_one();
        return true;
    }

    // True while at least one receiver exists.
    bool has_receiver() const {
        if (!state_) {
            return false;
        }
        std::lock_guard lock(state_->mutex);
        return state_->receivers != 0;
    }

    // Drops this sender now; the queue closes when it was the last one.
    void reset() {
        if (!state_) {
            return;
        }
        {
            std::lock_guard lock(state_->mutex);
            if (--state_->senders == 0) {
                state_->signal_locked();
                state_->ready.notify_all();
            }
        }
        state_.reset();
    }

    explicit operator bool() const noexcept { return static_cast<bool>(state_); }

private:
    template <typename U>
    friend std::pair<QueueSender<U>, QueueReceiver<U>> make_queue(std::size_t capacity);

    explicit QueueSender(std::shared_ptr<queue_detail::State<T>> state) : state_(std::move(state)) { attach(); }
    void attach() {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }

    std::shared_ptr<queue_detail::State<T>> state_;
};

template <typename T>
class QueueReceiver {
public:
    QueueReceiver() = default;
    QueueReceiver(const QueueReceiver& other) : state_(other.state_) { attach(); }
    QueueReceiver(QueueReceiver&& other) noexcept : state_(std::move(other.state_)) {}
    QueueReceiver& operator=(QueueReceiver other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~QueueReceiver() { reset(); }

    // Waits for the next value; none once the queue is closed and empty.
    std::optional<T> recv() const {
        if (!state_) {
            return std::nullopt;
        }
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0; });
        return take_locked();
    }

    // Waits at most `timeout`; none on time-out or when closed and empty (`closed()` tells them apart).
    template <typename Rep, typename Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) const {
        if (!state_) {
            return std::nullopt;
        }
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout, [&] { return !state_->items.empty() || state_->senders == 0; });
        return take_locked();
    }

    // The next value if one is queued, without waiting.
    std::optional<T> try_recv() const {
        if (!state_) {
            return std::nullopt;
        }
        std::lock_guard lock(state_->mutex);
        return take_locked();
    }

    // True when every sender is gone and nothing is left to take.
    bool closed() const {
        if (!state_) {
            return true;
        }
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0 && state_->items.empty();
    }

    // A descriptor that polls readable while values are queued or the queue is closed. Owned by the queue.
    int wake_fd() const {
        std::lock_guard lock(state_->mutex);
        if (state_->wake_fd < 0) {
            state_->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            if (!state_->items.empty() || state_->senders == 0) {
                state_->signal_locked();
            }
        }
        return state_->wake_fd;
    }

    // Clears the wake descriptor; call before draining so that a value sent meanwhile signals again.
    void clear_wake() const {
        std::lock_guard lock(state_->mutex);
        if (state_->wake_fd >= 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto got = ::read(state_->wake_fd, &count, sizeof count);
            if (!state_->items.empty() || state_->senders == 0) {
                state_->signal_locked();
            }
        }
    }

    void reset() {
        if (!state_) {
            return;
        }
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            if (--state_->receivers == 0) {
                dropped.swap(state_->items);  // destroyed outside the lock
            }
        }
        state_.reset();
    }

    explicit operator bool() const noexcept { return static_cast<bool>(state_); }

private:
    template <typename U>
    friend std::pair<QueueSender<U>, QueueReceiver<U>> make_queue(std::size_t capacity);

    explicit QueueReceiver(std::shared_ptr<queue_detail::State<T>> state) : state_(std::move(state)) { attach(); }
    void attach() {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->receivers;
        }
    }
    std::optional<T> take_locked() const {
        if (state_->items.empty()) {
            return std::nullopt;
        }
        T value = std::move(state_->items.front());
        state_->items.pop_front();
        return value;
    }

    std::shared_ptr<queue_detail::State<T>> state_;
};

// A new queue; `capacity` 0 makes it unbounded.
template <typename T>
std::pair<QueueSender<T>, QueueReceiver<T>> make_queue(std::size_t capacity = 0) {
    auto state = std::make_shared<queue_detail::State<T>>(capacity);
    return {QueueSender<T>(state), QueueReceiver<T>(state)};
}

}  // namespace quorvane_core::ssh

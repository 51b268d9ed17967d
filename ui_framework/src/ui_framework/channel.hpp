#pragma once
// An unbounded multi-producer, single-consumer channel from any thread to a task on the UI thread.
//
//     auto [sender, receiver] = ui::channel<Event>();
//     // any thread (a session thread, a PTY reader): sender.send(event);   never blocks
//     // in a task: while (auto event = co_await receiver.recv()) { ... }
//
// `recv()` yields std::nullopt once every sender is gone and the queue is drained, which is how "all senders gone"
// is observed. Sending after the receiver is gone fails (returns false) and drops the value.
// A receive that waits is not something the test loop waits for: a channel may legitimately stay quiet.

#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "ui_framework/task.hpp"

namespace ui {

namespace detail {

class ChannelCore {
public:
    // Registers the receiving task unless a value or the end of the channel is already there.
    bool suspend_on(TaskCore& task, bool has_items);
    // Returns the waker to fire once the lock is released.
    Waker take_waker() { return std::exchange(waker_, Waker{}); }
    void add_sender();
    void drop_sender();
    void drop_receiver();

    mutable std::mutex mutex;  // guards every field here and the queue of the derived state
    std::size_t senders = 1;
    bool receiver_alive = true;

private:
    Waker waker_;
};

template <typename T>
class ChannelState : public ChannelCore {
public:
    std::deque<T> queue;
};

}  // namespace detail

template <typename T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) state_->add_sender();
    }
    Sender& operator=(const Sender& other) {
        if (this != &other) *this = Sender(other);
        return *this;
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { release(); }

    // Queues `value` without blocking; false (value dropped) when the receiver is gone. Any thread.
    bool try_send(T value) {
        return send_with([&](std::deque<T>& queue) { queue.push_back(std::move(value)); });
    }
    // The channel is unbounded, so sending never waits: the same as try_send.
    bool send(T value) { return try_send(std::move(value)); }

    // Queues every value of `values` in order (moved from), under one lock and with one wake of the receiver: a
    // burst costs what one send does. False (all dropped) when the receiver is gone. Any thread.
    bool send_all(std::span<T> values) {
        return send_with([&](std::deque<T>& queue) {
            for (T& value : values) queue.push_back(std::move(value));
        });
    }
    // Queues `count` copies of `value` the same way.
    bool send_copies(const T& value, std::size_t count) {
        return send_with([&](std::deque<T>& queue) { queue.insert(queue.end(), count, value); });
    }

    // True when the receiver is gone (sends fail).
    bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

private:
    template <typename Push>
    bool send_with(Push&& push) {
        if (!state_) return false;
        std::unique_lock lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        push(state_->queue);
        auto waker = state_->take_waker();
        lock.unlock();
        waker.wake();
        return true;
    }
    void release() {
        if (state_) state_->drop_sender();
        state_.reset();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
public:
    class RecvAwaiter {
    public:
        explicit RecvAwaiter(std::shared_ptr<detail::ChannelState<T>> state) : owner_(std::move(state)) {}
        bool await_ready() const {
            std::lock_guard lock(state_.mutex);
            return !state_.queue.empty() || state_.senders == 0;
        }
        template <typename P>
        bool await_suspend(std::coroutine_handle<P> handle) {
            std::lock_guard lock(state_.mutex);
            return state_.suspend_on(detail::core_of(handle), !state_.queue.empty());
        }
        std::optional<T> await_resume() {
            std::lock_guard lock(state_.mutex);
            if (state_.queue.empty()) return std::nullopt;
            std::optional<T> value(std::move(state_.queue.front()));
            state_.queue.pop_front();
            return value;
        }

    private:
        std::shared_ptr<detail::ChannelState<T>> owner_;
        detail::ChannelState<T>& state_ = *owner_;
    };

    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    // Awaitable: the next value, or std::nullopt when every sender is gone and nothing is left.
    RecvAwaiter recv() {
        if (!state_) detail::fatal("recv() on an empty ui::Receiver");
        return RecvAwaiter(state_);
    }

    // The next value if one is queued.
    std::optional<T> try_recv() {
        if (!state_) return std::nullopt;
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty()) return std::nullopt;
        std::optional<T> value(std::move(state_->queue.front()));
        state_->queue.pop_front();
        return value;
    }

    // True once every sender is gone (values may still be queued).
    bool senders_gone() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0;
    }

private:
    void release() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            dropped.swap(state_->queue);
        }
        state_->drop_receiver();
        state_.reset();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace ui

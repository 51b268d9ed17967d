#pragma once
// A one-shot value handed from any thread to a task on the UI thread.
//
//     auto [promise, future] = ui::make_promise<Result<Response>>("HTTP response");
//     // on the network thread:  promise.set_value(...);
//     // in a task:              Result<Response> response = co_await std::move(future);
//
// The awaiting task resumes on the UI thread. If the task was cancelled (its handle dropped) before the value
// arrives, the late `set_value` only stores the value; nothing runs. A promise destroyed without a value leaves an
// awaiting task parked for good (it is reported as such and the test loop does not wait for it). An exception set
// with `set_exception` is rethrown in the awaiting task.

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "ui_framework/task.hpp"

namespace ui {

// Whether the test application's run_until_parked waits for a pending future: one-shot results (jobs, requests) are
// waited for; a future that may legitimately stay pending for long (the next chunk of an idle stream) should not be.
enum class PendingPolicy { WaitForCompletion, MayStayPending };

namespace detail {

class FutureCore {
public:
    FutureCore(std::string description, PendingPolicy policy) : description_(std::move(description)), policy_(policy) {}

    // Await support, UI thread: registers the task unless the value is already there; false means "do not suspend".
    bool suspend_on(TaskCore& task);
    bool is_ready() const;
    // Called by the producer; returns the waker to fire after the lock is released.
    Waker complete(std::unique_lock<std::mutex>& lock);
    void break_promise();
    std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }

    bool ready_ = false;
    bool broken_ = false;
    std::exception_ptr exception_;

private:
    mutable std::mutex mutex_;  // guards everything but the description and policy
    Waker waker_;
    std::string description_;
    PendingPolicy policy_;
};

template <typename T>
class FutureState : public FutureCore {
public:
    using FutureCore::FutureCore;
    std::optional<T> value;
};

template <>
class FutureState<void> : public FutureCore {
public:
    using FutureCore::FutureCore;
};

template <typename T>
class FutureAwaiter {
public:
    explicit FutureAwaiter(std::shared_ptr<FutureState<T>> state) : state_(std::move(state)) {
        if (!state_) fatal("co_await on an empty ui::Future");
    }
    bool await_ready() const { return state_->is_ready(); }
    template <typename P>
    bool await_suspend(std::coroutine_handle<P> handle) {
        return state_->suspend_on(core_of(handle));
    }
    T await_resume() {
        auto lock = state_->lock();
        if (state_->exception_) std::rethrow_exception(state_->exception_);
        if constexpr (!std::is_void_v<T>) {
            if (!state_->value) fatal("ui::Future awaited twice: its value was already taken");
            T value = std::move(*state_->value);
            state_->value.reset();
            return value;
        }
    }

private:
    std::shared_ptr<FutureState<T>> state_;
};

}  // namespace detail

template <typename T>
class Promise {
public:
    Promise() = default;
    explicit Promise(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}
    Promise(Promise&&) noexcept = default;
    Promise& operator=(Promise&& other) noexcept {
        if (this != &other) {
            abandon();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Promise() { abandon(); }

    // Completes the future. Any thread; a second completion is ignored.
    template <typename U = T>
    requires(!std::is_void_v<U>) void set_value(U value) {
        if (!state_) return;
        auto lock = state_->lock();
        if (state_->ready_) return;
        state_->value.emplace(std::move(value));
        auto waker = state_->complete(lock);
        lock.unlock();
        waker.wake();
        state_.reset();
    }
    void set_value() requires std::is_void_v<T> {
        if (!state_) return;
        auto lock = state_->lock();
        if (state_->ready_) return;
        auto waker = state_->complete(lock);
        lock.unlock();
        waker.wake();
        state_.reset();
    }
    void set_exception(std::exception_ptr exception) {
        if (!state_) return;
        auto lock = state_->lock();
        if (state_->ready_) return;
        state_->exception_ = std::move(exception);
        auto waker = state_->complete(lock);
        lock.unlock();
        waker.wake();
        state_.reset();
    }

    // A hint for the producer: nobody holds the future any more, so the work may be skipped.
    bool is_abandoned() const { return !state_ || state_.use_count() == 1; }

private:
    void abandon() {
        if (state_) state_->break_promise();
        state_.reset();
    }
    std::shared_ptr<detail::FutureState<T>> state_;
};

template <typename T>
class [[nodiscard]] Future {
public:
    Future() = default;
    explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}

    bool is_valid() const { return state_ != nullptr; }
    bool is_ready() const { return state_ && state_->is_ready(); }

    auto operator co_await() & { return detail::FutureAwaiter<T>(state_); }
    auto operator co_await() && { return detail::FutureAwaiter<T>(std::move(state_)); }

private:
    std::shared_ptr<detail::FutureState<T>> state_;
};

// A connected promise/future pair. `description` names the wait in the pending-task report.
template <typename T>
std::pair<Promise<T>, Future<T>> make_promise(std::string description = "future",
                                              PendingPolicy policy = PendingPolicy::WaitForCompletion) {
    auto state = std::make_shared<detail::FutureState<T>>(std::move(description), policy);
    return {Promise<T>(state), Future<T>(state)};
}

}  // namespace ui

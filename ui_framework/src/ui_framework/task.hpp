#pragma once
// Task<T>: a C++20 coroutine that runs on the UI thread's foreground executor.
//
// A task is lazy: calling a coroutine function only creates it; it starts when spawned on an executor
// (`App::spawn`, `ForegroundExecutor::spawn`) or when another task awaits it (it then runs on the awaiter's
// executor). Inside a task, `co_await` a background job or any `Future<T>` (completed by whatever thread), another
// `Task<U>`, a `Timer`, or a channel receive; the task always resumes on the UI thread.
//
// Ownership: the `Task<T>` handle owns the coroutine. Dropping the handle cancels the task: its frame is destroyed
// at the suspension point and never resumes, also when the timer it waited for fires or the job it awaited
// completes later. `detach()` hands the task to its executor, which keeps it until it ends. A task may drop its own
// handle while it runs (for example by replacing the global that holds it); the frame is then destroyed when it
// next suspends or ends. Each step of a task runs as one application update, so effects it causes (observer
// calls, events, deferred work) are delivered when the step suspends.
//
// A coroutine's parameters are copied into its frame, but references stay references: give coroutine functions
// parameters by value (or references to things that outlive the task, like the App).
//
// An exception escaping a task is a programming error and aborts with the task's spawn site in the message.

#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

#include "ui_framework/dispatcher.hpp"
#include "ui_framework/type_key.hpp"

namespace ui {

class ForegroundExecutor;
template <typename T = void>
class Task;

namespace detail {

class TaskCore;

// Resumes a suspended task. Copyable and callable from any thread: the resumption is posted to the UI thread and is
// a no-op when the task was cancelled meanwhile or already moved on to another suspension point.
class Waker {
public:
    Waker() = default;
    void wake() const;
    // The awaited operation will never complete: the task stays parked and the test loop stops waiting for it.
    void abandon(std::string reason) const;
    explicit operator bool() const { return !dispatcher_.expired(); }

private:
    friend class TaskCore;
    std::weak_ptr<TaskCore> task_;
    std::uint64_t generation_ = 0;
    std::weak_ptr<Dispatcher> dispatcher_;  // weak: a late completion after the application is gone does nothing
};

// Whether the test application's run loop should wait for a suspension to end: cross-thread completions (jobs,
// futures) are waited for; timers, channel receives and tasks are driven by the loop itself.
enum class WaitKind { Local, CrossThread };

// The type-independent part of a task: its frame, its executor and its scheduling state. UI thread only.
class TaskCore : public std::enable_shared_from_this<TaskCore> {
public:
    TaskCore() = default;
    TaskCore(const TaskCore&) = delete;
    TaskCore& operator=(const TaskCore&) = delete;
    virtual ~TaskCore();

    void set_frame(std::coroutine_handle<> frame) { frame_ = frame; }
    // Keeps the callable that created the coroutine (its captures) alive as long as the frame.
    void keep_alive(std::shared_ptr<void> callable) { keep_alive_ = std::move(callable); }
    void mark_ready() { state_ = State::Done; }

    // Attaches the task to an executor and schedules its first step.
    void bind(ForegroundExecutor& executor, std::source_location where);
    bool is_spawned() const { return spawned_; }
    ForegroundExecutor& executor() const;
    bool is_done() const { return state_ == State::Done; }

    // Called from an awaiter's await_suspend: the task is about to suspend waiting for `awaiting`. The returned
    // waker resumes it; wakers of earlier suspensions become stale.
    Waker suspend(std::string awaiting, WaitKind kind);

    // Awaits `inner` (binding it to this task's executor when it has not started yet).
    void await_task(TaskCore& inner);

    // Hands the task to its executor, which keeps it until it ends.
    void detach(std::shared_ptr<TaskCore> self);

    // "task spawned at file:line: awaiting ..." for the pending-task report.
    std::string description() const;
    std::string location() const;
    bool waits_cross_thread() const { return state_ == State::Suspended && cross_thread_wait_; }

    [[noreturn]] void fail_with_exception() const;

private:
    friend class Waker;
    friend class ui::ForegroundExecutor;
    enum class State { Unbound, Scheduled, Running, Suspended, Done };

    void step(std::uint64_t generation);
    void abandon_wait(std::uint64_t generation, std::string reason);
    void destroy_frame();
    Waker make_waker();

    std::coroutine_handle<> frame_;
    std::shared_ptr<void> keep_alive_;
    ForegroundExecutor* executor_ = nullptr;
    State state_ = State::Unbound;
    std::uint64_t generation_ = 0;
    std::string awaiting_;
    bool cross_thread_wait_ = false;
    Waker continuation_;
    std::source_location where_;
    bool located_ = false;
    bool spawned_ = false;
    bool started_by_await_ = false;  // `where_` is then the spawn site of the awaiting task
};

template <typename T>
class TaskState : public TaskCore {
public:
    std::optional<T> result;
};

template <>
class TaskState<void> : public TaskCore {};

class PromiseBase {
public:
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void unhandled_exception() { core_->fail_with_exception(); }
    TaskCore& core() const { return *core_; }

protected:
    TaskCore* core_ = nullptr;
};

template <typename P>
TaskCore& core_of(std::coroutine_handle<P> handle) {
    static_assert(std::is_base_of_v<PromiseBase, P>, "ui awaitables can only be awaited inside a ui::Task coroutine");
    return handle.promise().core();
}

template <typename T>
class TaskPromise : public PromiseBase {
public:
    Task<T> get_return_object();
    template <typename U = T>
    void return_value(U&& value) {
        static_cast<TaskState<T>*>(core_)->result.emplace(std::forward<U>(value));
    }
};

template <>
class TaskPromise<void> : public PromiseBase {
public:
    Task<void> get_return_object();
    void return_void() {}
};

template <typename T>
class TaskAwaiter {
public:
    explicit TaskAwaiter(std::shared_ptr<TaskState<T>> inner) : inner_(std::move(inner)) {
        if (!inner_) fatal("co_await on an empty ui::Task");
    }
    bool await_ready() const { return inner_->is_done(); }
    template <typename P>
    void await_suspend(std::coroutine_handle<P> handle) {
        core_of(handle).await_task(*inner_);
    }
    T await_resume() {
        if constexpr (!std::is_void_v<T>) return std::move(*inner_->result);
    }

private:
    std::shared_ptr<TaskState<T>> inner_;
};

}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using value_type = T;

    // An empty handle (no task).
    Task() = default;
    Task(Task&&) noexcept = default;
    // Assigning over a handle drops (cancels) the task it held.
    Task& operator=(Task&&) noexcept = default;

    // A task that is already complete with `value`.
    template <typename U = T>
    requires(!std::is_void_v<U>) static Task ready(U value) {
        auto state = std::make_shared<detail::TaskState<T>>();
        state->result.emplace(std::move(value));
        state->mark_ready();
        return Task(std::move(state));
    }
    static Task ready() requires std::is_void_v<T> {
        auto state = std::make_shared<detail::TaskState<T>>();
        state->mark_ready();
        return Task(std::move(state));
    }

    bool is_valid() const { return state_ != nullptr; }
    // True once the task has run to its end.
    bool is_ready() const { return state_ && state_->is_done(); }

    // The result of a finished task (nullptr while it runs). Not for void tasks.
    template <typename U = T>
    requires(!std::is_void_v<U>) U* result() { return is_ready() ? &*state_->result : nullptr; }

    // Keeps the task running without a handle. The task must have been spawned.
    void detach() {
        if (!state_) return;
        auto state = std::move(state_);
        state->detach(state);
    }

    auto operator co_await() & { return detail::TaskAwaiter<T>(state_); }
    auto operator co_await() && { return detail::TaskAwaiter<T>(std::move(state_)); }

    // Framework internals.
    explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}
    detail::TaskState<T>* state() const { return state_.get(); }

private:
    std::shared_ptr<detail::TaskState<T>> state_;
};

namespace detail {

template <typename T>
Task<T> TaskPromise<T>::get_return_object() {
    auto state = std::make_shared<TaskState<T>>();
    state->set_frame(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
    core_ = state.get();
    return Task<T>(std::move(state));
}

inline Task<void> TaskPromise<void>::get_return_object() {
    auto state = std::make_shared<TaskState<void>>();
    state->set_frame(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
    core_ = state.get();
    return Task<void>(std::move(state));
}

template <typename F>
struct TaskOf;
template <typename T>
struct TaskOf<Task<T>> {
    using type = T;
};

}  // namespace detail
}  // namespace ui

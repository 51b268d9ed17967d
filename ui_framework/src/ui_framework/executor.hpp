#pragma once
// The two executors of an application: the foreground executor runs tasks on the UI thread; the background executor
// is a thread pool for blocking or heavy work whose results are awaited from tasks.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui_framework/dispatcher.hpp"
#include "ui_framework/future.hpp"
#include "ui_framework/task.hpp"
#include "ui_framework/timer.hpp"

namespace ui {

class App;

// Runs tasks on the UI thread. Owned by the App; UI thread only, except `post`.
class ForegroundExecutor {
public:
    ForegroundExecutor(App& app, std::shared_ptr<Dispatcher> dispatcher);
    ForegroundExecutor(const ForegroundExecutor&) = delete;
    ForegroundExecutor& operator=(const ForegroundExecutor&) = delete;
    ~ForegroundExecutor();

    // Starts `task` here (its first step runs on the next turn of the run loop) and returns its handle.
    template <typename T>
    Task<T> spawn(Task<T> task, std::source_location where = std::source_location::current()) {
        if (!task.is_valid()) detail::fatal("spawn of an empty ui::Task");
        if (!task.is_ready()) task.state()->bind(*this, where);
        return task;
    }

    // Calls `make_task()` (a coroutine lambda) and spawns the task it returns. The callable, and so its captures,
    // lives as long as the task.
    template <typename F>
    requires std::is_invocable_v<F&>
    auto spawn(F make_task, std::source_location where = std::source_location::current()) {
        return spawn_callable(std::move(make_task), where);
    }

    // Calls make_task(args...) on a heap copy of the callable that lives as long as the task; spawns the result.
    template <typename F, typename... Args>
    auto spawn_callable(F make_task, std::source_location where, Args&&... args) {
        auto callable = std::make_shared<F>(std::move(make_task));
        auto task = std::invoke(*callable, std::forward<Args>(args)...);
        task.state()->keep_alive(std::move(callable));
        return spawn(std::move(task), where);
    }

    // Runs `runnable` on the UI thread on the next turn of the loop. Any thread.
    void post(Runnable runnable) { dispatcher_->post(std::move(runnable)); }

    Timer timer(Duration duration) const { return Timer::after(duration); }

    Dispatcher& dispatcher() const { return *dispatcher_; }
    const std::shared_ptr<Dispatcher>& shared_dispatcher() const { return dispatcher_; }

    // One line per task that exists and has not finished: where it was spawned and what it waits for.
    std::vector<std::string> pending_tasks() const;
    // How many tasks are suspended on a completion that another thread will deliver (jobs, futures).
    std::size_t cross_thread_waits() const;

    // Cancels every task (their frames are destroyed); used when the application shuts down.
    void shutdown();

private:
    friend class detail::TaskCore;
    void register_task(detail::TaskCore* task);
    void unregister_task(detail::TaskCore* task);
    void keep_detached(std::shared_ptr<detail::TaskCore> task);
    void finished(detail::TaskCore* task);
    void run_step(std::coroutine_handle<> frame);

    App& app_;
    std::shared_ptr<Dispatcher> dispatcher_;
    std::unordered_set<detail::TaskCore*> live_;
    std::unordered_map<detail::TaskCore*, std::shared_ptr<detail::TaskCore>> detached_;
    bool shut_down_ = false;
};

// A pool of native threads. Jobs are plain callables; their results come back as Futures to await in a task.
class BackgroundExecutor {
public:
    // At most `threads` threads (0 picks a count from the machine, at least 2), each started when a job finds no
    // thread free to take it.
    explicit BackgroundExecutor(std::size_t threads = 0);
    BackgroundExecutor(const BackgroundExecutor&) = delete;
    BackgroundExecutor& operator=(const BackgroundExecutor&) = delete;
    // Waits for running jobs; queued jobs that have not started are dropped (their futures never complete).
    ~BackgroundExecutor();

    // Runs `job()` on a pool thread; `co_await` the returned future for its value. An exception thrown by the job
    // is rethrown in the awaiting task. Dropping the future does not stop a running job; its result is discarded.
    template <typename F>
    auto spawn(F job) -> Future<std::invoke_result_t<F&>> {
        using R = std::invoke_result_t<F&>;
        auto [promise, future] = make_promise<R>("background job");
        post([promise = std::move(promise), job = std::move(job)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    job();
                    promise.set_value();
                } else {
                    promise.set_value(job());
                }
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
        });
        return std::move(future);
    }

    // Queues a job without a result. Any thread.
    void post(std::move_only_function<void()> job);

    // A timer on the application's clock (timers are kept by the run loop, whichever executor names them).
    Timer timer(Duration duration) const { return Timer::after(duration); }

    // Stops the pool: running jobs finish, queued ones are dropped. Idempotent.
    void shutdown();

    // How many threads the pool has started (and not yet stopped).
    std::size_t thread_count() const;

private:
    struct Pool;  // kept out of the header: <thread> and <condition_variable> cost every includer seconds
    std::unique_ptr<Pool> pool_;
};

}  // namespace ui

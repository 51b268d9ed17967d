#pragma once
// The test application: the same App, driven by a manual clock and a deterministic run loop on the test's thread.
//
//     ui::TestApp test;
//     auto task = test.app().spawn(...);
//     test.run_until_parked();                   // run everything that can run now
//     test.advance_clock(std::chrono::minutes(5)); // timers due within the 5 minutes fire, in order
//
// Background jobs run on real threads. `run_until_parked` waits for the ones tasks are awaiting (and for other
// cross-thread futures) so results arrive deterministically; after a generous timeout it aborts and lists the
// pending tasks. A task awaiting a timer or a channel counts as parked.

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui_framework/app.hpp"

namespace ui {

class TestDispatcher final : public Dispatcher {
public:
    explicit TestDispatcher(Instant start);
    void post_after(Duration delay, Runnable runnable) override;
    Instant now() const override;
    void quit() override { quit_requested_ = true; }

    void set_now(Instant now);
    // The earliest armed timer, if any.
    std::optional<Instant> next_deadline() const;
    // Runs the timers due at the current time, earliest first; returns how many ran.
    std::size_t fire_due_timers();
    bool quit_requested() const { return quit_requested_; }

protected:
    void on_close() override;

private:
    std::atomic<std::int64_t> now_nanoseconds_;
    std::map<std::pair<Instant, std::uint64_t>, Runnable> timers_;
    std::uint64_t next_timer_ = 0;
    bool quit_requested_ = false;
};

class TestApp {
public:
    explicit TestApp(std::size_t background_threads = 2);
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;
    ~TestApp();

    App& app() { return *app_; }
    TestDispatcher& dispatcher() { return *dispatcher_; }
    Instant now() const { return dispatcher_->now(); }

    // Runs posted work, task steps and due timers until nothing can run without the clock moving. Waits for
    // cross-thread completions that tasks await; aborts, naming the pending tasks, after the park timeout.
    void run_until_parked();

    // Moves the manual clock forward by `duration`, firing the timers due on the way in deadline order (each at its
    // own time), and runs until parked.
    void advance_clock(Duration duration);

    // Spawns `task` if needed, runs until parked and returns its result; aborts when the task has not finished.
    template <typename T>
    T block_on(Task<T> task) {
        if (!task.is_valid()) detail::fatal("block_on of an empty ui::Task");
        if (!task.state()->is_spawned() && !task.is_ready()) task = app_->foreground_executor().spawn(std::move(task));
        run_until_parked();
        if (!task.is_ready()) fail_unfinished();
        if constexpr (!std::is_void_v<T>) return std::move(*task.result());
    }

    // One line per unfinished task: its spawn site and what it awaits.
    std::vector<std::string> pending_tasks() const { return app_->foreground_executor().pending_tasks(); }

    // How long run_until_parked waits for cross-thread completions before giving up (default 60 s).
    void set_park_timeout(Duration timeout) { park_timeout_ = timeout; }

    bool quit_requested() const { return dispatcher_->quit_requested(); }

private:
    [[noreturn]] void fail_unfinished() const;

    std::shared_ptr<TestDispatcher> dispatcher_;
    std::unique_ptr<App> app_;
    Duration park_timeout_ = std::chrono::seconds(60);
};

}  // namespace ui

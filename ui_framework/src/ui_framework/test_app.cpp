/*
 * Drives an App in tests with a clock that moves only when told to. Timers sit in a map ordered by
 * deadline, and the run loop alternates posted work with due timers until a turn runs nothing. It
 * then returns, or blocks while tasks still wait on other threads. Advancing the clock repeats
 * that loop at each deadline on the way, so a timer's callback sees its own due time.
 */
#include "ui_framework/test_app.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace ui {

namespace {

// A test clock starts well away from zero, so saturating differences and "last activity in the future" cases are
// reachable in both directions.
constexpr std::int64_t kTestClockStart = 1'000'000'000'000;  // 1000 s

// Turns of the loop without parking before run_until_parked declares a livelock.
constexpr std::size_t kMaxTurns = 1'000'000;

std::string list_tasks(const std::vector<std::string>& tasks) {
    if (tasks.empty()) return "  (no unfinished task)";
    std::string text;
    for (const auto& task : tasks) text += "  " + task + "\n";
    if (!text.empty()) text.pop_back();
    return text;
}

}  // namespace

TestDispatcher::TestDispatcher(Instant start) : now_nanoseconds_(start.since_origin().count()) {}

void TestDispatcher::post_after(Duration delay, Runnable runnable) {
    if (delay < Duration::zero()) delay = Duration::zero();
    // The counter makes each key unique and lets timers with equal deadlines fire in the order
    // they were armed.
    timers_.emplace(std::pair{now() + delay, next_timer_++}, std::move(runnable));
}

Instant TestDispatcher::now() const { return Instant::from_nanoseconds(now_nanoseconds_.load()); }

void TestDispatcher::set_now(Instant now) { now_nanoseconds_.store(now.since_origin().count()); }

void TestDispatcher::on_close() {
    // The runnables are destroyed with the local at the end of the function, when `timers_` is
    // already empty, so their destructors don't touch a map that is being torn down.
    auto timers = std::move(timers_);
    timers_.clear();
}

std::optional<Instant> TestDispatcher::next_deadline() const {
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->first.first;
}

std::size_t TestDispatcher::fire_due_timers() {
    std::size_t fired = 0;
    const Instant current = now();
    while (!timers_.empty() && timers_.begin()->first.first <= current) {
        // The timer leaves the map before it runs, so its callback may arm others. One armed with
        // zero delay is due at once and fires in this same loop.
        auto node = timers_.extract(timers_.begin());
        node.mapped()();
        ++fired;
    }
    return fired;
}

TestApp::TestApp(std::size_t background_threads)
    : dispatcher_(std::make_shared<TestDispatcher>(Instant::from_nanoseconds(kTestClockStart))),
      app_(std::make_unique<App>(dispatcher_, background_threads)) {}

TestApp::~TestApp() { app_.reset(); }

void TestApp::run_until_parked() {
    for (std::size_t turn = 0;; ++turn) {
        if (turn > kMaxTurns) {
            detail::fatal(fmt::format("run_until_parked: the application never parks (ran {} turns); tasks:\n{}",
                                      kMaxTurns, list_tasks(pending_tasks())));
        }
        std::size_t ran = dispatcher_->run_posted();
        ran += dispatcher_->fire_due_timers();
        // Posted work can arm timers and timers can post work, so only a turn in which neither ran
        // anything may count as parked.
        if (ran > 0) continue;
        if (app_->foreground_executor().cross_thread_waits() == 0) return;
        if (!dispatcher_->wait_for_posted(park_timeout_)) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(park_timeout_).count();
            detail::fatal(
                fmt::format("run_until_parked: gave up after {} s waiting for cross-thread completions; "
                            "pending tasks:\n{}",
                            seconds, list_tasks(pending_tasks())));
        }
    }
}

void TestApp::advance_clock(Duration duration) {
    // The target is fixed before any work runs. From 1000 s, advancing by 300 s with a timer that
    // rearms itself every 120 s stops at 1120 s and 1240 s; the next deadline, 1360 s, lies beyond
    // 1300 s and stays armed.
    const Instant target = now() + duration;
    run_until_parked();
    while (auto deadline = dispatcher_->next_deadline()) {
        if (*deadline > target) break;
        // The maximum keeps the clock from moving back when a deadline is already past.
        dispatcher_->set_now(std::max(now(), *deadline));
        run_until_parked();
    }
    dispatcher_->set_now(target);
    run_until_parked();
}

void TestApp::fail_unfinished() const {
    detail::fatal(fmt::format("block_on: the task did not finish before the application parked; tasks:\n{}",
                              list_tasks(pending_tasks())));
}

}  // namespace ui

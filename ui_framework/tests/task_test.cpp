/*
 * Checks the framework's coroutine tasks, timers, futures, channels and background pool through a
 * test application whose clock the tests move by hand. A test typically spawns a lambda coroutine,
 * drives it with run_posted, run_until_parked or advance_clock, then looks at the logs and flags
 * the coroutine wrote by reference. Ownership is the main theme: unless detached, a task lives
 * through its handle, so dropping or replacing the handle cancels it, and late timers, replies or
 * jobs must then do nothing. Other tests cover thread affinity, pool growth, pending-task reports,
 * aborts and handles that outlive the application.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ui_framework/app.hpp"
#include "ui_framework/test_app.hpp"

namespace {

using namespace std::chrono_literals;

// Sets a flag when the coroutine frame that holds it is destroyed.
struct FrameGuard {
    bool* destroyed;
    ~FrameGuard() { *destroyed = true; }
};

// The arguments are taken by value, so they are copied into the coroutine frame and survive the
// suspension at the timer.
ui::Task<int> add_later(int a, int b) {
    co_await ui::Timer::after(10ms);
    co_return a + b;
}

TEST(TaskTest, SpawnedTasksStartOnTheNextTurnAndAwaitOtherTasks) {
    ui::TestApp test;
    auto& app = test.app();
    std::vector<std::string> log;
    auto task = app.spawn([&](ui::App&) -> ui::Task<int> {
        log.push_back("started");
        const int first = co_await add_later(1, 2);
        ui::Task<int> second = add_later(first, 4);  // lazy: starts when awaited
        log.push_back("second created");
        const int total = co_await std::move(second);
        log.push_back("done");
        co_return total;
    });
    EXPECT_TRUE(log.empty()) << "a spawned task must not run inside the caller";
    test.run_until_parked();
    EXPECT_EQ(log, std::vector<std::string>{"started"});
    test.advance_clock(10ms);
    // The second add_later arms its timer when awaited at 10 ms, not when created, so it is due at
    // 20 ms and the task is still unfinished here.
    EXPECT_EQ(log, (std::vector<std::string>{"started", "second created"}));
    EXPECT_FALSE(task.is_ready());
    test.advance_clock(10ms);
    ASSERT_TRUE(task.is_ready());
    // The first call gives 1 + 2 = 3, the second 3 + 4 = 7.
    EXPECT_EQ(*task.result(), 7);
    EXPECT_EQ(log.back(), "done");
}

// Tasks that were never spawned can be driven too: block_on takes a ready value or a plain
// coroutine, and awaiting an already finished task must carry on rather than wait for a wake-up.
TEST(TaskTest, ReadyTasksAndBlockOn) {
    ui::TestApp test;
    auto ready = ui::Task<std::string>::ready("now");
    EXPECT_TRUE(ready.is_ready());
    EXPECT_EQ(test.block_on(std::move(ready)), "now");
    EXPECT_EQ(test.block_on([]() -> ui::Task<int> { co_return 5; }()), 5);
    auto awaits_ready = [](ui::Task<void> inner) -> ui::Task<int> {
        co_await std::move(inner);
        co_return 1;
    };
    EXPECT_EQ(test.block_on(awaits_ready(ui::Task<void>::ready())), 1);
}

TEST(TaskTest, FiveMinuteTimerFiresAfterFiveMinutesAndNotBefore) {
    ui::TestApp test;
    bool fired = false;
    auto task = test.app().spawn([&](ui::App&) -> ui::Task<void> {
        co_await ui::Timer::after(5min);
        fired = true;
    });
    test.run_until_parked();
    // Stops one nanosecond short of the deadline, so the next step lands exactly on it and pins
    // down both sides of the boundary.
    test.advance_clock(5min - 1ns);
    EXPECT_FALSE(fired);
    test.advance_clock(1ns);
    EXPECT_TRUE(fired);
    EXPECT_TRUE(task.is_ready());
}

// Each record notes the clock as the coroutine sees it on resuming, so the comparison covers both
// the order of firing and the time of firing.
TEST(TaskTest, TimersFireInOrderEachAtItsOwnTime) {
    ui::TestApp test;
    auto& app = test.app();
    const ui::Instant origin = test.now();
    std::vector<std::pair<std::string, ui::Duration>> fired;
    auto record = [&](std::string name) { fired.emplace_back(std::move(name), app.now() - origin); };
    auto chain = app.spawn([&](ui::App&) -> ui::Task<void> {
        co_await ui::Timer::after(2s);
        record("chain 2s");
        co_await ui::Timer::after(3s);  // armed at 2 s: fires at 5 s
        record("chain 5s");
    });
    auto single = app.spawn([&](ui::App& a) -> ui::Task<void> {
        co_await a.background_executor().timer(4s);
        record("single 4s");
    });
    auto zero = app.spawn([&](ui::App&) -> ui::Task<void> {
        co_await ui::Timer::after(0s);
        record("zero");
    });
    test.run_until_parked();
    ASSERT_EQ(fired.size(), 1u) << "a zero timer completes without the clock moving";
    // One jump of 10 s has to stop at each deadline on the way. The chain arms its 3 s timer while
    // the clock is being advanced; were the clock moved straight to the end, that timer would
    // count from 10 s and the recorded times would be wrong.
    test.advance_clock(10s);
    const std::vector<std::pair<std::string, ui::Duration>> expected{
        {"zero", 0s}, {"chain 2s", 2s}, {"single 4s", 4s}, {"chain 5s", 5s}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(test.now() - origin, ui::Duration(10s));
}

TEST(TaskTest, DroppedTaskNeverResumesWhenItsTimerFiresLater) {
    ui::TestApp test;
    bool resumed = false;
    bool frame_destroyed = false;
    auto task = test.app().spawn([&](ui::App&) -> ui::Task<void> {
        FrameGuard guard{&frame_destroyed};
        co_await ui::Timer::after(1s);
        resumed = true;
    });
    test.run_until_parked();
    EXPECT_FALSE(frame_destroyed);
    // Assigning an empty task drops the old handle while the coroutine is suspended on its timer,
    // which runs the guard's destructor at once. The timer's deadline is passed afterwards to show
    // that nothing is resumed.
    task = ui::Task<void>();
    EXPECT_TRUE(frame_destroyed) << "dropping the handle destroys the frame at its suspension point";
    test.advance_clock(2s);
    EXPECT_FALSE(resumed);
    EXPECT_TRUE(test.pending_tasks().empty());
}

// The latch holds the job on its pool thread until the task has been dropped, which fixes the
// order: suspend, drop, complete.
TEST(TaskTest, DroppedTaskNeverResumesWhenItsBackgroundJobCompletesLater) {
    ui::TestApp test;
    auto& app = test.app();
    std::latch job_may_finish(1);
    std::atomic<bool> job_finished = false;
    bool resumed = false;
    bool frame_destroyed = false;
    auto task = app.spawn([&](ui::App& a) -> ui::Task<void> {
        FrameGuard guard{&frame_destroyed};
        const int value = co_await a.background_executor().spawn([&] {
            job_may_finish.wait();
            // The job's last use of the test's locals. The test spins on this flag before it goes
            // on, so the job does not reach into a stack frame that has ended.
            job_finished = true;
            return 42;
        });
        resumed = value == 42;
    });
    // Run the first step only: the task is now suspended on the job, which is blocked.
    test.dispatcher().run_posted();
    ASSERT_EQ(app.foreground_executor().cross_thread_waits(), 1u);
    task = ui::Task<void>();
    EXPECT_TRUE(frame_destroyed);
    // A dropped task gives back its cross-thread wait even though the job itself is still blocked
    // on the pool.
    EXPECT_EQ(app.foreground_executor().cross_thread_waits(), 0u);
    job_may_finish.count_down();
    while (!job_finished) std::this_thread::yield();
    // The completion posts a resumption for a task that no longer exists: it must do nothing.
    ASSERT_TRUE(test.dispatcher().wait_for_posted(10s));
    // The flag is set before the job returns its value, so the completion may be posted slightly
    // later; the wait above makes sure it is in the queue when this runs it.
    test.run_until_parked();
    EXPECT_FALSE(resumed);
}

TEST(TaskTest, DroppedTaskNeverResumesWhenItsFutureCompletesLater) {
    ui::TestApp test;
    auto [promise, future] = ui::make_promise<int>("reply");
    bool resumed = false;
    // The lambda is mutable because awaiting moves the captured future out; a const capture could
    // not be moved from.
    auto task = test.app().spawn([&, future = std::move(future)](ui::App&) mutable -> ui::Task<void> {
        co_await std::move(future);
        resumed = true;
    });
    test.dispatcher().run_posted();
    task = ui::Task<void>();
    // The future was moved into the task, so it was destroyed along with it, and the promise can
    // tell that nobody is waiting any more.
    EXPECT_TRUE(promise.is_abandoned());
    // Joining first means the value has been set by the time the loop runs, so a stray resumption
    // would show up in the check below.
    std::thread([promise = std::move(promise)]() mutable { promise.set_value(1); }).join();
    test.run_until_parked();
    EXPECT_FALSE(resumed);
}

TEST(TaskTest, FutureCompletedOnAnotherThreadResumesOnTheUiThread) {
    ui::TestApp test;
    const auto ui_thread = std::this_thread::get_id();
    auto [promise, future] = ui::make_promise<std::string>("network reply");
    std::thread::id resumed_on;
    std::thread::id completed_on;
    auto task = test.app().spawn([&, future = std::move(future)](ui::App&) mutable -> ui::Task<std::string> {
        std::string reply = co_await std::move(future);
        resumed_on = std::this_thread::get_id();
        co_return reply;
    });
    test.dispatcher().run_posted();  // the task is now waiting for the reply
    std::thread network([&, promise = std::move(promise)]() mutable {
        completed_on = std::this_thread::get_id();
        promise.set_value("200 OK");
    });
    test.run_until_parked();  // waits for the cross-thread completion
    // completed_on is written by the network thread, so it is read only after the join; resumed_on
    // is written by the task itself.
    network.join();
    ASSERT_TRUE(task.is_ready());
    EXPECT_EQ(*task.result(), "200 OK");
    EXPECT_EQ(resumed_on, ui_thread);
    EXPECT_NE(completed_on, ui_thread);
}

TEST(TaskTest, BackgroundJobsRunOnPoolThreadsAndHandBackValuesAndExceptions) {
    ui::TestApp test;
    auto& app = test.app();
    const auto ui_thread = std::this_thread::get_id();
    auto result = test.block_on(app.spawn([&](ui::App& a) -> ui::Task<std::string> {
        std::vector<ui::Future<int>> jobs;
        for (int i = 1; i <= 8; ++i) {
            jobs.push_back(a.background_executor().spawn([i, ui_thread] {
                // A job that ran on the UI thread would give -1000 and spoil the sum.
                if (std::this_thread::get_id() == ui_thread) return -1000;
                return i * i;
            }));
        }
        int sum = 0;
        // All eight jobs are posted before the first await, and the results are collected in
        // posting order whichever job finishes first. The squares of 1 to 8 add up to 204.
        for (auto& job : jobs) sum += co_await std::move(job);
        co_await a.background_executor().spawn([] {});  // void jobs complete too
        std::string error;
        try {
            // The explicit return type is needed because a body that only throws would be deduced
            // as void. The exception crosses from the pool thread and is rethrown at the await.
            co_await a.background_executor().spawn([]() -> int { throw std::runtime_error("disk full"); });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        co_return std::to_string(sum) + " " + error;
    }));
    EXPECT_EQ(result, "204 disk full");
}

// Pool threads start as jobs need them: none for an application that posts nothing, one per job running at once up
// to the limit, and no more than the limit however many jobs wait.
TEST(BackgroundPoolTest, ThreadsStartAsJobsNeedThemUpToTheLimit) {
    struct Case {
        const char* what;
        std::size_t limit;
        std::size_t jobs;           // posted at once, each held until `together` of them run at the same time
        std::size_t together;       // how many the pool must run side by side
        std::size_t threads_after;  // threads the pool has when they are done
    };
    const Case cases[] = {
        {"nothing posted", 4, 0, 0, 0},
        {"one job at a time takes one thread", 4, 1, 1, 1},
        {"three jobs at once take three threads", 4, 3, 3, 3},
        {"six jobs at once with room for two", 2, 6, 2, 2},
    };
    // Each case gets a fresh pool and fresh counters. For six jobs with room for two, the first
    // two release each other, the other four reuse those threads, and the count stays at 2.
    for (const Case& c : cases) {
        ui::BackgroundExecutor pool(c.limit);
        EXPECT_EQ(pool.thread_count(), 0u) << c.what << ": threads started before any job";
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t running = 0;
        std::size_t done = 0;
        for (std::size_t i = 0; i < c.jobs; ++i) {
            pool.post([&] {
                std::unique_lock lock(mutex);
                ++running;
                changed.notify_all();
                // Held until enough of the jobs run side by side: only a pool that grew to that many lets them go.
                changed.wait(lock, [&] { return running + done >= c.together; });
                // Moving one from running to done under the lock keeps their sum from ever
                // falling. Once it has reached the target, late jobs pass straight through, even
                // the last one running alone.
                --running;
                ++done;
                changed.notify_all();
            });
        }
        std::unique_lock lock(mutex);
        // A bound that only a pool that stopped growing reaches (the test would otherwise hang).
        ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return done == c.jobs; }))
            << c.what << ": " << done << " of " << c.jobs << " jobs ran";
        lock.unlock();
        EXPECT_EQ(pool.thread_count(), c.threads_after) << c.what;
    }
}

TEST(BackgroundPoolTest, AnIdleThreadTakesTheNextJobAndShutdownStopsThemAll) {
    ui::BackgroundExecutor pool(4);
    for (int round = 0; round < 3; ++round) {
        std::latch ran(1);
        pool.post([&] { ran.count_down(); });
        // Waiting for the latch keeps the rounds from overlapping: a job has run before the next
        // is posted. Three posts can therefore start at most three threads.
        ran.wait();
    }
    // Each job found a waiting thread or started the only one (the first may still be on its way back to wait when
    // the second comes, which then starts a second thread).
    EXPECT_GE(pool.thread_count(), 1u);
    EXPECT_LE(pool.thread_count(), 3u);
    pool.shutdown();
    EXPECT_EQ(pool.thread_count(), 0u);
    bool ran_after_shutdown = false;
    pool.post([&] { ran_after_shutdown = true; });
    EXPECT_EQ(pool.thread_count(), 0u) << "a job posted after shutdown started a thread";
    // A repeated shutdown has to return normally, and it must not run the job that was posted in
    // between.
    pool.shutdown();
    EXPECT_FALSE(ran_after_shutdown);
}

TEST(BackgroundPoolTest, AnApplicationStartsNoPoolThreadUntilItPostsAJob) {
    ui::TestApp test(4);
    EXPECT_EQ(test.app().background_executor().thread_count(), 0u);
    const int value = test.block_on(test.app().spawn(
        [](ui::App& a) -> ui::Task<int> { co_return co_await a.background_executor().spawn([] { return 7; }); }));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(test.app().background_executor().thread_count(), 1u);
}

TEST(TaskTest, DetachKeepsRunningWhileDroppingCancels) {
    ui::TestApp test;
    auto& app = test.app();
    int detached_steps = 0;
    int dropped_steps = 0;
    // No handle is kept, so detach is what lets this task live past the statement and reach its
    // second step.
    app.spawn([&](ui::App&) -> ui::Task<void> {
           ++detached_steps;
           co_await ui::Timer::after(1s);
           ++detached_steps;
       })
        .detach();
    {
        auto dropped = app.spawn([&](ui::App&) -> ui::Task<void> {
            ++dropped_steps;
            co_await ui::Timer::after(1s);
            ++dropped_steps;
        });
        // Lets both tasks take their first step before the scope ends. The dropped one therefore
        // counts 1 and loses its second step, while the detached one reaches 2.
        test.run_until_parked();
    }
    test.advance_clock(1s);
    EXPECT_EQ(detached_steps, 2);
    EXPECT_EQ(dropped_steps, 1);

    // Dropped before its first step: it never runs at all.
    bool ran = false;
    {
        auto never = app.spawn([&](ui::App&) -> ui::Task<void> {
            ran = true;
            co_return;
        });
    }
    test.run_until_parked();
    EXPECT_FALSE(ran);
}

TEST(TaskTest, CancellingAnAwaitingTaskCancelsTheTaskItAwaits) {
    ui::TestApp test;
    bool inner_resumed = false;
    bool inner_destroyed = false;
    // A coroutine lambda reads its captures through the lambda object, so inner is a named local
    // that outlives the frame it creates.
    auto inner = [&]() -> ui::Task<void> {
        FrameGuard guard{&inner_destroyed};
        co_await ui::Timer::after(1s);
        inner_resumed = true;
    };
    auto outer = test.app().spawn([&](ui::App&) -> ui::Task<void> { co_await inner(); });
    test.run_until_parked();
    // The task returned by inner() is held in the outer frame during the await, so destroying the
    // outer frame destroys the inner one as well.
    outer = ui::Task<void>();
    EXPECT_TRUE(inner_destroyed);
    test.advance_clock(2s);
    EXPECT_FALSE(inner_resumed);
}

// Stored as an application global, this makes the application own the task: removing or replacing
// the global drops the handle.
struct Toast {
    ui::Task<void> dismiss;
};

TEST(TaskTest, TaskMayDropItsOwnHandleInItsLastStep) {
    ui::TestApp test;
    auto& app = test.app();
    std::vector<std::string> log;
    app.set_global(Toast{app.spawn([&](ui::App& a) -> ui::Task<void> {
        // A heap object owned by the frame. Reading it after the handle is gone would touch freed
        // memory if the frame were destroyed too early.
        auto captured = std::make_shared<std::string>("still alive");
        co_await ui::Timer::after(3s);
        a.remove_global<Toast>();  // drops the handle of this very task
        log.push_back(*captured);  // the frame must still be intact
    })});
    // The task has not started yet. Its first step has to run before the clock moves, so that the
    // timer is armed at 0 s and falls due at exactly 3 s.
    test.advance_clock(3s);
    EXPECT_EQ(log, std::vector<std::string>{"still alive"});
    EXPECT_FALSE(app.has_global<Toast>());
    EXPECT_TRUE(test.pending_tasks().empty());
}

TEST(TaskTest, TaskThatDropsItsOwnHandleAndSuspendsNeverResumes) {
    ui::TestApp test;
    auto& app = test.app();
    bool resumed = false;
    bool frame_destroyed = false;
    app.set_global(Toast{app.spawn([&](ui::App& a) -> ui::Task<void> {
        FrameGuard guard{&frame_destroyed};
        a.remove_global<Toast>();
        EXPECT_FALSE(frame_destroyed) << "destruction of a running task waits until it suspends";
        // Suspending is the point at which the postponed destruction can take place, so the line
        // after this is not reached.
        co_await ui::Timer::after(1s);
        resumed = true;
    })});
    test.run_until_parked();
    EXPECT_TRUE(frame_destroyed);
    test.advance_clock(2s);
    EXPECT_FALSE(resumed);
}

TEST(TaskTest, ReplacingTheGlobalThatHoldsATaskCancelsTheOldOne) {
    ui::TestApp test;
    auto& app = test.app();
    std::vector<int> fired;
    auto start = [&](int n) {
        // n is captured by value because the task outlives this call to start, while fired belongs
        // to the test and can be referenced.
        app.set_global(Toast{app.spawn([&fired, n](ui::App&) -> ui::Task<void> {
            co_await ui::Timer::after(30s);
            fired.push_back(n);
        })});
    };
    start(1);
    test.advance_clock(10s);
    start(2);
    // The clock is now at 35 s. The first toast was due at 30 s and would have fired had it not
    // been replaced at 10 s; the second was started at 10 s and is due at 40 s.
    test.advance_clock(25s);
    EXPECT_TRUE(fired.empty());
    test.advance_clock(5s);
    EXPECT_EQ(fired, std::vector<int>{2});
}

TEST(TaskTest, CapturesOfTheSpawnedLambdaLiveAsLongAsTheTask) {
    ui::TestApp test;
    std::string result;
    // A string of 1000 characters lives on the heap, so the comparison depends on the capture
    // still being alive when the task resumes.
    auto task = test.app().spawn([text = std::string(1000, 'x'), &result](ui::App&) -> ui::Task<void> {
        co_await ui::Timer::after(1s);
        result = text;  // the lambda object is long gone from the caller's stack
    });
    test.advance_clock(1s);
    EXPECT_EQ(result, std::string(1000, 'x'));
}

struct Count {
    int value = 0;
};

// Observers are told after the step and not within it. The two updates are merged into one notice
// that sees the final value, so "observed 1" does not appear; "resumed" is missing because the
// clock stands still.
TEST(TaskTest, EffectsOfATaskStepAreDeliveredWhenTheStepSuspends) {
    ui::TestApp test;
    auto& app = test.app();
    app.set_global(Count{});
    std::vector<std::string> log;
    auto observer = app.observe_global<Count>(
        [&](ui::App& a) { log.push_back("observed " + std::to_string(a.global<Count>().value)); });
    auto task = app.spawn([&](ui::App& a) -> ui::Task<void> {
        a.update_global<Count>([](Count& c) { c.value = 1; });
        a.update_global<Count>([](Count& c) { c.value = 2; });
        log.push_back("step end");
        co_await ui::Timer::after(1s);
        log.push_back("resumed");
    });
    test.run_until_parked();
    EXPECT_EQ(log, (std::vector<std::string>{"step end", "observed 2"}));
}

TEST(TaskTest, BrokenPromiseParksTheTaskWithoutStallingTheLoop) {
    ui::TestApp test;
    auto [promise, future] = ui::make_promise<int>("token refresh");
    bool resumed = false;
    auto task = test.app().spawn([&, future = std::move(future)](ui::App&) mutable -> ui::Task<void> {
        co_await std::move(future);
        resumed = true;
    });
    test.dispatcher().run_posted();
    // Overwriting the promise with an empty one drops the original unfulfilled, here on another
    // thread. The task can no longer be resumed, so the loop must park and leave it in the pending
    // list instead of waiting for a reply.
    std::thread([promise = std::move(promise)]() mutable { promise = ui::Promise<int>(); }).join();
    test.run_until_parked();
    EXPECT_FALSE(resumed);
    const auto pending = test.pending_tasks();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_NE(pending[0].find("token refresh whose promise was dropped"), std::string::npos) << pending[0];
}

TEST(TaskTest, AFutureThatMayStayPendingDoesNotHoldUpParking) {
    ui::TestApp test;
    test.set_park_timeout(200ms);  // waiting for it at all would end the test with a failure
    auto [promise, future] = ui::make_promise<std::string>("next stream chunk", ui::PendingPolicy::MayStayPending);
    std::string chunk;
    auto reader = test.app().spawn(
        [&, future = std::move(future)](ui::App&) mutable -> ui::Task<void> { chunk = co_await std::move(future); });
    // Returns while the future is still open, because its policy says it may stay pending. The
    // value is set later and the next run still delivers it.
    test.run_until_parked();
    EXPECT_TRUE(chunk.empty());
    std::thread([promise = std::move(promise)]() mutable { promise.set_value("data: x"); }).join();
    test.run_until_parked();
    EXPECT_EQ(chunk, "data: x");
}

TEST(TaskTest, PendingTasksNameTheirSpawnSiteAndWhatTheyAwait) {
    ui::TestApp test;
    auto& app = test.app();
    // The sender stays in scope for the whole test, so the receive below keeps waiting.
    auto [sender, receiver] = ui::channel<int>();
    auto timer_task = app.spawn([](ui::App&) -> ui::Task<void> { co_await ui::Timer::after(90s); });
    auto channel_task = app.spawn([&receiver](ui::App&) -> ui::Task<void> { co_await receiver.recv(); });
    auto nested = app.spawn(
        [](ui::App&) -> ui::Task<void> { co_await []() -> ui::Task<void> { co_await ui::Timer::after(1s); }(); });
    test.run_until_parked();
    const auto pending = test.pending_tasks();
    // Three spawns give four entries, because the coroutine awaited inside the nested task is
    // listed beside the task that awaits it.
    ASSERT_EQ(pending.size(), 4u);
    std::string all;
    for (const auto& line : pending) {
        EXPECT_NE(line.find("task_test.cpp:"), std::string::npos) << line;
        // The lines are joined so that the checks below do not depend on the order in which tasks
        // are listed.
        all += line + "\n";
    }
    EXPECT_NE(all.find("awaiting a timer of 90000 ms"), std::string::npos) << all;
    EXPECT_NE(all.find("awaiting channel receive"), std::string::npos) << all;
    EXPECT_NE(all.find("awaiting another task"), std::string::npos) << all;
    EXPECT_NE(all.find("task awaited by the task spawned at task_test.cpp:"), std::string::npos) << all;
}

using TaskDeathTest = ::testing::Test;

void park_on_a_reply_that_never_comes() {
    ui::TestApp test;
    test.set_park_timeout(50ms);
    // The pair keeps the promise alive, so the reply could still come and the loop has to wait for
    // it until the timeout. With a dropped promise it would park at once.
    auto pair = ui::make_promise<int>("sign-in reply");
    auto task = test.app().spawn(
        [future = std::move(pair.second)](ui::App&) mutable -> ui::Task<void> { co_await std::move(future); });
    test.run_until_parked();
}

TEST_F(TaskDeathTest, RunUntilParkedGivesUpNamingTheTaskThatWaits) {
    // In this style the child process runs the test binary afresh up to the death statement
    // instead of continuing from a bare fork, which matters for code that uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(park_on_a_reply_that_never_comes(),
                 "gave up after .*task spawned at task_test.cpp:[0-9]+: awaiting sign-in reply");
}

void spawn_from_a_native_thread() {
    ui::TestApp test;
    // The join makes the helper wait for the native thread, so the refusal happens while the
    // application still exists.
    std::thread([&] { auto task = test.app().spawn([](ui::App&) -> ui::Task<void> { co_return; }); }).join();
}

TEST_F(TaskDeathTest, SpawningOffTheUiThreadIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(spawn_from_a_native_thread(), "spawned from a thread other than the UI thread");
}

TEST_F(TaskDeathTest, AnExceptionEscapingATaskAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ui::TestApp test;
            auto task = test.app().spawn([](ui::App&) -> ui::Task<void> {
                // Suspending once makes the throw come from a resumed step rather than from the
                // first one.
                co_await ui::Timer::after(0s);
                throw std::logic_error("broken invariant");
            });
            test.run_until_parked();
        },
        "exception escaped the ui::Task spawned at task_test.cpp:[0-9]+: broken invariant");
}

}  // namespace

namespace {

struct Panel {
    int value = 0;
};

TEST(AppLifetimeTest, DestroyingTheAppCancelsTasksAndLeavesLateArrivalsHarmless) {
    bool frame_destroyed = false;
    bool resumed = false;
    // These handles are declared outside the inner scope so that they outlive the application, and
    // each is used or dropped after it has gone.
    ui::Promise<int> promise;
    ui::Sender<int> sender;
    std::optional<ui::Entity<Panel>> panel;
    ui::Subscription subscription;
    ui::Task<void> task;
    {
        ui::TestApp test;
        auto& app = test.app();
        auto pair = ui::make_promise<int>("reply");
        promise = std::move(pair.first);
        auto channel = ui::channel<int>();
        sender = std::move(channel.first);
        // Future and receiver are moved into the task, so cancelling it destroys both receiving
        // ends.
        task = app.spawn([&, future = std::move(pair.second),
                          receiver = std::move(channel.second)](ui::App&) mutable -> ui::Task<void> {
            FrameGuard guard{&frame_destroyed};
            co_await std::move(future);
            co_await receiver.recv();
            resumed = true;
        });
        panel = app.make_entity<Panel>(Panel{});
        subscription = app.observe(*panel, [](ui::Entity<Panel>, ui::App&) {});
        // Runs the first step only, up to the await on the reply. Running until parked would wait
        // for a reply that is not sent while the application lives.
        test.dispatcher().run_posted();
        EXPECT_FALSE(frame_destroyed);
    }
    EXPECT_TRUE(frame_destroyed) << "the application's end cancels the task even though a handle remains";
    // Everything below arrives after the application is gone and must do nothing.
    std::thread([&] {
        promise.set_value(1);
        // The receiver went with the cancelled task, so the send reports failure, whereas setting
        // the promise's value just has no effect.
        EXPECT_FALSE(sender.try_send(2));
    }).join();
    // Ending the subscription, the entity handle and the task handle must not reach back into the
    // destroyed application.
    subscription = ui::Subscription();
    panel.reset();
    task = ui::Task<void>();
    EXPECT_FALSE(resumed);
}

}  // namespace

/*
 * Runs an App on a real Qt event loop through QtDispatcher. The tests start work or request a
 * quit, enter QCoreApplication::exec(), and check that it returns 0 with the expected effects.
 * Each test gets its own QCoreApplication from the fixture, created before the App and destroyed
 * after it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "ui_framework/app.hpp"
#include "ui_framework/qt_run_loop.hpp"

namespace {

using namespace std::chrono_literals;

class QtRunLoopTest : public ::testing::Test {
protected:
    // QCoreApplication keeps references to argc and argv, so these members must be declared before
    // qt_ to be built first and destroyed last.
    int argc_ = 1;
    char name_[16] = "core_tests";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication qt_{argc_, argv_};
};

TEST_F(QtRunLoopTest, TasksTimersJobsAndCrossThreadPostsRunOnTheQtLoop) {
    std::vector<std::string> log;
    const auto ui_thread = std::this_thread::get_id();
    // Declared outside the block so it can be joined after the App is gone, whatever the task did.
    std::thread completer;
    {
        ui::App app(std::make_shared<ui::QtDispatcher>());
        auto quit_hook = app.on_quit([&](ui::App&) { log.push_back("quit hook"); });
        auto task = app.spawn([&](ui::App& a) -> ui::Task<void> {
            const ui::Instant before = a.now();
            co_await ui::Timer::after(20ms);
            log.push_back(a.now() - before >= ui::Duration(20ms) ? "timer on time" : "timer early");
            const int value = co_await a.background_executor().spawn([] { return 6 * 7; });
            log.push_back("job " + std::to_string(value));
            auto [promise, future] = ui::make_promise<std::thread::id>("cross-thread post");
            completer = std::thread([promise = std::move(promise)]() mutable {
                promise.set_value(std::this_thread::get_id());
            });
            // The promise is fulfilled on the completer thread, yet the coroutine must continue on
            // the UI thread; the next line checks both.
            const auto completed_on = co_await std::move(future);
            log.push_back(completed_on != ui_thread && std::this_thread::get_id() == ui_thread ? "resumed on ui thread"
                                                                                              : "wrong thread");
            a.quit();
        });
        EXPECT_EQ(QCoreApplication::exec(), 0);
    }
    // If the task never reached the thread, completer is empty and join would throw.
    if (completer.joinable()) completer.join();
    // The exact order matters: the quit hook comes last because the task calls quit as its final
    // step.
    EXPECT_EQ(log, (std::vector<std::string>{"timer on time", "job 42", "resumed on ui thread", "quit hook"}));
}

TEST_F(QtRunLoopTest, QuitBeforeTheLoopStartsStillEndsIt) {
    ui::App app(std::make_shared<ui::QtDispatcher>());
    // In Qt a quit requested before exec() has no effect by itself, so the request has to be
    // remembered until the loop runs.
    app.quit();
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST_F(QtRunLoopTest, TerminationSignalQuitsThroughTheApp) {
    bool quit_hook_ran = false;
    {
        ui::App app(std::make_shared<ui::QtDispatcher>());
        ui::quit_on_termination_signals(app);
        auto hook = app.on_quit([&](ui::App&) { quit_hook_ran = true; });
        // Posted rather than raised directly, so the signal arrives while the loop is running.
        // Without the handler installed above, SIGTERM would end the test process.
        app.foreground_executor().post([] { std::raise(SIGTERM); });
        EXPECT_EQ(QCoreApplication::exec(), 0);
    }
    EXPECT_TRUE(quit_hook_ran);
}

}  // namespace

/*
 * Exercises the globals of a ui::App, values kept one per type and looked up by that type, along
 * with deferred callbacks and quitting. The tests install, replace, update and remove globals
 * while observers count calls or record the values they read. Changes made within an update are
 * reported once, after the outermost update has ended, and changes made by an observer are
 * reported in a later round. An observer lasts as long as its Subscription unless it is detached.
 * The death tests check that misuse stops the process with a message naming the type.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "ui_framework/app.hpp"
#include "ui_framework/test_app.hpp"

namespace {

struct Counter {
    int value = 0;
};

struct Settings {
    std::string theme = "light";
};

// Records the destruction of the value it holds.
struct Tracked {
    std::vector<std::string>* log;
    std::string name;
    Tracked(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
    // Clearing the source's log pointer silences the moved-from object. A value is moved on its
    // way into the app, and without this the temporaries would log destructions of their own.
    Tracked(Tracked&& other) noexcept : log(other.log), name(std::move(other.name)) { other.log = nullptr; }
    Tracked& operator=(Tracked&&) = delete;
    ~Tracked() {
        if (log) log->push_back("destroyed " + name);
    }
};

TEST(GlobalsTest, SetGetReplaceAndRemove) {
    std::vector<std::string> log;  // outlives the app, whose globals write to it when destroyed
    ui::TestApp test;
    auto& app = test.app();
    EXPECT_FALSE(app.has_global<Counter>());
    // try_global and remove_global report a missing value with a null pointer and an empty
    // optional. global<T>() is not tried here because it ends the process when the type is absent.
    EXPECT_EQ(app.try_global<Counter>(), nullptr);
    EXPECT_FALSE(app.remove_global<Counter>().has_value());

    app.set_global(Counter{3});
    ASSERT_TRUE(app.has_global<Counter>());
    EXPECT_EQ(app.global<Counter>().value, 3);
    const ui::App& const_app = app;
    EXPECT_EQ(const_app.try_global<Counter>()->value, 3);

    app.set_global(Tracked(&log, "first"));
    // Installing a second value of the same type destroys the first at once. "second" is still
    // alive when the log is checked, so one entry is expected.
    app.set_global(Tracked(&log, "second"));
    EXPECT_EQ(log, std::vector<std::string>{"destroyed first"});
    EXPECT_EQ(app.global<Tracked>().name, "second");

    // Removal hands the value to the caller, so it can still be read after the app has forgotten
    // it.
    auto removed = app.remove_global<Counter>();
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->value, 3);
    EXPECT_FALSE(app.has_global<Counter>());
}

// A global that can be neither copied nor moved (it owns a lock).
struct Pinned {
    explicit Pinned(int value) : value(value) {}
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;
    std::mutex lock;
    int value;
};

TEST(GlobalsTest, EmplaceBuildsImmovableGlobalsInPlace) {
    ui::TestApp test;
    auto& app = test.app();
    int notified = 0;
    auto observer = app.observe_global<Pinned>([&](ui::App&) { ++notified; });
    // The constructor arguments go straight to emplace_global, since a type without copy or move
    // cannot be passed in as a finished value. The address check shows that the returned reference
    // is the stored object itself.
    Pinned& first = app.emplace_global<Pinned>(1);
    EXPECT_EQ(&first, &app.global<Pinned>());
    // This replaces the object `first` refers to, so the new value is read through the app. The
    // two installations each notify the observer, giving 2.
    app.emplace_global<Pinned>(2);
    EXPECT_EQ(app.global<Pinned>().value, 2);
    EXPECT_EQ(notified, 2);
}

TEST(GlobalsTest, UpdateReturnsTheResultAndDefaultInstallsFirst) {
    ui::TestApp test;
    auto& app = test.app();
    app.set_global(Counter{1});
    // The callback raises the stored 1 to 2 and returns 2 * 2, so the caller gets 4 while the
    // global stays at 2.
    const int doubled = app.update_global<Counter>([](Counter& c, ui::App&) {
        c.value += 1;
        return c.value * 2;
    });
    EXPECT_EQ(doubled, 4);
    EXPECT_EQ(app.global<Counter>().value, 2);

    // No Settings exist yet, so a default one with theme "light" is installed before the callback
    // appends "-dark". The next call finds that value in place and uses the callback form without
    // an App.
    app.update_default_global<Settings>([](Settings& s, ui::App&) { s.theme += "-dark"; });
    EXPECT_EQ(app.global<Settings>().theme, "light-dark");
    app.update_default_global<Settings>([](Settings& s) { s.theme = "dark"; });
    EXPECT_EQ(app.global<Settings>().theme, "dark");
}

TEST(GlobalsTest, ObserversRunOnceWhenTheOutermostUpdateEnds) {
    ui::TestApp test;
    auto& app = test.app();
    app.set_global(Counter{0});
    std::vector<int> seen;
    auto subscription = app.observe_global<Counter>([&](ui::App& a) {
        // The observer also runs after the global is removed, when global<Counter>() would end the
        // process. The null check turns that case into -1, the last entry expected below.
        const auto* counter = a.try_global<Counter>();
        seen.push_back(counter ? counter->value : -1);
    });

    // The counter goes through 1, 2 and 3 inside one outer update. The observer runs once
    // afterwards and reads the current value, so it sees just 3.
    app.update([&](ui::App& a) {
        a.update_global<Counter>([](Counter& c, ui::App&) { c.value = 1; });
        a.update_global<Counter>([](Counter& c, ui::App& inner) {
            c.value = 2;
            // Nested deeper: still nothing delivered while the caller's code runs.
            inner.set_global(Settings{"x"});
        });
        EXPECT_TRUE(seen.empty()) << "observer ran in the middle of the caller's update";
        a.update_global<Counter>([](Counter& c, ui::App&) { c.value = 3; });
        EXPECT_TRUE(seen.empty());
    });
    EXPECT_EQ(seen, std::vector<int>{3});

    // A lone update outside of any update is its own outermost update.
    app.update_global<Counter>([](Counter& c, ui::App&) { c.value = 4; });
    EXPECT_EQ(seen, (std::vector<int>{3, 4}));

    app.set_global(Counter{5});
    EXPECT_EQ(seen, (std::vector<int>{3, 4, 5}));
    app.remove_global<Counter>();
    EXPECT_EQ(seen, (std::vector<int>{3, 4, 5, -1}));
}

TEST(GlobalsTest, ObserverChangesDuringDeliveryAreDeliveredAfterwards) {
    ui::TestApp test;
    auto& app = test.app();
    app.set_global(Counter{0});
    std::vector<std::string> calls;
    auto on_counter = app.observe_global<Counter>([&](ui::App& a) {
        calls.push_back("counter " + std::to_string(a.global<Counter>().value));
        if (a.global<Counter>().value < 2) {
            // The change made here does not call the observer again from within itself. It is
            // queued, so "counter observer returned" is logged before "counter 2", and at 2 the
            // condition is false and the chain ends.
            a.update_global<Counter>([&](Counter& c, ui::App&) { ++c.value; });
            calls.push_back("counter observer returned");
        }
    });
    app.update_global<Counter>([](Counter& c, ui::App&) { c.value = 1; });
    EXPECT_EQ(calls, (std::vector<std::string>{"counter 1", "counter observer returned", "counter 2"}));
}

TEST(GlobalsTest, DroppedSubscriptionStopsAndDetachedKeepsNotifying) {
    ui::TestApp test;
    auto& app = test.app();
    app.set_global(Counter{0});
    int dropped_calls = 0;
    int detached_calls = 0;
    {
        // This subscription ends with the block, so it hears the first increment and misses the
        // second. The detached one has no owner and hears both, hence the counts 1 and 2.
        auto dropped = app.observe_global<Counter>([&](ui::App&) { ++dropped_calls; });
        app.observe_global<Counter>([&](ui::App&) { ++detached_calls; }).detach();
        app.update_global<Counter>([](Counter& c) { ++c.value; });
    }
    app.update_global<Counter>([](Counter& c) { ++c.value; });
    EXPECT_EQ(dropped_calls, 1);
    EXPECT_EQ(detached_calls, 2);

    // Dropping the subscription inside the update that changes the global also stops it.
    int late_calls = 0;
    auto late = app.observe_global<Counter>([&](ui::App&) { ++late_calls; });
    // The notification is already pending when the subscription is dropped. A count of 0 shows
    // that being subscribed at the time of the change is not enough; the subscription must still
    // exist at delivery.
    app.update([&](ui::App& a) {
        a.update_global<Counter>([](Counter& c) { ++c.value; });
        late = ui::Subscription();
    });
    EXPECT_EQ(late_calls, 0);
}

TEST(GlobalsTest, AnObserverCanDropAnotherDuringDelivery) {
    ui::TestApp test;
    auto& app = test.app();
    app.set_global(Counter{0});
    int second_calls = 0;
    ui::Subscription second;
    // `first` is registered before `second` and so runs first, clearing `second` while the same
    // change is being delivered. `second` is declared ahead of both because this callback captures
    // it by reference.
    auto first = app.observe_global<Counter>([&](ui::App&) { second = ui::Subscription(); });
    second = app.observe_global<Counter>([&](ui::App&) { ++second_calls; });
    app.update_global<Counter>([](Counter& c) { ++c.value; });
    EXPECT_EQ(second_calls, 0);
}

TEST(GlobalsTest, DeferRunsAfterTheCurrentUpdate) {
    ui::TestApp test;
    auto& app = test.app();
    std::vector<std::string> order;
    // A deferred callback waits for the update to end, and one deferred from within it waits for
    // that callback to finish in turn. "deferred end" therefore comes before "deferred from
    // deferred".
    app.update([&](ui::App& a) {
        a.defer([&](ui::App& inner) {
            order.push_back("deferred");
            inner.defer([&](ui::App&) { order.push_back("deferred from deferred"); });
            order.push_back("deferred end");
        });
        order.push_back("update end");
    });
    EXPECT_EQ(order, (std::vector<std::string>{"update end", "deferred", "deferred end", "deferred from deferred"}));

    order.clear();
    // With no update running there is nothing to wait for, so the callback has run by the next
    // line.
    app.defer([&](ui::App&) { order.push_back("outside"); });
    EXPECT_EQ(order, std::vector<std::string>{"outside"});
}

TEST(AppTest, QuitRunsItsCallbacksOnceAndStopsTheLoop) {
    ui::TestApp test;
    auto& app = test.app();
    int calls = 0;
    // The subscription is kept in a variable so that the hook is still registered when quit is
    // called. The second quit must not run it again.
    auto hook = app.on_quit([&](ui::App&) { ++calls; });
    EXPECT_FALSE(test.quit_requested());
    app.quit();
    app.quit();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(test.quit_requested());
}

using GlobalsDeathTest = ::testing::Test;

TEST_F(GlobalsDeathTest, MisuseIsRefusedLoudlyWithTheTypeName) {
    // Each statement below builds its own TestApp inside the child process, so the misuse cannot
    // affect this process or the next check.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ui::TestApp test;
            test.app().global<Counter>();
        },
        "no global of type .*Counter is installed");
    EXPECT_DEATH(
        {
            ui::TestApp test;
            test.app().update_global<Counter>([](Counter&) {});
        },
        "update_global<.*Counter>: no such global");
    // The inner update goes through the App passed to the callback, so it runs while the outer one
    // still holds a reference to the counter.
    EXPECT_DEATH(
        {
            ui::TestApp test;
            test.app().set_global(Counter{});
            test.app().update_global<Counter>(
                [](Counter&, ui::App& app) { app.update_global<Counter>([](Counter&) {}); });
        },
        "update_global<.*Counter> while that global is already being updated");
    // Removing the global here would destroy the Counter that the running callback holds by
    // reference.
    EXPECT_DEATH(
        {
            ui::TestApp test;
            test.app().set_global(Counter{});
            test.app().update_global<Counter>([](Counter&, ui::App& app) { app.remove_global<Counter>(); });
        },
        "remove_global<.*Counter> while that global is being updated");
}

}  // namespace

/*
 * Exercises entities owned by a ui::App: how they are created, read and updated, when their
 * observers, subscribers and release callbacks run, and what ends them. The tests keep handles to
 * an Item, trigger changes mostly through Item::rename and compare a log of callbacks with the
 * exact order expected. Mirror is the listening side, an entity that watches an Item from its own
 * context. Effects raised inside an update wait until the outermost update ends, so the logs are
 * checked after that point. The death tests run misuse in a child process and match the message it
 * dies with.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui_framework/app.hpp"
#include "ui_framework/test_app.hpp"

namespace {

using namespace std::chrono_literals;

struct Renamed {
    std::string name;
};

// The EventEmitter<Renamed> base names the event type that rename() emits and that the tests
// subscribe to.
struct Item : ui::EventEmitter<Renamed> {
    std::string name;
    int revisions = 0;
    explicit Item(std::string name) : name(std::move(name)) {}

    // The event carries its own copy of the name, so a later rename in the same update does not
    // alter events already queued. A notification carries no data, and its observers read whatever
    // the item holds when they run. emit comes before notify, and the logs below depend on that
    // order.
    void rename(std::string new_name, ui::Context<Item>& cx) {
        name = std::move(new_name);
        ++revisions;
        cx.emit(Renamed{name});
        cx.notify();
    }
};

// Keeps a copy of the item's name, following notifications and events through its Context.
struct Mirror {
    std::string last_notified;
    std::vector<std::string> events;
    ui::Subscription observation;
    ui::Subscription subscription;
};

TEST(EntityTest, CreateReadUpdateAndIds) {
    ui::TestApp test;
    auto& app = test.app();
    auto first = app.make_entity<Item>(Item("a"));
    // The builder form runs before the Item exists, yet its context already knows the entity's id.
    // That is why the id is checked inside the callback.
    auto second = app.new_entity<Item>([](ui::Context<Item>& cx) {
        EXPECT_NE(cx.entity_id(), 0u);
        return Item("b");
    });
    EXPECT_NE(first.entity_id(), second.entity_id());
    EXPECT_EQ(first.read(app).name, "a");

    // update hands back what the callback returns. One rename has run by then, so the result is 1.
    const int revisions = first.update(app, [](Item& item, ui::Context<Item>& cx) {
        item.rename("a2", cx);
        cx.set_global(std::string("set from an entity update"));  // the context gives App access
        // Addresses are compared because the conversion must yield the very App the context
        // belongs to, not another object that merely looks equal.
        ui::App& as_app = cx;
        EXPECT_EQ(&as_app, &cx.app());
        return item.revisions;
    });
    EXPECT_EQ(revisions, 1);
    EXPECT_EQ(first.read().name, "a2");
    EXPECT_EQ(app.global<std::string>(), "set from an entity update");
    first.update([](Item& item) { item.name = "a3"; });  // the handle finds its App
    EXPECT_EQ(first.read().name, "a3");

    auto copy = first;
    EXPECT_EQ(copy, first);
    EXPECT_EQ(copy.entity_id(), first.entity_id());
}

TEST(EntityTest, ReleasedWhenTheLastHandleGoesAndWeakUpdatesFailQuietly) {
    ui::TestApp test;
    auto& app = test.app();
    std::vector<std::string> log;
    std::optional<ui::Entity<Item>> strong = app.make_entity<Item>(Item("x"));
    auto weak = strong->downgrade();
    // The release callback still receives the item, so it can report its last state. "released y"
    // shows both that the item outlived strong.reset() and that the weak update reached it.
    auto release = app.observe_release(*strong, [&](Item& item, ui::App&) { log.push_back("released " + item.name); });
    auto copy = *strong;
    strong.reset();
    EXPECT_TRUE(weak.is_alive()) << "a copy still holds it";
    EXPECT_TRUE(weak.update(app, [](Item& item) { item.name = "y"; }));
    // Assigning an empty handle drops the last strong reference. No update is running, so the
    // release callback has already written to the log when the next line reads it.
    copy = ui::Entity<Item>();
    EXPECT_EQ(log, std::vector<std::string>{"released y"});
    EXPECT_FALSE(weak.upgrade().has_value());
    bool ran = false;
    EXPECT_FALSE(weak.update(app, [&](Item&) { ran = true; }));
    // A weak update whose callback returns a value yields an optional, while one with a void
    // callback yields a bool. For a released entity the two forms skip the callback, so `ran` must
    // stay false through both calls.
    const std::optional<int> value = weak.update(app, [&](Item&, ui::Context<Item>&) {
        ran = true;
        return 1;
    });
    EXPECT_FALSE(value.has_value());
    EXPECT_FALSE(ran);
}

TEST(EntityTest, DroppingTheLastHandleDuringAnUpdateReleasesAfterIt) {
    ui::TestApp test;
    auto& app = test.app();
    std::vector<std::string> log;
    std::optional<ui::Entity<Item>> item = app.make_entity<Item>(Item("x"));
    auto released = app.observe_release(*item, [&](Item&, ui::App&) { log.push_back("released"); });
    // The callback resets the optional that holds the only strong handle while it is still working
    // on the item. The weak handle reports the entity as gone at once, but `value` has to stay
    // readable until the callback returns. The release is therefore logged second.
    item->update(app, [&](Item& value, ui::Context<Item>& cx) {
        auto keep_going = cx.weak_entity();
        item.reset();
        log.push_back("still inside with " + value.name);
        EXPECT_FALSE(keep_going.is_alive());
    });
    EXPECT_EQ(log, (std::vector<std::string>{"still inside with x", "released"}));
}

TEST(EntityTest, ObserversAndSubscribersRunOnceAfterTheOutermostUpdate) {
    ui::TestApp test;
    auto& app = test.app();
    auto item = app.make_entity<Item>(Item("a"));
    std::vector<std::string> log;
    auto observed =
        app.observe(item, [&](ui::Entity<Item> e, ui::App& a) { log.push_back("notified " + e.read(a).name); });
    auto events = app.subscribe<Renamed>(
        item, [&](ui::Entity<Item>, const Renamed& event, ui::App&) { log.push_back("renamed to " + event.name); });
    // The outer update holds back delivery across both renames. They queue event b, a notification
    // and event c; the second notify merges into the pending one and keeps its earlier place. The
    // observer reads the item when it runs, so it logs "notified c" before the subscriber hears of
    // c.
    app.update([&](ui::App& a) {
        item.update(a, [](Item& i, ui::Context<Item>& cx) { i.rename("b", cx); });
        item.update(a, [](Item& i, ui::Context<Item>& cx) { i.rename("c", cx); });
        log.push_back("update end");
    });
    // Notifications coalesce; every event is delivered, in order.
    EXPECT_EQ(log, (std::vector<std::string>{"update end", "renamed to b", "notified c", "renamed to c"}));

    log.clear();
    // Replacing a Subscription with an empty one ends it, so the rename to d reaches only the
    // observer.
    events = ui::Subscription();
    item.update(app, [](Item& i, ui::Context<Item>& cx) { i.rename("d", cx); });
    EXPECT_EQ(log, std::vector<std::string>{"notified d"});
}

TEST(EntityTest, ContextSubscriptionsReachTheObserverAndMayUpdateTheEmitter) {
    ui::TestApp test;
    auto& app = test.app();
    auto item = app.make_entity<Item>(Item("a"));
    // The mirror stores both subscriptions as members, which ties them to its own life. The
    // callbacks take the mirror as an argument instead of capturing a handle, since a captured
    // strong handle would keep the mirror alive through its own members.
    auto mirror = app.make_entity<Mirror>([&](ui::Context<Mirror>& cx) {
        Mirror m;
        m.observation = cx.observe(item, [](Mirror& self, ui::Entity<Item> source, ui::Context<Mirror>& inner) {
            self.last_notified = source.read(inner).name;
        });
        m.subscription = cx.subscribe<Renamed>(
            item, [](Mirror& self, ui::Entity<Item> source, const Renamed& event, ui::Context<Mirror>& inner) {
                // Renaming to "b!" from here queues a second event, so this callback runs again
                // with that name. The test for "b" ends the chain there, leaving the events b and
                // b!.
                self.events.push_back(event.name);
                // Delivered after the emitter's update ended, so updating the emitter here is fine.
                if (event.name == "b") source.update(inner, [](Item& i, ui::Context<Item>& c) { i.rename("b!", c); });
            });
        return m;
    });
    item.update(app, [](Item& i, ui::Context<Item>& cx) { i.rename("b", cx); });
    EXPECT_EQ(mirror.read().events, (std::vector<std::string>{"b", "b!"}));
    EXPECT_EQ(mirror.read().last_notified, "b!");

    // Releasing the observer ends its subscriptions with it.
    auto weak_mirror = mirror.downgrade();
    // This was the only strong handle, so being registered with the item does not keep the mirror
    // alive. The rename that follows must work with its listener gone.
    mirror = ui::Entity<Mirror>();
    EXPECT_FALSE(weak_mirror.is_alive());
    item.update(app, [](Item& i, ui::Context<Item>& cx) { i.rename("c", cx); });
    EXPECT_EQ(item.read().name, "c");
}

TEST(EntityTest, EventsOfAnEntityDroppedInTheSameUpdateAreStillDelivered) {
    ui::TestApp test;
    auto& app = test.app();
    std::optional<ui::Entity<Item>> item = app.make_entity<Item>(Item("a"));
    std::vector<std::string> log;
    auto events = app.subscribe<Renamed>(*item, [&](ui::Entity<Item> source, const Renamed& event, ui::App& a) {
        log.push_back(event.name + " from " + source.read(a).name);
    });
    auto released = app.observe_release(*item, [&](Item&, ui::App&) { log.push_back("released"); });
    // Both steps share one update, so the event is still pending when the test gives up its last
    // handle. The subscriber reads the item through `source`, which means the release has to wait
    // until the event is delivered.
    app.update([&](ui::App& a) {
        item->update(a, [](Item& i, ui::Context<Item>& cx) { i.rename("gone", cx); });
        item.reset();
    });
    EXPECT_EQ(log, (std::vector<std::string>{"gone from gone", "released"}));
}

TEST(EntityTest, OnReleaseReservationsAndDowncast) {
    ui::TestApp test;
    auto& app = test.app();
    std::vector<std::string> log;
    // A reservation gives out the id before there is an item. insert_entity consumes it, hence the
    // move, so the id is saved first for the comparison.
    auto reservation = app.reserve_entity<Item>();
    const ui::EntityId reserved_id = reservation.entity_id();
    auto item = app.insert_entity(std::move(reservation), [&](ui::Context<Item>& cx) {
        // Without detach the returned subscription would be destroyed at the end of this statement
        // and the callback would not run at release.
        cx.on_release([&](Item& i, ui::App&) { log.push_back("on_release " + i.name); }).detach();
        return Item("reserved");
    });
    EXPECT_EQ(item.entity_id(), reserved_id);

    // The type-erased handle counts as a strong reference. With `back` and `item` cleared the log
    // is still empty, and the release comes when `any` is replaced.
    ui::AnyEntity any = item.into_any();
    EXPECT_TRUE(any.is<Item>());
    EXPECT_FALSE(any.downcast<Mirror>().has_value());
    auto back = any.downcast<Item>();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->read().name, "reserved");

    back.reset();
    item = ui::Entity<Item>();
    EXPECT_TRUE(log.empty()) << "the type-erased handle still holds it";
    any = ui::AnyEntity();
    EXPECT_EQ(log, std::vector<std::string>{"on_release reserved"});
}

TEST(EntityTest, ContextSpawnGetsAWeakHandle) {
    ui::TestApp test;
    auto& app = test.app();
    auto item = app.make_entity<Item>(Item("a"));
    std::vector<std::string> log;
    // Returns the task so that the caller can hold it while the clock advances, because a dropped
    // task is not resumed.
    auto spawn_rename = [&](ui::Entity<Item>& target) {
        return target.update(app, [&](Item&, ui::Context<Item>& cx) {
            // The task gets a weak handle, so waiting on the timer does not prolong the item's
            // life. In the second round the item is cleared before the second has passed, update
            // returns false and "entity gone" is logged.
            return cx.spawn([&log](ui::WeakEntity<Item> self, ui::App& a) -> ui::Task<void> {
                co_await ui::Timer::after(1s);
                const bool updated = self.update(a, [](Item& i, ui::Context<Item>& cx) { i.rename("later", cx); });
                log.push_back(updated ? "updated" : "entity gone");
            });
        });
    };
    auto first = spawn_rename(item);
    test.advance_clock(1s);
    EXPECT_EQ(item.read().name, "later");

    auto second = spawn_rename(item);
    item = ui::Entity<Item>();
    test.advance_clock(1s);
    EXPECT_EQ(log, (std::vector<std::string>{"updated", "entity gone"}));
}

struct Theme {
    std::string name;
};

TEST(EntityTest, ContextGlobalObserversFollowTheEntitysLife) {
    ui::TestApp test;
    auto& app = test.app();
    app.set_global(Theme{"light"});
    std::vector<std::string> seen;
    // The observer is detached, yet it was registered through the mirror's context and so ends
    // with the mirror. "light" was set before it was registered and "sepia" after the release,
    // which leaves "dark" as the one value seen.
    std::optional<ui::Entity<Mirror>> view = app.make_entity<Mirror>([&](ui::Context<Mirror>& cx) {
        cx.observe_global<Theme>([&seen](Mirror& self, ui::Context<Mirror>& inner) {
              self.last_notified = inner.global<Theme>().name;
              seen.push_back(self.last_notified);
          }).detach();
        return Mirror{};
    });
    app.set_global(Theme{"dark"});
    EXPECT_EQ(view->read().last_notified, "dark");
    view.reset();
    app.set_global(Theme{"sepia"});
    EXPECT_EQ(seen, std::vector<std::string>{"dark"});
}

TEST(EntityTest, NotificationsAreReportedToTheWindowLayerHook) {
    ui::TestApp test;
    auto& app = test.app();
    auto item = app.make_entity<Item>(Item("a"));
    std::vector<ui::EntityId> notified;
    // This hook is not tied to one entity and receives the id of whichever was notified. Two
    // notify calls within one update reach it as a single report.
    auto hook = app.observe_notifications([&](ui::EntityId id, ui::App&) { notified.push_back(id); });
    item.update(app, [](Item&, ui::Context<Item>& cx) {
        cx.notify();
        cx.notify();
    });
    EXPECT_EQ(notified, std::vector<ui::EntityId>{item.entity_id()});
    app.notify(item.entity_id());  // outside of any update: delivered at once
    EXPECT_EQ(notified, (std::vector<ui::EntityId>{item.entity_id(), item.entity_id()}));
}

// Passing cx as the App places the second update inside the first, on the same item.
void nested_update_of_the_same_entity() {
    ui::TestApp test;
    auto item = test.app().make_entity<Item>(Item("a"));
    item.update(test.app(), [&](Item&, ui::Context<Item>& cx) { item.update(cx, [](Item&) {}); });
}

// cx.entity() already returns a handle here although the Item has not been returned yet. The
// process must die at the update, before the return is reached.
void update_during_construction() {
    ui::TestApp test;
    test.app().make_entity<Item>([](ui::Context<Item>& cx) {
        cx.entity().update(cx, [](Item&) {});
        return Item("never");
    });
}

// The callback holds a mutable reference to the item, and a read through the handle would give a
// second view of it in the middle of a change.
void read_during_update() {
    ui::TestApp test;
    auto item = test.app().make_entity<Item>(Item("a"));
    item.update(test.app(), [&](Item&) { (void)item.read(); });
}

// Entity handles belong to the App that made them, so passing a different App has to fail even
// though the handle itself is alive.
void update_through_another_app() {
    ui::TestApp owner;
    ui::TestApp other;
    auto item = owner.app().make_entity<Item>(Item("a"));
    item.update(other.app(), [](Item&) {});
}

using EntityDeathTest = ::testing::Test;

TEST_F(EntityDeathTest, ReentrantUpdatesAreRefusedLoudly) {
    // The threadsafe style runs the test binary afresh for each death assertion instead of
    // continuing from a plain fork. The patterns use ".*Item" because the printed type name may
    // carry its namespace, and "#1" is the first entity of a new app.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(nested_update_of_the_same_entity(),
                 "re-entrant update of entity #1 of type .*Item: it is already being updated");
    EXPECT_DEATH(update_during_construction(), "update of entity #1 of type .*Item while it is being built");
    EXPECT_DEATH(read_during_update(), "read of entity #1 of type .*Item while it is being updated");
    EXPECT_DEATH(update_through_another_app(), "through an App that does not own it");
}

}  // namespace

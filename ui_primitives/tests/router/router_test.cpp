// The typed router: navigation sequences over the two stacks, route equality with payloads, views created once per
// navigation, the cross-fade on the manual clock (its opacity, its end, its restart on a new epoch), and the three
// programming errors.

#include "ui_primitives/router/router.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace test_routes {

// A route type like the authentication shell's: plain routes and one that carries an account id.
struct Route {
    enum class Kind { A, B, C, D, Unlock } kind = Kind::A;
    // Stays zero for kinds other than Unlock, so those routes compare by kind alone.
    std::array<std::uint8_t, 16> account{};
    // Compares the account as well as the kind, which makes unlock routes for two accounts
    // different routes.
    friend bool operator==(const Route&, const Route&) = default;
};

// A second route type, used to show that instance ids are counted across different Router
// instantiations.
enum class Plain { One, Two };

}  // namespace test_routes

template <>
struct ui_primitives::router::RouteTraits<test_routes::Route> {
    // The router's error messages quote this string, and the death tests below match it literally.
    static constexpr std::string_view full_name = "test_routes::Route";
};
template <>
struct ui_primitives::router::RouteTraits<test_routes::Plain> {
    static constexpr std::string_view full_name = "test_routes::Plain";
};

namespace ui_primitives::router {
namespace {

using test_routes::Route;
using Kind = Route::Kind;
using namespace std::chrono_literals;

Route route(Kind kind) { return Route{kind, {}}; }
// Sets just the first account byte, the one that name() prints, so unlock(1) and unlock(2) differ
// both in equality and in their printed form.
Route unlock(std::uint8_t first) {
    Route r{Kind::Unlock, {}};
    r.account[0] = first;
    return r;
}
// Gives a route a short name so that a whole stack can be compared as one string; unlock(2)
// becomes "U2".
std::string name(const Route& r) {
    switch (r.kind) {
        case Kind::A:
            return "A";
        case Kind::B:
            return "B";
        case Kind::C:
            return "C";
        case Kind::D:
            return "D";
        case Kind::Unlock:
            return "U" + std::to_string(r.account[0]);
    }
    return "?";
}
// Joins the names in vector order: a back stack holding A and then unlock(1) reads "AU1", and an
// empty stack gives "".
std::string names(const std::vector<Route>& routes) {
    std::string out;
    for (const Route& r : routes) out += name(r);
    return out;
}

TEST(RouterTest, NavigationSequencesMoveTheStacks) {
    struct Step {
        NavigationKind kind;
        // Ignored for Back and Forward, which take their target from the stacks; those steps pass
        // an arbitrary route.
        Route to;
        bool changes;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* current;
        const char* back;
        const char* forward;  // the last letter is the next route forward
    };
    using N = NavigationKind;
    const Route a = route(Kind::A), b = route(Kind::B), c = route(Kind::C), d = route(Kind::D);
    // Each sequence starts at A. In "A, B, C, back, back" the pushes leave A and B on the back
    // stack; the first back makes B current and puts C on the forward stack, the second makes A
    // current and adds B, giving "CB". In "back onto an equal route" the replace leaves A current
    // with A also on the back stack, so going back must report a change although the current route
    // looks the same.
    const std::vector<Case> cases = {
        {"push the current route", {{N::Push, a, false}}, "A", "", ""},
        {"replace with the current route", {{N::Replace, a, false}}, "A", "", ""},
        {"back and forward with empty stacks", {{N::Back, d, false}, {N::Forward, d, false}}, "A", "", ""},
        {"A, B, C, back, back",
         {{N::Push, b, true}, {N::Push, c, true}, {N::Back, d, true}, {N::Back, d, true}},
         "A",
         "",
         "CB"},
        {"then forward",
         {{N::Push, b, true}, {N::Push, c, true}, {N::Back, a, true}, {N::Back, a, true}, {N::Forward, a, true}},
         "B",
         "A",
         "C"},
        {"a push empties the forward stack",
         {{N::Push, b, true}, {N::Push, c, true}, {N::Back, a, true}, {N::Push, d, true}},
         "D",
         "AB",
         ""},
        {"a replace empties it and keeps the back stack",
         {{N::Push, b, true}, {N::Push, c, true}, {N::Back, a, true}, {N::Replace, d, true}},
         "D",
         "A",
         ""},
        {"back onto an equal route still counts",
         {{N::Push, b, true}, {N::Replace, a, true}, {N::Back, d, true}},
         "A",
         "",
         "A"},
        {"unlock routes with different accounts differ",
         {{N::Push, unlock(1), true}, {N::Push, unlock(2), true}},
         "U2",
         "AU1",
         ""},
        {"unlock routes with the same account are equal",
         {{N::Push, unlock(1), true}, {N::Push, unlock(1), false}, {N::Replace, unlock(1), false}},
         "U1",
         "A",
         ""},
    };
    for (const Case& c : cases) {
        // A new router per case, so no stack carries over from the case before.
        Router<Route> router(a);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            EXPECT_EQ(router.navigate(s.to, s.kind, RouteTransition::none()), s.changes) << c.name << ", step " << i;
        }
        EXPECT_EQ(name(router.current_route()), c.current) << c.name;
        EXPECT_EQ(names(router.back_stack()), c.back) << c.name;
        EXPECT_EQ(names(router.forward_stack()), c.forward) << c.name;
        // The epoch counts navigations that carry a transition duration, so it must stay at its
        // initial 0 here.
        EXPECT_EQ(router.epoch(), 0u) << c.name << ": no navigation asked for a transition";
    }
}

TEST(RouterTest, RoutersTakeConsecutiveInstanceIdsFromOne) {
    // In a process of its own, so that no router was made before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child has to end by itself for EXPECT_EXIT, so the result of the id comparison travels
    // out as the exit code. The two routers have different route types, which shows that they
    // share one counter.
    EXPECT_EXIT(
        {
            Router<Route> first(route(Kind::A));
            Router<test_routes::Plain> second(test_routes::Plain::One);
            std::exit(first.instance_id() == 1 && second.instance_id() == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Back in the parent process other tests may have made routers already, so only the distance
    // between two ids can be checked.
    Router<Route> one(route(Kind::A));
    Router<Route> two(route(Kind::A));
    EXPECT_EQ(two.instance_id(), one.instance_id() + 1);
}

// A view that fills its box with one colour and counts how often it was made.
struct Swatch {
    // Also the key by which painted() finds the view's quad in the scene. The counting is done by
    // the factories in the fixture, not here.
    ui::Hsla color;
    ui::AnyElement render(ui::Window&, ui::Context<Swatch>&) { return ui::div().size_full().bg(color); }
};

// Paints the same blue as route C's view and does not show the account, so a test that needs the
// account has to read unlocked_for_.
struct Unlocked {
    std::array<std::uint8_t, 16> account;
    ui::AnyElement render(ui::Window&, ui::Context<Unlocked>&) { return ui::div().size_full().bg(ui::rgb(0x0000ff)); }
};

// Distinct colours let painted() tell the views of A, B and C apart.
const ui::Hsla kRed = ui::rgb(0xff0000);
const ui::Hsla kGreen = ui::rgb(0x00ff00);
const ui::Hsla kBlue = ui::rgb(0x0000ff);

class RouterWindowTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    // Registers views for A, B, C and the unlock routes, but none for D. Drawing while D is
    // current would therefore stop with the "no view registered" error, so the window tests use D
    // solely as the ignored target of a Back.
    void SetUp() override {
        router_ = app().make_entity<Router<Route>>(Router<Route>(route(Kind::A)));
        // go() looks the router up through the app, so it must be installed before any navigation.
        install_global_router(router_, app());
        router_.update(app(), [&](Router<Route>& r) {
            r.register_view<Swatch>(route(Kind::A), [this](ui::Context<Swatch>&) {
                ++made_["A"];
                return Swatch{kRed};
            });
            r.register_view<Swatch>(route(Kind::B), [this](ui::Context<Swatch>&) {
                ++made_["B"];
                return Swatch{kGreen};
            });
            r.register_view<Swatch>(route(Kind::C), [this](ui::Context<Swatch>&) {
                ++made_["C"];
                return Swatch{kBlue};
            });
            // The first function both recognises an unlock route and yields its payload: a pointer
            // to the account, or null for other kinds. The second receives the account by value
            // and builds the view from it.
            r.register_variant<Unlocked, std::array<std::uint8_t, 16>>(
                [](const Route& r) { return r.kind == Kind::Unlock ? &r.account : nullptr; },
                [this](std::array<std::uint8_t, 16> account, ui::Context<Unlocked>&) {
                    unlocked_for_.push_back(account[0]);
                    return Unlocked{account};
                });
        });
    }
    // Kept out of SetUp so that a test can navigate before the first render.
    void open_router() {
        open([this](ui::Window&, ui::App&) { return ui::AnyElement(ui::div().size_full().child(ui::view(router_))); },
             {200, 100});
    }
    // Navigates through the globally installed router, as application code would. It does not
    // draw, so a test can inspect the router between the navigation and the next frame.
    void go(Route to, RouteTransition transition, NavigationKind kind = NavigationKind::Push) {
        RouterExt::router<Route>(app()).navigate_with_transition(to, kind, transition, app());
    }
    void draw() { window_->draw_if_dirty(app()); }
    // Moves the clock before drawing, so the frame is computed at the new time.
    void advance(ui::Duration d) {
        test_.advance_clock(d);
        draw();
    }
    const Router<Route>& router() { return router_.read(app()); }
    // The opacities at which the last frame painted quads of `color`.
    std::vector<float> painted(ui::Hsla color) {
        std::vector<float> out;
        for (const ui::Primitive& p : window_->scene().primitives()) {
            // The colour must match exactly, while the fade is read from the quad's separate
            // opacity. An empty result thus means that the view was not painted, and 0.0 that it
            // was painted fully transparent.
            if (const auto* q = std::get_if<ui::Quad>(&p); q && q->background.solid == color) {
                out.push_back(q->opacity);
            }
        }
        return out;
    }

    ui::Entity<Router<Route>> router_;
    // Factory calls per route name. Reading an absent key through operator[] inserts 0, so a view
    // that was never made compares equal to 0.
    std::map<std::string, int> made_;
    // First account byte of every unlock view made, in order of creation.
    std::vector<int> unlocked_for_;
};

TEST_F(RouterWindowTest, CrossFadeRisesAlongEaseOutQuinticFromTheFirstRender) {
    open_router();
    EXPECT_EQ(painted(kRed), std::vector<float>{1.0f});
    advance(50ms);  // the clock at navigation time does not count
    go(route(Kind::B), RouteTransition::custom(200ms));
    EXPECT_EQ(router().epoch(), 1u);
    // The old view is kept from the navigation on, before any frame of the fade has been drawn.
    EXPECT_TRUE(router().outgoing_view().has_value());
    draw();
    EXPECT_EQ(painted(kRed), std::vector<float>{1.0f}) << "the outgoing view stays opaque beneath";
    EXPECT_EQ(painted(kGreen), std::vector<float>{0.0f});
    // Halfway through the 200 ms: the remaining half to the fifth power is 0.03125, which leaves
    // an opacity of 0.96875.
    advance(100ms);
    ASSERT_EQ(painted(kGreen).size(), 1u);
    EXPECT_FLOAT_EQ(painted(kGreen)[0], 0.96875f) << "1 - (1 - 0.5)^5";
    EXPECT_EQ(painted(kRed), std::vector<float>{1.0f});
    // Now the full 200 ms have passed. The draw that reaches opacity 1 also clears the transition
    // and the outgoing view, so no later frame is needed to tidy up.
    advance(100ms);
    EXPECT_EQ(painted(kGreen), std::vector<float>{1.0f});
    EXPECT_TRUE(painted(kRed).empty()) << "the outgoing view is gone once the fade is over";
    EXPECT_FALSE(router().active_transition().has_value());
    EXPECT_FALSE(router().outgoing_view().has_value());
    EXPECT_EQ(made_["B"], 1) << "the route's view is made once for the navigation, not per frame";
    EXPECT_FALSE(window_->is_dirty()) << "no more frames once the fade is over";
}

TEST_F(RouterWindowTest, ANewTransitionRestartsFromZeroWithTheCurrentViewOutgoing) {
    open_router();
    go(route(Kind::B), RouteTransition::custom(200ms));
    draw();
    advance(100ms);
    // B is at 0.96875 when it becomes the outgoing view; the next frame paints it at 1 rather than
    // continuing its fade.
    go(route(Kind::C), RouteTransition::custom(200ms));
    EXPECT_EQ(router().epoch(), 2u);
    draw();
    EXPECT_TRUE(painted(kRed).empty()) << "the earlier outgoing view is dropped";
    EXPECT_EQ(painted(kGreen), std::vector<float>{1.0f}) << "the view that was current fades out beneath";
    EXPECT_EQ(painted(kBlue), std::vector<float>{0.0f}) << "the new epoch starts from 0";
    // This is 200 ms after B's fade began but 100 ms after C's. A clock carried over from the
    // earlier epoch would already give 1.0 instead of 0.96875.
    advance(100ms);
    ASSERT_EQ(painted(kBlue).size(), 1u);
    EXPECT_FLOAT_EQ(painted(kBlue)[0], 0.96875f);
}

TEST_F(RouterWindowTest, NavigationsWithoutADurationSwitchAtOnce) {
    open_router();
    // None while a cross-fade runs: the outgoing view goes, the epoch stays.
    go(route(Kind::B), RouteTransition::custom(200ms));
    draw();
    go(route(Kind::C), RouteTransition::none());
    // The 1 comes from the navigation to B; switching without a transition adds nothing.
    EXPECT_EQ(router().epoch(), 1u);
    EXPECT_FALSE(router().outgoing_view().has_value());
    draw();
    EXPECT_EQ(painted(kBlue), std::vector<float>{1.0f});
    EXPECT_TRUE(painted(kGreen).empty() && painted(kRed).empty());

    // Default without a default duration behaves like None.
    go(route(Kind::A), RouteTransition::by_default());
    EXPECT_EQ(router().epoch(), 1u);
    draw();
    EXPECT_EQ(painted(kRed), std::vector<float>{1.0f});

    // A zero duration is over at its first render.
    go(route(Kind::B), RouteTransition::custom(0ms));
    // Even a zero duration counts as a transition and advances the epoch, unlike none() above.
    EXPECT_EQ(router().epoch(), 2u);
    draw();
    EXPECT_EQ(painted(kGreen), std::vector<float>{1.0f});
    EXPECT_TRUE(painted(kRed).empty());
    EXPECT_FALSE(router().active_transition().has_value());

    // The default duration once set.
    router_.update(app(), [](Router<Route>& r) { r.set_default_transition(200ms); });
    // The same request that switched at once earlier now resolves to 200 ms, so C's first frame is
    // transparent.
    go(route(Kind::C), RouteTransition::by_default());
    draw();
    EXPECT_EQ(painted(kBlue), std::vector<float>{0.0f});
}

// Views are made when the router renders, not when they are registered or navigated to. Before the
// window opens there is no view of A to fade out, and A's factory is not called at all.
TEST_F(RouterWindowTest, ATransitionBeforeTheFirstRenderShowsTheNewViewDirectly) {
    go(route(Kind::B), RouteTransition::custom(200ms));
    EXPECT_TRUE(router().active_transition().has_value());
    EXPECT_FALSE(router().outgoing_view().has_value()) << "no view existed to fade out";
    open_router();
    // With nothing beneath it to fade over, B is painted opaque at once and the same render ends
    // the transition.
    EXPECT_EQ(painted(kGreen), std::vector<float>{1.0f});
    EXPECT_FALSE(router().active_transition().has_value());
    EXPECT_EQ(made_["A"], 0);
}

// Covers a push and a replace of the current route and a Back with an empty stack. The window is
// clean after opening, so a stray notification from any of them would show up as dirty.
TEST_F(RouterWindowTest, UnchangedNavigationsRequestNoFrame) {
    open_router();
    go(route(Kind::A), RouteTransition::custom(200ms));
    go(route(Kind::A), RouteTransition::custom(200ms), NavigationKind::Replace);
    go(route(Kind::D), RouteTransition::custom(200ms), NavigationKind::Back);
    EXPECT_FALSE(window_->is_dirty());
    EXPECT_EQ(router().epoch(), 0u);
    EXPECT_EQ(made_["A"], 1);
}

TEST_F(RouterWindowTest, VariantRoutesMakeTheirViewFromThePayload) {
    open_router();
    go(unlock(7), RouteTransition::none());
    draw();
    go(unlock(9), RouteTransition::none());
    draw();
    // Equal to the current route, so the view made for account 9 stays and the factory is not
    // called a third time.
    go(unlock(9), RouteTransition::none());
    draw();
    EXPECT_EQ(unlocked_for_, (std::vector<int>{7, 9}));
    EXPECT_EQ(painted(kBlue), std::vector<float>{1.0f});
}

TEST_F(RouterWindowTest, AnInstalledRouterReplacesTheEarlierOne) {
    auto second = app().make_entity<Router<Route>>(Router<Route>(route(Kind::C)));
    install_global_router(second, app());
    // Compares entity ids because both routers have the same type; the lookup must yield the one
    // installed last.
    EXPECT_EQ(RouterExt::router<Route>(app()).entity().entity_id(), second.entity_id());
}

// Has no window harness: the death statements build their own app inside the child process, and
// the first of them needs one without an installed router.
class RouterDeathTest : public ::testing::Test {};

TEST_F(RouterDeathTest, ProgrammingErrorsStopWithTheRouteTypesName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ui::TestApp test;
            RouterExt::router<Route>(test.app());
        },
        "global router for route type test_routes::Route is not installed; call install_global_router first");
    // Draws one frame of a window showing a router prepared by `setup`. The router starts on an
    // unlock route, so registering a view for A alone leaves the current route without one. The
    // errors arise in the draw, not in the registration.
    auto render = [](auto setup) {
        ui::testing::ensure_gui_application();
        ui::TestApp test;
        ui::TestPlatform platform;
        auto router = test.app().make_entity<Router<Route>>(Router<Route>(route(Kind::Unlock)));
        router.update(test.app(), setup);
        ui::WindowOptions options;
        ui::Window window(test.app(), platform, platform.open_window(options), options,
                          [router](ui::Window&, ui::App&) { return ui::AnyElement(ui::view(router)); });
        window.draw(test.app());
    };
    EXPECT_DEATH(render([](Router<Route>& r) {
                     r.register_view<Swatch>(route(Kind::A), [](ui::Context<Swatch>&) { return Swatch{kRed}; });
                 }),
                 "no view registered for current route in test_routes::Route");
    EXPECT_DEATH(render([](Router<Route>& r) {
                     // A matcher that accepts what the extractor then refuses: the second call finds nothing.
                     auto calls = std::make_shared<int>(0);
                     // The router calls this function once to match and again to extract. The
                     // count sits behind a shared pointer, so it survives copies of the lambda and
                     // can be changed from its const call operator.
                     r.register_variant<Unlocked, std::array<std::uint8_t, 16>>(
                         [calls](const Route& r) { return ++*calls == 1 ? &r.account : nullptr; },
                         [](std::array<std::uint8_t, 16> a, ui::Context<Unlocked>&) { return Unlocked{a}; });
                 }),
                 "variant extractor returned None");
}

}  // namespace
}  // namespace ui_primitives::router

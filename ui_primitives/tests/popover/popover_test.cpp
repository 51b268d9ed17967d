// Popovers in a window: where the content lands for each kind of anchor rectangle and placement (pushed back inside
// the window, never flipped), how presses outside the content and on the trigger close it, and the handle's
// behaviour before any anchor served it.

#include "ui_primitives/popover/popover.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"

namespace ui_primitives::popover {
namespace {

// A content of a fixed size that closes the moment it is asked to.
struct BoxContent : ui::EventEmitter<ui::DismissEvent> {
    float width = 0;
    float height = 0;
    ui::FocusHandle focus;
    const ui::FocusHandle& focus_handle() const { return focus; }
    ui::AnyElement render(ui::Window&, ui::Context<BoxContent>&) {
        // The id "content" is what content_origin() looks up, so renaming it here would make the
        // position checks find nothing.
        return ui::AnyElement(ui::div().id("content").w(ui::px(width)).h(ui::px(height)).track_focus(focus));
    }
};

// Each test gets its own fixture, so handle_ starts unopened and built_ at zero. A test passes a
// tree holding anchor() to open(), acts through handle_, calls frame() to let the result reach the
// screen, then reads the outcome from handle_, built_ and content_origin().
class PopoverTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    // Pending work is run both before the draw, so the tree reflects it, and after it, so that
    // whatever the draw queued has settled before a test looks at the handle or the bounds.
    void frame() {
        test_.run_until_parked();
        // Some tests change only a captured local, which the window cannot notice; without this
        // request draw_if_dirty() could skip the draw.
        window_->refresh();
        window_->draw_if_dirty(app());
        test_.run_until_parked();
    }
    // Called from inside the render callbacks, so a new anchor is made for each draw while the id
    // "anchor" and handle_ stay the same. The builder captures the sizes by value because it runs
    // after this call has returned.
    PopoverAnchor<BoxContent> anchor(float width, float height, PopoverOptions options) {
        return PopoverAnchor<BoxContent>("anchor").handle(handle_).options(options).content(
            [this, width, height](ui::Window&, ui::App& a) -> std::optional<ui::Entity<BoxContent>> {
                // Counted before the early return, so a builder that gives nothing still shows up
                // as having run.
                ++built_;
                // A zero width stands for a builder that declines to make a content.
                if (width == 0) return std::nullopt;
                return a.make_entity<BoxContent>([&](ui::Context<BoxContent>&) {
                    BoxContent c;
                    c.width = width;
                    c.height = height;
                    return c;
                });
            });
    }
    // Gives the window position of the content as last drawn, or nullopt when no element with that
    // id was laid out, which is how a test sees that nothing is shown.
    std::optional<ui::Point<float>> content_origin() {
        auto b = window_->bounds_for_id("content");
        if (!b) return std::nullopt;
        return b->origin;
    }

    // Copied into each anchor and into the tracker; the tests steer the popover and read its state
    // through this one.
    PopoverHandle<BoxContent> handle_;
    // Number of times the content builder ran, which tells a reopened or replaced popover from one
    // that merely stayed open.
    int built_ = 0;
};

// A nullopt point or offset asks for the popover's own default, which is not the same as zero: a
// top_left placement with no offset given is shifted 5 px to the left, while {0, 0} leaves it
// flush.
PopoverOptions with(ui::Anchor placement, std::optional<ui::Anchor> point, std::optional<ui::Point<float>> offset) {
    PopoverOptions o;
    o.placement = placement;
    o.anchor_point = point;
    o.offset = offset;
    return o;
}

// Rem 16 px, window 800 x 630, margin 8 px.
TEST_F(PopoverTest, PlacementsAgainstATrackedRectangleOrAPoint) {
    struct Row {
        const char* what;
        ui::Bounds rect;  // a zero size: opened with show_at at its origin
        PopoverOptions options;
        float width, height;
        // Expected top-left corner of the content in window coordinates.
        ui::Point<float> want;
    };
    // A gap of 2 px below the attachment point: in the first row the rectangle ends at 40 + 24 =
    // 64, so the content starts at 66.
    const ui::Point<float> two_below{0, 2};
    // Pushing back keeps 8 px free at each edge. In the fourth row 700 + 220 passes 792, so x
    // becomes 792 - 220 = 572, and 402 + 300 passes 622, so y becomes 322. In the fifth, the
    // content is attached at the middle of the right side, (340, 310), and half its height of 60
    // is taken off, giving 280.
    const Row rows[] = {
        {"below, left edges aligned",
         {{100, 40}, {80, 24}},
         with(ui::Anchor::top_left, std::nullopt, two_below),
         200,
         150,
         {100, 66}},
        // The wrapper is at least as wide as the rectangle (200 px), so the narrower content starts at its left.
        {"below, centred, as wide as the rectangle",
         {{100, 40}, {200, 28}},
         with(ui::Anchor::top_center, ui::Anchor::bottom_center, two_below),
         160,
         120,
         {100, 70}},
        {"default offset: 0.3125 rem to the left, no gap",
         {{100, 40}, {80, 24}},
         with(ui::Anchor::top_left, std::nullopt, std::nullopt),
         200,
         150,
         {95, 64}},
        {"pushed back from the right and bottom edges",
         {{700, 400}, {0, 0}},
         with(ui::Anchor::top_left, ui::Anchor::bottom_left, two_below),
         220,
         300,
         {572, 322}},
        {"to the right, centred vertically",
         {{300, 300}, {40, 20}},
         with(ui::Anchor::left_center, std::nullopt, ui::Point<float>{0, 0}),
         100,
         60,
         {340, 280}},
        {"a centred default offset is none",
         {{300, 300}, {40, 20}},
         with(ui::Anchor::bottom_center, std::nullopt, std::nullopt),
         100,
         60,
         {270, 240}},
        {"larger than the window: top-left at the margin",
         {{10, 10}, {0, 0}},
         with(ui::Anchor::top_left, std::nullopt, ui::Point<float>{0, 0}),
         900,
         700,
         {8, 8}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new handle for each row keeps the open state and rectangle of the previous row out of
        // this one. It has to be in place before open(), whose first draw already hands it to the
        // anchor.
        handle_ = PopoverHandle<BoxContent>();
        const bool at_point = row.rect.size.width == 0 && row.rect.size.height == 0;
        open(
            [&](ui::Window&, ui::App&) {
                ui::Div root = ui::div().size_full().relative();
                if (!at_point) {
                    // The tracker gives the handle the rectangle that toggle() opens against. It
                    // is left out for point rows, where show_at() supplies the rectangle itself.
                    root.child(
                        ui::AnyElement(BoundsTracker(handle_, ui::AnyElement(ui::div()
                                                                                 .absolute()
                                                                                 .left(ui::px(row.rect.origin.x))
                                                                                 .top(ui::px(row.rect.origin.y))
                                                                                 .w(ui::px(row.rect.size.width))
                                                                                 .h(ui::px(row.rect.size.height))))));
                }
                root.child(anchor(row.width, row.height, row.options));
                return ui::AnyElement(std::move(root));
            },
            {800, 630});
        // This must follow open(): a handle that no anchor has served yet ignores requests to
        // open.
        app().update([&](ui::App& a) {
            if (at_point) {
                handle_.show_at(row.rect.origin, *window_, a);
            } else {
                handle_.toggle(*window_, a);
            }
        });
        frame();
        ASSERT_TRUE(handle_.is_open());
        auto origin = content_origin();
        ASSERT_TRUE(origin);
        EXPECT_EQ(*origin, row.want);
        // The framework's placement on its own gives the same point for the content's laid-out size.
        const float laid_out_width = std::max(row.width, row.rect.size.width);
        // Without an explicit anchor point the attachment is derived from the placement: top_left
        // hangs from the bottom left of the rectangle, so {100, 40} sized {80, 24} pins at (100,
        // 64).
        const ui::Point<float> pinned = ui::anchor_point(row.rect, attached_point(row.options));
        // The 16 is the rem size in pixels, which turns the default 0.3125 rem into 5 px. The
        // width passed is the wrapper's: in the centred row 200 rather than 160, so centring on x
        // = 200 gives 100 and not 120.
        EXPECT_EQ(ui::anchored_origin(pinned, effective_offset(row.options, 16), row.options.placement,
                                      {laid_out_width, row.height}, {800, 630}, row.options.window_margin),
                  row.want);
    }
}

// The trigger is 10 px high under a padding of 20, so the content attached to its bottom left
// lands at y = 30, with x equal to the left padding.
TEST_F(PopoverTest, TheContentFollowsAMovingTrigger) {
    float left = 40;
    // The callback captures left by reference, so the next frame() lays the trigger out at the new
    // place without the popover being opened again.
    open([&](ui::Window&, ui::App&) {
        return ui::AnyElement(
            ui::div()
                .size_full()
                .padding_left(ui::px(left))
                .padding_top(ui::px(20))
                .child(anchor(50, 30, with(ui::Anchor::top_left, std::nullopt, ui::Point<float>{0, 0}))
                           .trigger([](ui::App&, bool, PopoverHandle<BoxContent>) {
                               return ui::AnyElement(ui::div().w(ui::px(60)).h(ui::px(10)));
                           })));
    });
    app().update([&](ui::App& a) { handle_.toggle(*window_, a); });
    frame();
    EXPECT_EQ(content_origin(), (ui::Point<float>{40, 30}));
    left = 90;
    frame();
    EXPECT_EQ(content_origin(), (ui::Point<float>{90, 30}));
}

// The trigger covers y 0 to 20 and the box beneath it y 20 to 70, 200 px wide. The open content
// covers (0, 20) to (100, 60), so it hides only part of that box and the three kinds of press can
// be aimed apart.
TEST_F(PopoverTest, PressesOutsideTheContentAndOnTheTriggerCloseIt) {
    int trigger_presses = 0;
    int below_presses = 0;
    // Optional, so that a trigger builder that never ran is not mistaken for one told false.
    std::optional<bool> told_open;
    open([&](ui::Window&, ui::App&) {
        return ui::AnyElement(
            ui::div()
                .size_full()
                .flex_col()
                .child(anchor(100, 40, with(ui::Anchor::top_left, std::nullopt, ui::Point<float>{0, 0}))
                           .trigger([&](ui::App&, bool is_open, PopoverHandle<BoxContent>) {
                               told_open = is_open;
                               return ui::AnyElement(
                                   ui::div()
                                       .id("trigger")
                                       .w(ui::px(60))
                                       .h(ui::px(20))
                                       .on_mouse_down(ui::MouseButton::left, [&](const ui::MouseDownEvent&, ui::Window&,
                                                                                 ui::App&) { ++trigger_presses; }));
                           }))
                .child(ui::div()
                           .id("elsewhere")
                           .w(ui::px(200))
                           .h(ui::px(50))
                           .on_any_mouse_down(
                               [&](const ui::MouseDownEvent&, ui::Window&, ui::App&) { ++below_presses; })));
    });
    // Holds straight after open(), without frame(), because open() already draws once.
    EXPECT_EQ(told_open, false);

    // Closed: the press reaches the trigger.
    surface().simulate_click({10, 10});
    EXPECT_EQ(trigger_presses, 1);

    app().update([&](ui::App& a) { handle_.toggle(*window_, a); });
    frame();
    EXPECT_EQ(told_open, true);
    EXPECT_EQ(content_origin(), (ui::Point<float>{0, 20}));

    // Inside the content: stays open.
    surface().simulate_click({50, 40});
    frame();
    EXPECT_TRUE(handle_.is_open());

    // On the trigger: closes, and the trigger never sees the press.
    surface().simulate_click({10, 10});
    frame();
    EXPECT_FALSE(handle_.is_open());
    // Still the one press from before the popover was opened.
    EXPECT_EQ(trigger_presses, 1);
    EXPECT_EQ(built_, 1) << "the press that closed it did not open it again";

    // Elsewhere: closes, and the press acts on what lies beneath.
    app().update([&](ui::App& a) { handle_.toggle(*window_, a); });
    frame();
    ASSERT_TRUE(handle_.is_open());
    // Only the difference is checked, so the result does not depend on what earlier presses did to
    // the counter.
    const int before = below_presses;
    // To the right of the content, which ends at x = 100, and below it, yet still within the box
    // underneath.
    surface().simulate_click({150, 65});
    frame();
    EXPECT_FALSE(handle_.is_open());
    EXPECT_EQ(below_presses, before + 1);
}

// Here the handle is called directly with app(), not from within an update() callback as in the
// other tests, so closing and replacing must work without an enclosing update.
TEST_F(PopoverTest, AContentThatClosesAtOnceClosesFromOutsideAnyUpdate) {
    open([&](ui::Window&, ui::App&) {
        return ui::AnyElement(ui::div().size_full().child(anchor(40, 20, PopoverOptions{})));
    });
    handle_.show_at({30, 30}, *window_, app());
    frame();
    ASSERT_TRUE(handle_.is_open());
    handle_.hide(app());
    frame();
    EXPECT_FALSE(handle_.is_open());
    handle_.toggle(*window_, app());
    frame();
    ASSERT_TRUE(handle_.is_open());
    handle_.show_at({60, 60}, *window_, app());
    frame();
    EXPECT_TRUE(handle_.is_open()) << "replaced, not closed";
    // The new point (60, 60) less the default offset of 5 px to the left.
    EXPECT_EQ(content_origin(), (ui::Point<float>{55, 60}));
    // One build each for the first show_at(), the toggle() and the second show_at(); showing again
    // while open makes a new content instead of moving the old one.
    EXPECT_EQ(built_, 3);
}

TEST_F(PopoverTest, AHandleNoAnchorServedDoesNothingButKeepsItsPoint) {
    // The window's tree holds no PopoverAnchor, so nothing ever connects this handle to a builder.
    PopoverHandle<BoxContent> lone;
    open([&](ui::Window&, ui::App&) { return ui::AnyElement(ui::div().size_full()); });
    app().update([&](ui::App& a) {
        lone.toggle(*window_, a);
        lone.show_at({30, 40}, *window_, a);
        lone.hide(a);
    });
    EXPECT_FALSE(lone.is_open());
    // The point is kept as a rectangle of zero size, and neither the failed opening nor the later
    // hide() clears it.
    EXPECT_EQ(*lone.anchor_bounds(), (ui::Bounds{{30, 40}, {0, 0}}));
}

TEST_F(PopoverTest, ABuilderThatGivesNothingLeavesThePopoverClosed) {
    open([&](ui::Window&, ui::App&) {
        return ui::AnyElement(ui::div().size_full().child(anchor(0, 0, PopoverOptions{})));
    });
    app().update([&](ui::App& a) { handle_.show_at({5, 5}, *window_, a); });
    frame();
    // One attempt only: the redraw in frame() does not call the builder again.
    EXPECT_EQ(built_, 1);
    EXPECT_FALSE(handle_.is_open());
    EXPECT_FALSE(content_origin());
}

// EXPECT_DEATH runs its block in a child process and matches the text against its error output.
// Each block therefore creates its own app, platform and window, and the test process itself goes
// on unharmed.
TEST(PopoverAnchorDeathTest, MissingBuilderOrIdStopsTheProgram) {
    ui::testing::ensure_gui_application();
    // This anchor lacks both the builder and the id; the expected message shows that the builder
    // is checked first.
    EXPECT_DEATH(
        {
            ui::TestApp test;
            ui::TestPlatform platform;
            ui::WindowOptions options;
            ui::Window window(test.app(), platform, platform.open_window(options), options,
                              [](ui::Window&, ui::App&) { return ui::AnyElement(PopoverAnchor<BoxContent>()); });
            window.draw(test.app());
        },
        "PopoverAnchor requires a content builder");
    EXPECT_DEATH(
        {
            ui::TestApp test;
            ui::TestPlatform platform;
            ui::WindowOptions options;
            ui::Window window(test.app(), platform, platform.open_window(options), options, [](ui::Window&, ui::App&) {
                // With a builder set, the missing id is what stops the program. The popover is
                // never opened, so the empty result of the builder plays no part.
                return ui::AnyElement(PopoverAnchor<BoxContent>().content(
                    [](ui::Window&, ui::App&) { return std::optional<ui::Entity<BoxContent>>(); }));
            });
            window.draw(test.app());
        },
        "PopoverAnchor requires a global id");
}

// A content that asks its own popover whether it is open while the popover lays it out.
struct NosyContent : ui::EventEmitter<ui::DismissEvent> {
    // The same handle that opens the popover holding this content, which is what lets render() ask
    // about itself.
    PopoverHandle<NosyContent> handle;
    ui::FocusHandle focus;
    const ui::FocusHandle& focus_handle() const { return focus; }
    // Runs during the popover's layout, when its content is already held for changing, so the
    // query inside is a second access to it and ends the program.
    ui::AnyElement render(ui::Window&, ui::Context<NosyContent>&) {
        (void)handle.is_open();
        return ui::AnyElement(ui::div());
    }
};

// The first draw lets the anchor serve the handle, without which show_at() would do nothing; the
// content is laid out, and the program stops, only once the popover has been opened.
TEST(PopoverAnchorDeathTest, AContentQueryingItsOwnPopoverWhileLaidOutStopsTheProgram) {
    ui::testing::ensure_gui_application();
    EXPECT_DEATH(
        {
            ui::TestApp test;
            ui::TestPlatform platform;
            ui::WindowOptions options;
            PopoverHandle<NosyContent> handle;
            ui::Window window(test.app(), platform, platform.open_window(options), options, [&](ui::Window&, ui::App&) {
                return ui::AnyElement(
                    PopoverAnchor<NosyContent>("anchor").handle(handle).content([&](ui::Window&, ui::App& a) {
                        return std::optional(a.make_entity<NosyContent>([&](ui::Context<NosyContent>&) {
                            // The first braces initialise the EventEmitter base, which comes
                            // before the members in aggregate initialisation; the last ones leave
                            // the focus handle at its default.
                            return NosyContent{{}, handle, {}};
                        }));
                    }));
            });
            window.draw(test.app());
            test.app().update([&](ui::App& a) { handle.show_at({10, 10}, window, a); });
            window.draw(test.app());
        },
        "a popover's content read while it is being changed");
}

}  // namespace
}  // namespace ui_primitives::popover

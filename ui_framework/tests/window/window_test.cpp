// Windows on the test platform: frames built from element trees, rendered to images and checked at chosen
// pixels, with element bounds looked up by id, element state across frames and simulated input.

#include "ui_framework/window/window.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "ui_framework/elements/animation.hpp"
#include "ui_framework/elements/canvas.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/overlay.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/scene/scene_painter.hpp"
#include "ui_framework/test_app.hpp"

namespace ui {
namespace {

using ui::testing::kBluePx;
using ui::testing::kRedPx;
using ui::testing::kWhitePx;
using ui::testing::near_color;
using ui::testing::pixel;

// Unlike a fixture that draws on opening, open() here only creates the window, which therefore
// starts dirty and has not run its root builder. Tests call frame() or draw_if_dirty() for the
// first frame, and checks that count frames or builder runs rely on that.
class WindowTest : public ::testing::Test {
protected:
    // The fonts are loaded from files so that text measures the same wherever the tests run. The
    // truncation and wrapping tests count on Hack, whose cells all have one width.
    void SetUp() override {
        ui::testing::ensure_gui_application();
        ASSERT_TRUE(platform_.text_system().add_font(ui::testing::read_file(ui::testing::kHackRegularPath)));
        ASSERT_TRUE(platform_.text_system().add_font(ui::testing::read_file(ui::testing::kInterRegularPath)));
    }

    // Expected positions in the tests come from the default size of 400 x 300 unless they pass
    // another. A second call in one test replaces the window, and surface() follows to the new
    // one.
    Window& open(Window::RootBuilder root, Size<float> size = {400, 300}) {
        WindowOptions options;
        options.bounds.size = size;
        window_ = std::make_unique<Window>(app(), platform_, platform_.open_window(options), options, std::move(root));
        return *window_;
    }
    App& app() { return test_.app(); }
    TestWindow& surface() { return *platform_.last_window(); }
    // Draws whether or not the window is dirty, so each call is one more frame for element state
    // and for the root builder. Tests that ask whether a frame is needed use draw_if_dirty()
    // instead.
    QImage frame() {
        window_->draw(app());
        return surface().render();
    }
    // Both events carry a click count of 1, however often this is called. A higher count seen by a
    // handler was worked out by the window from the time and place of earlier presses.
    void click_at(Point<float> p, MouseButton button = MouseButton::left) {
        surface().simulate_input(MouseDownEvent{button, p, {}, 1});
        surface().simulate_input(MouseUpEvent{button, p, {}, 1});
    }

    TestApp test_;
    TestPlatform platform_;
    std::unique_ptr<Window> window_;
};

TEST_F(WindowTest, CardsRenderWithLayoutBoundsById) {
    open([](Window&, App&) {
        return AnyElement(
            div()
                .size_full()
                .padding(px(20))
                .gap(px(10))
                .flex_row()
                .items_start()
                .child(div().id("left").w(px(100)).h(px(60)).bg(rgb(0xff0000)).rounded(px(12)))
                .child(div().id("right").flex_1().h(px(60)).bg(rgb(0x0000ff)).border(4).border_color(rgb(0x00ff00))));
    });
    QImage image = frame();
    // left: 20, 20, 100 x 60; right: from 130 to 380 (400 - 20)
    EXPECT_EQ(window_->bounds_for_id("left"), (Bounds{{20, 20}, {100, 60}}));
    EXPECT_EQ(window_->bounds_for_id("right"), (Bounds{{130, 20}, {250, 60}}));
    EXPECT_EQ(window_->bounds_for_id("missing"), std::nullopt);
    // The root has no id and so does not appear: the tree lists the elements with ids, here in the
    // order they were added.
    std::vector<std::string> ids;
    for (const AutomationEntry& entry : window_->automation_tree()) {
        ids.push_back(entry.id.to_string());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"left", "right"}));
    EXPECT_EQ(pixel(image, 70, 50), kRedPx);
    // The corner's arc has its centre at (32, 32) with radius 12, and this pixel's centre lies
    // about 14.8 away from it, so the white background shows.
    EXPECT_EQ(pixel(image, 21, 21), kWhitePx);  // rounded away
    EXPECT_EQ(pixel(image, 200, 50), kBluePx);
    EXPECT_TRUE(near_color(pixel(image, 131, 50), 0x00ff00ff));  // border
    EXPECT_EQ(pixel(image, 10, 10), kWhitePx);
}

// A shadow is given as colour, offset, blur and spread. With blur at 0 the shadows have hard
// edges, so single pixels can tell what is covered. The points are chosen where only one layer
// should show, or where two overlap and the order decides.
TEST_F(WindowTest, TwoShadowsAndTheFocusRingSitOutsideTheBox) {
    open([](Window&, App&) {
        return AnyElement(div().size_full().items_start().padding(px(40)).child(
            div()
                .id("card")
                .w(px(100))
                .h(px(60))
                .bg(white())
                .rounded(px(8))
                .outline(rgb(0x0000ff))
                .shadow({
                    {rgb(0xff0000), {0, 30}, 0, 0},   // a hard red shadow 30 px below
                    {rgb(0x00ff00), {30, 0}, 0, -4},  // a hard green one 30 px right, 4 px smaller all round
                })));
    });
    QImage image = frame();
    // card: 40..140 x 40..100; ring 2 px outside it; red shadow 70..130 tall; green 74..166 x 44..96
    EXPECT_EQ(pixel(image, 90, 70), 0xffffffffu) << "the card covers its shadows";
    EXPECT_EQ(pixel(image, 90, 120), kRedPx);
    EXPECT_EQ(pixel(image, 155, 60), 0x00ff00ffu);
    // Shifted 30 to the right the shadow would span 40 to 100 vertically; the spread of -4 takes
    // it to 44 to 96. Row 98 is therefore white only if the spread is applied.
    EXPECT_EQ(pixel(image, 155, 98), kWhitePx) << "negative spread shrinks the shadow";
    // The ring fills rows 38 and 39 above the card, so row 39 is inside it and row 35 is past its
    // outer edge.
    EXPECT_TRUE(near_color(pixel(image, 90, 39), kBluePx, 40)) << std::hex << pixel(image, 90, 39);
    // Row 100 is the first below the card and also lies in the red shadow, which reaches down to
    // 130, so its colour shows which of the two is drawn later.
    EXPECT_TRUE(near_color(pixel(image, 90, 100), kBluePx, 40)) << "the ring is drawn over the shadow";
    EXPECT_EQ(pixel(image, 90, 35), kWhitePx) << "the ring is 2 px wide";
}

// The overlay comes after the base and lies within it, so it wins at (60, 60) while the base still
// shows at (150, 150). For the nested opacities the black keeps a quarter of its strength: 0.75 x
// 255 is about 191, or 0xbf, with a tolerance of 2 for rounding.
TEST_F(WindowTest, AbsoluteOverlayAndOpacityMultiplyDownTheTree) {
    open([](Window&, App&) {
        return AnyElement(
            div()
                .size_full()
                .relative()
                .child(div().id("base").w(px(200)).h(px(200)).bg(rgb(0x0000ff)))
                .child(div().id("overlay").absolute().top(px(50)).left(px(50)).w(px(40)).h(px(40)).bg(rgb(0xff0000)))
                .child(div().absolute().top(px(250)).left(px(0)).opacity(0.5f).child(
                    div().w(px(20)).h(px(20)).opacity(0.5f).bg(black()))));
    });
    QImage image = frame();
    EXPECT_EQ(window_->bounds_for_id("overlay"), (Bounds{{50, 50}, {40, 40}}));
    EXPECT_EQ(pixel(image, 60, 60), kRedPx);
    EXPECT_EQ(pixel(image, 150, 150), kBluePx);
    // 0.5 * 0.5 black over white: 75% white
    EXPECT_TRUE(near_color(pixel(image, 10, 260), 0xbfbfbfff, 2)) << std::hex << pixel(image, 10, 260);
}

TEST_F(WindowTest, TruncatedTextStaysInsideItsBox) {
    open([](Window&, App&) {
        return AnyElement(div().size_full().items_start().font_family("Hack").text_size(px(16)).child(
            div().id("label").w(px(100)).truncate().child(text("A long line that cannot fit"))));
    });
    frame();
    // This becomes the left edge of the last glyph, since a run holds its glyphs' positions
    // relative to its own origin. One advance has to be added to get the right edge of the text.
    float rightmost = 0;
    std::size_t glyphs = 0;
    for (const Primitive& p : window_->scene().primitives()) {
        if (const auto* g = std::get_if<GlyphRunPrimitive>(&p)) {
            for (const QPointF& pos : g->run->positions()) {
                rightmost = std::max(rightmost, g->origin.x + static_cast<float>(pos.x()));
                ++glyphs;
            }
        }
    }
    // Hack is monospaced, so the width of 'M' serves for each cell, the ellipsis included. At 16
    // px it is about 9.6, so 100 / 9.6 gives 10 whole cells, which end at about 96.
    const float advance = platform_.text_system().advance(platform_.text_system().font_id(font("Hack")), 16, 'M');
    // As many whole cells as fit beside the ellipsis: floor(100 / advance) glyphs including it.
    EXPECT_EQ(glyphs, static_cast<std::size_t>(100 / advance));
    // The extra hundredth absorbs floating-point error from adding up the advances.
    EXPECT_LE(rightmost + advance, 100.01f);
    // One line at the default line height of 1.25 times the text size, 20 px: the text was cut and
    // did not wrap.
    EXPECT_EQ(window_->bounds_for_id("label")->size.height, 16 * 1.25f);
}

TEST_F(WindowTest, TextWrapsToItsContainer) {
    open([](Window&, App&) {
        return AnyElement(div()
                              .size_full()
                              .items_start()
                              .font_family("Hack")
                              .text_size(px(10))
                              .line_height(LineHeight::of(px(12)))
                              .child(div().id("box").w(px(40)).child(text("aaaa bbbb cccc"))));
    });
    frame();
    // Words of four cells; at 10 px Hack a cell is about 6 px: one word fits in 40 px, two (9 cells) do not.
    EXPECT_EQ(window_->bounds_for_id("box")->size.height, 3 * 12);
}

// An element that counts the frames its state has lived through.
class FrameCounter : public Element {
public:
    // The pointer is borrowed: the int has to outlive each frame that includes the element.
    explicit FrameCounter(int* seen) : seen_(seen) {}
    // The element object is built anew for each frame, so the count cannot live in a member. A
    // constant id is what lets the next object find the state of the one before.
    std::optional<ElementId> element_id() const override { return ElementId("counter"); }
    // The callback gets the state left by the previous frame, or nullopt if there is none, and
    // returns the call's result paired with the state to keep. Here both are the same number:
    // nullopt gives 1, then 1 gives 2. Counting here and not in the later phases makes it one step
    // per frame.
    LayoutId request_layout(Window& window, App&) override {
        *seen_ = window.with_element_state<int>(ElementId("count"), [](std::optional<int> previous) {
            int next = previous.value_or(0) + 1;
            return std::pair{next, next};
        });
        return window.request_layout(Style{});
    }
    void prepaint(Bounds, Window&, App&) override {}
    void paint(Bounds, Window&, App&) override {}

private:
    int* seen_;
};

// The counter reads 1, 2, is left out for one frame, then reads 1 again. Had the state lived
// through the gap, the last value would be 3.
TEST_F(WindowTest, ElementStateSurvivesFramesAndIsDroppedWhenNotRendered) {
    int seen = 0;
    bool show = true;
    open([&](Window&, App&) {
        // The root is kept in a variable because its child is added only on some frames, then
        // moved into the returned element.
        Div root = div();
        if (show) {
            root.child(FrameCounter(&seen));
        }
        return AnyElement(std::move(root));
    });
    frame();
    EXPECT_EQ(seen, 1);
    frame();
    EXPECT_EQ(seen, 2);
    show = false;
    frame();
    show = true;
    frame();
    EXPECT_EQ(seen, 1) << "a frame without the element drops its state";
}

struct Note {
    int value = 0;
};

// The factory only supplies the value for the first frame; the second frame finds the entity under
// the same key. Two ids are recorded because open() does not draw and each frame() runs the
// builder once.
TEST_F(WindowTest, KeyedStateKeepsItsEntityWhileRendered) {
    std::vector<EntityId> ids;
    open([&](Window& window, App& app) {
        Entity<Note> note = window.use_keyed_state<Note>(ElementId("note", 7), app, [](App&) { return Note{3}; });
        ids.push_back(note.entity_id());
        EXPECT_EQ(note.read(app).value, 3);
        return AnyElement(div());
    });
    frame();
    frame();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], ids[1]);
}

// The renders count tells a skipped frame from one that was drawn with the same look, and the
// colour lets a test see a change in the pixels.
struct Panel {
    int renders = 0;
    Hsla color = rgb(0xff0000);
    AnyElement render(Window&, Context<Panel>&) {
        ++renders;
        return div().size_full().bg(color);
    }
};

// The panel has to be drawn once before quitting, so that the window depends on it and the later
// notification would normally lead to a frame.
TEST_F(WindowTest, AFrameAskedForOnceTheApplicationQuitsIsNotDrawn) {
    Entity<Panel> panel = app().make_entity<Panel>([](Context<Panel>&) { return Panel{}; });
    open([&](Window&, App&) { return AnyElement(view(panel)); });
    EXPECT_TRUE(window_->draw_if_dirty(app()));
    app().quit();
    panel.update(app(), [](Panel& p, Context<Panel>& cx) {
        p.color = rgb(0x0000ff);
        cx.notify();
    });
    // Taken after the notification and before the attempt to draw, so a render caused by either
    // the draw or anything in it would show as a difference.
    const int renders = panel.read(app()).renders;
    EXPECT_FALSE(window_->draw_if_dirty(app())) << "a frame was drawn after quit";
    EXPECT_EQ(panel.read(app()).renders, renders);
}

// A window is clean right after its first frame, hence the second draw_if_dirty() returns false.
// Only the panel that was rendered into the window can make it dirty again; the other one notifies
// without effect.
TEST_F(WindowTest, OnlyNotifiesOfRenderedViewsRedraw) {
    Entity<Panel> panel = app().make_entity<Panel>([](Context<Panel>&) { return Panel{}; });
    Entity<Panel> elsewhere = app().make_entity<Panel>([](Context<Panel>&) { return Panel{}; });
    open([&](Window&, App&) { return AnyElement(view(panel)); });
    EXPECT_TRUE(window_->draw_if_dirty(app()));
    EXPECT_FALSE(window_->draw_if_dirty(app()));
    elsewhere.update(app(), [](Panel&, Context<Panel>& cx) { cx.notify(); });
    EXPECT_FALSE(window_->is_dirty());
    panel.update(app(), [](Panel& p, Context<Panel>& cx) {
        p.color = rgb(0x0000ff);
        cx.notify();
    });
    EXPECT_TRUE(window_->is_dirty());
    EXPECT_TRUE(surface().run_frame_request());  // the platform was asked for a frame and delivers it
    // One render for the first frame and one for the requested frame; the notification itself
    // renders nothing. Calling surface().render() afterwards turns the drawn frame into an image
    // without building another.
    EXPECT_EQ(panel.read(app()).renders, 2);
    EXPECT_EQ(pixel(surface().render(), 5, 5), kBluePx);
}

// The window counts the clicks: three quick ones give 1, 2 and 3, although the third is 2 px
// across and 1 px down from the others. After a pause of a second the count starts again at 1, so
// four clicks have been recorded before the misses are tried.
TEST_F(WindowTest, ClicksCountAndOcclusionBlocks) {
    std::vector<int> clicks;
    bool covered = false;
    open([&](Window&, App&) {
        Div root = div().size_full().relative().child(div().id("button").w(px(100)).h(px(40)).on_click(
            [&](const ClickEvent& e, Window&, App&) { clicks.push_back(e.down.click_count); }));
        // The overlay has no background and no handler. It stops the click by occlude() alone,
        // over the whole root because its inset is 0 on all sides.
        if (covered) {
            root.child(div().absolute().inset(px(0)).occlude());
        }
        return AnyElement(std::move(root));
    });
    frame();
    click_at({50, 20});
    click_at({50, 20});
    click_at({52, 21});
    EXPECT_EQ(clicks, (std::vector<int>{1, 2, 3}));
    test_.advance_clock(std::chrono::seconds(1));
    click_at({50, 20});
    EXPECT_EQ(clicks.back(), 1) << "a slow click starts a new count";
    click_at({150, 20});
    EXPECT_EQ(clicks.size(), 4u) << "a click outside is not a click";
    // Press inside, release outside: no click.
    surface().simulate_input(MouseDownEvent{MouseButton::left, {50, 20}, {}, 1});
    surface().simulate_input(MouseUpEvent{MouseButton::left, {150, 20}, {}, 1});
    EXPECT_EQ(clicks.size(), 4u);
    // Setting the flag changes nothing until frame() builds the tree with the overlay in it: input
    // is tested against the frame drawn last.
    covered = true;
    test_.advance_clock(std::chrono::seconds(1));
    frame();
    click_at({50, 20});
    EXPECT_EQ(clicks.size(), 4u) << "an occluding overlay takes the click";
}

// Handlers hear changes only: the move from x 50 to x 60 stays inside the item and reports
// nothing, so five events give four entries.
TEST_F(WindowTest, HoverHandlersHearEnterLeaveAndWindowExit) {
    std::vector<bool> changes;
    open([&](Window&, App&) {
        return AnyElement(div().size_full().items_start().child(div().id("item").w(px(100)).h(px(40)).on_hover(
            [&](bool over, Window&, App&) { changes.push_back(over); })));
    });
    frame();
    surface().simulate_input(MouseMoveEvent{{50, 20}, std::nullopt, {}});
    surface().simulate_input(MouseMoveEvent{{60, 20}, std::nullopt, {}});
    surface().simulate_input(MouseMoveEvent{{300, 200}, std::nullopt, {}});
    surface().simulate_input(MouseMoveEvent{{50, 20}, std::nullopt, {}});
    // The exit's position is still inside the item, so it is the event itself that ends the hover
    // and not a hit test of the point.
    surface().simulate_input(MouseExitEvent{{50, 20}});
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
}

// Moving the pointer only marks the window dirty; the colour changes with the next frame, both on
// entering and on leaving.
TEST_F(WindowTest, HoverStyleFollowsThePointer) {
    open([](Window&, App&) {
        StyleRefinement hovered;
        hovered.background = Background::color(rgb(0x0000ff));
        return AnyElement(
            div().size_full().child(div().id("item").w(px(100)).h(px(40)).bg(rgb(0xff0000)).hover(hovered)));
    });
    EXPECT_EQ(pixel(frame(), 50, 20), kRedPx);
    surface().simulate_input(MouseMoveEvent{{50, 20}, std::nullopt, {}});
    EXPECT_TRUE(window_->is_dirty());
    EXPECT_EQ(pixel(frame(), 50, 20), kBluePx);
    surface().simulate_input(MouseMoveEvent{{300, 200}, std::nullopt, {}});
    EXPECT_EQ(pixel(frame(), 50, 20), kRedPx);
}

// The three boxes are declared against the expected order: the one for the top comes first, and
// the plain blue one, which tree order would put over everything, comes last. All start at the
// corner, so (10, 10) lies in each of them, while (90, 10) is beyond the 50 px parent that clips
// its contents.
TEST_F(WindowTest, DeferredDrawsAboveTheTreeByPriorityAndEscapesClips) {
    open([](Window&, App&) {
        return AnyElement(
            div()
                .size_full()
                .relative()
                .child(div().w(px(50)).h(px(50)).overflow_hidden().child(
                    deferred(div().absolute().top(px(0)).left(px(0)).w(px(120)).h(px(20)).bg(rgb(0x00ff00)))
                        .priority(2)))
                .child(deferred(div().absolute().top(px(0)).left(px(0)).w(px(100)).h(px(100)).bg(rgb(0xff0000)))
                           .priority(1))
                .child(div().absolute().top(px(0)).left(px(0)).w(px(200)).h(px(200)).bg(rgb(0x0000ff))));
    });
    QImage image = frame();
    EXPECT_EQ(pixel(image, 10, 10), 0x00ff00ffu) << "priority 2 above priority 1";
    EXPECT_EQ(pixel(image, 90, 10), 0x00ff00ffu) << "not clipped by its parent's overflow";
    EXPECT_EQ(pixel(image, 50, 50), kRedPx) << "deferred above the later sibling";
    EXPECT_EQ(pixel(image, 150, 150), kBluePx);
}

TEST_F(WindowTest, AnchoredContentIsPlacedByItsPointAndPushedBackOnlyWhereItCrossesAnEdge) {
    // Popover placements in an 800 x 630 window with an 8 px margin: content attached by `placement` to the
    // opposite point of the anchor rectangle (or the point given), shifted by the offset.
    struct Case {
        // A rectangle of size zero stands for a single point, such as the pointer's position.
        Bounds anchor_rect;
        Anchor placement;
        // When empty, the content is attached to opposite(placement) on the anchor rectangle.
        std::optional<Anchor> anchor_point_override;
        Point<float> offset;
        Size<float> content;
        // Added to the 8 px margin on each side: an inset of 10 makes it 18.
        float client_inset;
        // Where the top-left corner of the content ends up, whichever point it is attached by.
        Point<float> want;
    };
    // In the first row the opposite of top_left is bottom_left, the same side across the vertical:
    // (100, 64), plus the offset of 2, gives (100, 66). In the fourth, content from 700 to 920
    // crosses the right edge at 800 and goes back to 800 - 8 - 220 = 572; downwards, 402 + 300
    // crosses 630 and gives 630 - 8 - 300 = 322.
    const Case cases[] = {
        {{{100, 40}, {80, 24}}, Anchor::top_left, {}, {0, 2}, {200, 150}, 0, {100, 66}},
        {{{100, 40}, {200, 28}}, Anchor::top_center, Anchor::bottom_center, {0, 2}, {160, 120}, 0, {120, 70}},
        {{{100, 40}, {80, 24}}, Anchor::top_left, {}, {-5, 0}, {200, 150}, 0, {95, 64}},
        {{{700, 400}, {0, 0}}, Anchor::top_left, Anchor::bottom_left, {0, 2}, {220, 300}, 0, {572, 322}},
        {{{300, 300}, {40, 20}}, Anchor::left_center, {}, {0, 0}, {100, 60}, 0, {340, 280}},
        // The client inset widens the margin.
        {{{700, 400}, {0, 0}}, Anchor::top_left, {}, {0, 2}, {220, 300}, 10, {562, 312}},
        // Near the right edge but not across it: nothing moves (no margin is enforced there).
        {{{590, 100}, {0, 0}}, Anchor::top_left, Anchor::top_left, {0, 0}, {205, 50}, 0, {590, 100}},
        // Across the left and top edges: to the margin.
        {{{50, 30}, {0, 0}}, Anchor::bottom_right, Anchor::top_left, {0, 0}, {100, 50}, 0, {8, 8}},
        // Larger than the window: the top-left corner stays at the margin.
        {{{10, 10}, {0, 0}}, Anchor::top_left, Anchor::top_left, {0, 0}, {900, 700}, 0, {8, 8}},
        // Halves round away from zero.
        {{{100.5f, 40.5f}, {0, 0}}, Anchor::top_left, Anchor::top_left, {0, 0}, {10, 10}, 0, {101, 41}},
    };
    for (const Case& c : cases) {
        // The point is worked out by the test and handed over as a position, so the anchored
        // element knows nothing of the rectangle.
        Point<float> at = anchor_point(c.anchor_rect, c.anchor_point_override.value_or(opposite(c.placement)));
        open(
            [&](Window&, App&) {
                return AnyElement(div().size_full().child(
                    anchored()
                        .position(at)
                        .anchor(c.placement)
                        .offset(c.offset)
                        .snap_to_window_with_margin(8)
                        .child(div().id("content").flex_none().w(px(c.content.width)).h(px(c.content.height)))));
            },
            {800, 630});
        // The inset has to be set before the frame is drawn, because the placement is computed
        // while drawing.
        window_->set_client_inset(c.client_inset);
        frame();
        EXPECT_EQ(window_->bounds_for_id("content"), (Bounds{c.want, c.content}))
            << "anchor " << c.anchor_rect.origin.x << "," << c.anchor_rect.origin.y << " placement "
            << static_cast<int>(c.placement);
    }
    EXPECT_EQ(opposite(Anchor::right_center), Anchor::left_center);
    EXPECT_EQ(opposite(Anchor::bottom_center), Anchor::top_center);
    EXPECT_EQ(anchor_point({{10, 20}, {100, 50}}, Anchor::bottom_right), (Point<float>{110, 70}));
}

// Progress is elapsed time over duration, clamped: 0, then 50 / 200 = 0.25, then 300 / 200 held at
// 1. The window stays dirty while an animation runs, which is how its next frame gets drawn.
TEST_F(WindowTest, AnimationsAdvanceWithTheClockAndKeepFramesComing) {
    std::vector<float> seen;
    ElementId id("fade");
    open([&](Window&, App&) {
        return AnyElement(with_animation(id, Animation{std::chrono::milliseconds(200)}, [&](float t) {
            seen.push_back(t);
            return AnyElement(div().w(px(10)).h(px(10)));
        }));
    });
    frame();
    test_.advance_clock(std::chrono::milliseconds(50));
    frame();
    test_.advance_clock(std::chrono::milliseconds(250));
    frame();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FLOAT_EQ(seen[0], 0);
    EXPECT_FLOAT_EQ(seen[1], 0.25f);
    EXPECT_FLOAT_EQ(seen[2], 1);
    EXPECT_FALSE(window_->is_dirty()) << "a finished animation asks for no more frames";
    // The root builder captures the id by reference, so the next frame uses the new one. Progress
    // is kept per id and starts from 0 at that frame.
    id = ElementId("fade", 2);  // a new id starts over
    frame();
    EXPECT_FLOAT_EQ(seen.back(), 0);
    EXPECT_TRUE(window_->is_dirty());
}

TEST(EasingTest, CurvesHitTheirKnownPoints) {
    struct Case {
        Easing f;
        float t;
        float want;
    };
    // The values for ease_in_out follow 2t² in the first half, so 0.25 gives 0.125, and its mirror
    // image in the second, so 0.75 gives 1 - 0.125. For ease_out_quint, 1 - (1 - t)^5 at 0.5 is 1
    // - 1/32.
    const Case cases[] = {
        {linear, 0.3f, 0.3f},      {quadratic, 0.5f, 0.25f},     {ease_in_out, 0.25f, 0.125f},
        {ease_in_out, 0.5f, 0.5f}, {ease_in_out, 0.75f, 0.875f}, {ease_out_quint, 0.5f, 1 - 1.0f / 32},
        {ease_out_quint, 1, 1},    {ease_out_quint, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.f(c.t), c.want, 1e-6) << c.t;
    }
    // A repeating animation wraps around and does not clamp: 250 ms is two whole rounds of 100 ms
    // and half of a third. It is therefore not done after any time, ten seconds included.
    Animation looping{std::chrono::milliseconds(100)};
    looping.repeat();
    EXPECT_NEAR(looping.progress(std::chrono::milliseconds(250)), 0.5f, 1e-6);
    EXPECT_FALSE(looping.is_done(std::chrono::seconds(10)));
}

// What the first callback returns is handed to the second by reference. The canvas is 100 x 60 at
// the corner, so its centre is (50, 30) and the quad covers 45 to 55 by 25 to 35; the point (40,
// 20) lies outside it.
TEST_F(WindowTest, CanvasPaintsWithItsPrepaintState) {
    open([](Window&, App&) {
        return AnyElement(div().size_full().child(canvas([](Bounds b, Window&, App&) { return b.center(); },
                                                         [](Bounds, Point<float>& centre, Window& w, App&) {
                                                             Quad q;
                                                             q.bounds = {{centre.x - 5, centre.y - 5}, {10, 10}};
                                                             q.background = Background::color(rgb(0xff0000));
                                                             w.paint_quad(q);
                                                         })
                                                      .w(px(100))
                                                      .h(px(60))));
    });
    QImage image = frame();
    EXPECT_EQ(pixel(image, 50, 30), kRedPx);
    EXPECT_EQ(pixel(image, 40, 20), kWhitePx);
}

// No frame is drawn here: observers work on a window that has only been opened. The appearance is
// changed on the platform and the activation on the surface, and both arrive through the window.
TEST_F(WindowTest, AppearanceAndActivationReachObservers) {
    open([](Window&, App&) { return AnyElement(div()); });
    std::vector<Appearance> appearances;
    Subscription a = window_->observe_appearance([&](Window& w, App&) { appearances.push_back(w.appearance()); });
    int activations = 0;
    Subscription b = window_->observe_activation([&](Window&, App&) { ++activations; });
    platform_.set_appearance(Appearance::dark);
    surface().set_active(false);
    EXPECT_EQ(appearances, (std::vector<Appearance>{Appearance::dark}));
    EXPECT_EQ(activations, 1);
    EXPECT_FALSE(window_->is_active());
    // Assigning an empty subscription destroys the one held before, which ends that observer while
    // the other stays.
    a = Subscription();
    platform_.set_appearance(Appearance::light);
    EXPECT_EQ(appearances.size(), 1u) << "a dropped subscription hears nothing";
}

// A part of a frame painted again alone: its primitives are replaced where they lay (those after it move along
// when their number changes), no frame is built, and a frame built in the meantime drops the request.
TEST_F(WindowTest, PartsArePaintedAgainInPlaceWithoutBuildingAFrame) {
    int builds = 0;
    int bars = 1;  // the first part's number of quads
    Hsla second = rgb(0x00ff00);
    // Filled in while painting and cleared at the start of each paint, so it holds the ids of the
    // latest frame only.
    std::vector<Window::PartId> parts;
    // Each quad gets its own x, so the position is enough to recognise it in the painted list.
    const auto quad = [](Window& w, float x, Hsla color) {
        Quad q;
        q.bounds = {{x, 0}, {10, 10}};
        q.background = Background::color(color);
        w.paint_quad(q);
    };
    open([&](Window&, App&) {
        ++builds;
        return AnyElement(div().size_full().child(
            canvas([](Bounds, Window&, App&) { return 0; },
                   [&](Bounds, int&, Window& w, App&) {
                       parts.clear();
                       quad(w, 0, rgb(0x0000ff));
                       // The window calls this during the frame and again for each repaint. It
                       // reads the bars and the colour by reference, so a repaint sees their
                       // current values without the root builder running; the captured variables
                       // have to outlive those calls. The bounds leave room for three bars, the
                       // last ending at 150.
                       parts.push_back(w.paint_part({{100, 0}, {100, 10}}, [&](Window& again) {
                           for (int i = 0; i < bars; ++i) quad(again, 100 + 20 * i, rgb(0xff0000));
                       }));
                       parts.push_back(
                           w.paint_part({{200, 0}, {10, 10}}, [&](Window& again) { quad(again, 200, second); }));
                       quad(w, 300, rgb(0x0000ff));
                   })
                .size_full()));
    });
    // Reads the quads from the frame the surface was given, in paint order. The colours here are
    // Qt's, with alpha in the top byte, unlike those that pixel() returns with alpha in the
    // lowest.
    const auto painted = [&] {
        std::vector<std::pair<float, std::uint32_t>> quads;
        for (const Primitive& p : surface().last_frame().primitives())
            if (const auto* q = std::get_if<Quad>(&p))
                quads.emplace_back(q->bounds.origin.x, to_qcolor(q->background.solid).rgb());
        return quads;
    };
    window_->draw(app());
    ASSERT_EQ(parts.size(), 2u);
    const std::uint64_t frames = window_->frame_count();

    // Changing these makes nothing dirty; the two repaint requests below do.
    bars = 3;
    second = rgb(0xffff00);
    EXPECT_TRUE(window_->repaint_part(parts[0]));
    EXPECT_TRUE(window_->repaint_part(parts[1]));
    EXPECT_FALSE(window_->repaint_part(parts[1] + 100)) << "not a part of the frame drawn last";
    // Returns true although no frame is built: both requests are served in one pass, which is why
    // the repaint count is 1 while the builds and the frame count stand still.
    EXPECT_TRUE(window_->draw_if_dirty(app()));
    EXPECT_FALSE(window_->draw_if_dirty(app())) << "nothing left to paint";
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(window_->frame_count(), frames);
    EXPECT_EQ(window_->part_repaint_count(), 1u);
    using Painted = std::vector<std::pair<float, std::uint32_t>>;
    // The first part grew from one quad to three, so the quads at 200 and 300 move from places 2
    // and 3 to 4 and 5. The order is still the paint order.
    EXPECT_EQ(painted(), (Painted{{0, 0xff0000ffu},
                                  {100, 0xffff0000u},
                                  {120, 0xffff0000u},
                                  {140, 0xffff0000u},
                                  {200, 0xffffff00u},
                                  {300, 0xff0000ffu}}));
    EXPECT_EQ(window_->scene().size(), 6u);

    // The second part again, after the first grew: found where it lies now.
    second = rgb(0x00ff00);
    // The part's quad was at index 2 when its id was given out and is at index 4 now. The same id
    // still works, because no frame has been built since.
    EXPECT_TRUE(window_->repaint_part(parts[1]));
    window_->draw_if_dirty(app());
    EXPECT_EQ(painted()[4], (std::pair<float, std::uint32_t>{200, 0xff00ff00u}));
    EXPECT_EQ(window_->part_repaint_count(), 2u);

    // A frame built before the repaint takes its place.
    EXPECT_TRUE(window_->repaint_part(parts[0]));
    // refresh() asks for a whole frame, which paints the parts anyway. The pending repaint is
    // dropped with it: the builds rise to 2, the repaint count stays at 2, and the second
    // draw_if_dirty() finds nothing left over.
    window_->refresh();
    EXPECT_TRUE(window_->draw_if_dirty(app()));
    EXPECT_FALSE(window_->draw_if_dirty(app()));
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(window_->part_repaint_count(), 2u);
}

}  // namespace
}  // namespace ui

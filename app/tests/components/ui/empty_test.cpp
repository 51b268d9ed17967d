// The empty state: parts that are not set leave nothing behind, long descriptions wrap inside the 20 rem column, and
// the panel centres itself in its parent.

#include "quorvane/components/ui/empty.hpp"

#include "kit_fixture.hpp"
#include "ui_framework/elements/div.hpp"

namespace quorvane::components::ui {
namespace {

using testing::KitTest;
using testing::near;

// Draws the empty-state panel and reads back what was painted. The fixture's show puts the panel
// in a full-size flex box with the id "list" in a 600 by 400 window, and the tests compare that
// box's text, quads and glyph runs with the active theme. The position checks lean on the fixed
// window width, which puts the centre at x = 300.
class EmptyTest : public KitTest {
protected:
    void show(std::function<Empty()> make) {
        KitTest::show(
            [make](::ui::Window&, ::ui::App&) {
                return ::ui::AnyElement(::ui::div().id("list").size_full().flex().child(make()));
            },
            {600, 400});
    }
};

TEST_F(EmptyTest, OnlyTheSetPartsAreDrawn) {
    show([] { return std::move(Empty().title("No hosts yet")); });
    EXPECT_EQ(entry("list")->text, "No hosts yet");
    EXPECT_FALSE(quad_filled(active_theme().surface.to_hsla())) << "no icon box";
    // An assertion rather than an expectation, because the next line indexes the first colour.
    ASSERT_EQ(glyph_colours().size(), 1u);
    EXPECT_FALSE(near(glyph_colours()[0], active_theme().text_muted)) << "the title is not muted";

    show([] { return std::move(Empty().icon("server").title("No hosts yet").description("Add one to connect.")); });
    EXPECT_EQ(entry("list")->text, "No hosts yet Add one to connect.");
    const auto box = quad_filled(active_theme().surface.to_hsla());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->bounds.size.width, 48);
    EXPECT_EQ(box->corner_radii.top_left, 12);
    // A 48 px box centred on x = 300 starts at 300 - 24 = 276.
    EXPECT_EQ(box->bounds.origin.x, 300 - 24) << "centred";
    EXPECT_EQ(glyph_runs_in(active_theme().text_muted.to_hsla()), 1u) << "the description is muted";
}

TEST_F(EmptyTest, ALongDescriptionWrapsInsideTheColumnAndStaysCentred) {
    std::string words;
    for (int i = 0; i < 30; ++i) words += "unreachable ";
    show([words] { return std::move(Empty().title("Nothing").description(words)); });
    // The extents start inverted, so the first glyph run replaces them and later runs can only
    // widen them.
    float left = 1e9f;
    float right = 0;
    float top = 1e9f;
    float bottom = 0;
    for (const ::ui::Primitive& p : window().scene().primitives()) {
        if (const auto* g = std::get_if<::ui::GlyphRunPrimitive>(&p)) {
            // The rectangle is relative to the run, so the run's origin is added to get window
            // coordinates.
            const QRectF r = g->run->boundingRect();
            left = std::min(left, static_cast<float>(g->origin.x + r.left()));
            right = std::max(right, static_cast<float>(g->origin.x + r.right()));
            top = std::min(top, g->origin.y);
            bottom = std::max(bottom, g->origin.y);
        }
    }
    EXPECT_LE(right - left, 320.5f) << "within 20 rem";
    EXPECT_GT(bottom - top, 40) << "several lines";
    EXPECT_NEAR((left + right) / 2, 300, 12) << "centred";
}

}  // namespace
}  // namespace quorvane::components::ui

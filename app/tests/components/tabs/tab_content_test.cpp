/*
 * Draws a tab model in a test window and reads one pixel to tell which tab's content is on screen.
 * The tabs hold swatches of different colours that count their renders, so a test can see both
 * what is shown and whether a hidden view was drawn.
 */
#include <gtest/gtest.h>

#include "quorvane/components/tabs/tab_manager.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/platform/test_platform.hpp"

namespace quorvane::components::tabs {
namespace {

// A content view that fills its space with one colour and counts its renders.
struct Swatch {
    std::uint32_t colour;
    // Points at the caller's counter, which has to outlive any drawing of the view.
    int* renders;
    ui::AnyElement render(ui::Window&, ui::Context<Swatch>&) {
        ++*renders;
        return ui::AnyElement(ui::div().size_full().bg(ui::rgb(colour)));
    }
};

class TabContentTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    ui::AnyView swatch(std::uint32_t colour, int* renders) {
        return ui::AnyView(app().make_entity<Swatch>([&](ui::Context<Swatch>&) { return Swatch{colour, renders}; }));
    }
    std::uint32_t shown() {
        // Pending work runs first so that a model change can mark the window dirty before the
        // draw. The pixel carries alpha in its low byte: red 0xff0000 reads as 0xff0000ff.
        test_.run_until_parked();
        window_->draw_if_dirty(app());
        return ui::testing::pixel(surface().render(ui::rgb(0xffffff)), 50, 50);
    }
};

TEST_F(TabContentTest, OnlyTheActiveTabsViewIsDrawnAndFillsTheSpace) {
    int vault_renders = 0;
    int shell_renders = 0;
    auto model = app().make_entity<TabManager>([&](ui::Context<TabManager>&) {
        return TabManager({Tab{TabIcon::named("vault"), shared_string("Vault"), swatch(0xff0000, &vault_renders), 0}});
    });
    open([model](ui::Window&, ui::App&) {
        return ui::AnyElement(ui::div().size_full().flex().flex_col().child(ui::AnyElement(ui::view(model))));
    });
    EXPECT_EQ(shown(), 0xff0000ffu);
    const TabId shell = TabManagerHandle(model).open(shared_string("Terminal"), TabIcon::named("square-terminal"),
                                                     swatch(0x0000ff, &shell_renders), app());
    EXPECT_EQ(shown(), 0x0000ffffu);
    // Taken once the terminal is showing. Activating the active tab again still notifies, so the
    // next draw would raise this count if Vault were rendered too.
    const int vault_before = vault_renders;
    TabManagerHandle(model).activate(shell, app());
    EXPECT_EQ(shown(), 0x0000ffffu);
    EXPECT_EQ(vault_renders, vault_before) << "a hidden tab's view is not drawn";
    TabManagerHandle(model).close(shell, app());
    EXPECT_EQ(shown(), 0xff0000ffu);
}

}  // namespace
}  // namespace quorvane::components::tabs

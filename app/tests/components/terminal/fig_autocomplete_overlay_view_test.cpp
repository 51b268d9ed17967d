// The completion panel drawn in a window of the test platform: where the selection's highlight is rounded, how the
// list follows the selection only when it changes, and that the wheel over the list never reaches what lies under
// the panel (the terminal).

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "kit_fixture.hpp"
#include "quorvane/components/terminal/fig_autocomplete_overlay.hpp"
#include "ui_framework/elements/div.hpp"

namespace {

using quorvane::components::terminal::fig_autocomplete_overlay;
using terminal_ui::view::TerminalAutocompleteOverlayState;
using terminal_ui::view::TerminalAutocompleteSuggestion;

class OverlayViewTest : public quorvane::components::ui::testing::KitTest {
protected:
    // A grid of 100 x 30 cells of 8 x 16 px at (0, 0), the cursor on the first row.
    void set_suggestions(std::size_t count, std::size_t selected, bool footer = false) {
        state_->suggestions.clear();
        for (std::size_t i = 0; i < count; ++i) {
            TerminalAutocompleteSuggestion s;
            s.name = "item" + std::to_string(i);
            if (footer) s.description = "what it does";
            state_->suggestions.push_back(std::move(s));
        }
        state_->selected_index = selected;
    }
    void open() {
        state_->grid_origin = {0, 0};
        state_->cell_size = {8, 16};
        state_->grid_size = {800, 480};
        state_->anchor = {0, 16};
        show([state = state_, wheel = wheel_under_panel_](::ui::Window& w, ::ui::App& a) {
            return ::ui::AnyElement(
                ::ui::div()
                    .id("terminal")
                    .relative()
                    .size_full()
                    .on_scroll_wheel([wheel](const ::ui::ScrollWheelEvent&, ::ui::Window&, ::ui::App&) { ++*wheel; })
                    .child(fig_autocomplete_overlay(*state, w, a)));
        });
    }
    ::ui::Hsla selected_colour() {
        ::ui::Rgba blue = active_theme().palette.blue;
        blue.a = 0.25f;
        return blue.to_hsla();
    }
    std::optional<::ui::Quad> highlight() { return quad_filled(selected_colour()); }

    std::shared_ptr<TerminalAutocompleteOverlayState> state_ = std::make_shared<TerminalAutocompleteOverlayState>();
    std::shared_ptr<int> wheel_under_panel_ = std::make_shared<int>(0);
};

TEST_F(OverlayViewTest, TheHighlightIsRoundedOnlyAtTheListsOwnEnds) {
    struct Case {
        std::size_t selected;
        bool footer;
        bool top_rounded;
        bool bottom_rounded;
    };
    const Case cases[] = {
        {0, false, true, false},
        {1, false, false, false},
        {2, false, false, true},
        {2, true, false, false},  // the footer is below the last row
    };
    for (const Case& c : cases) {
        set_suggestions(3, c.selected, c.footer);
        open();
        const auto quad = highlight();
        ASSERT_TRUE(quad) << c.selected;
        EXPECT_EQ(quad->corner_radii.top_left > 0, c.top_rounded) << c.selected << "/" << c.footer;
        EXPECT_EQ(quad->corner_radii.top_right > 0, c.top_rounded) << c.selected << "/" << c.footer;
        EXPECT_EQ(quad->corner_radii.bottom_left > 0, c.bottom_rounded) << c.selected << "/" << c.footer;
        EXPECT_EQ(quad->corner_radii.bottom_right > 0, c.bottom_rounded) << c.selected << "/" << c.footer;
    }
}

TEST_F(OverlayViewTest, TheListRevealsTheSelectionOnlyWhenItChanges) {
    set_suggestions(12, 11);
    open();
    frames(2);
    const auto list = bounds("terminal-fig-autocomplete-list");
    ASSERT_TRUE(list);
    EXPECT_NEAR(list->size.height, 200, 0.5) << "eight rows and the 8 px reserve";
    auto selected_in_view = [&] {
        const auto quad = highlight();
        return quad && quad->bounds.origin.y >= list->origin.y - 0.5f &&
               quad->bounds.origin.y + quad->bounds.size.height <= list->origin.y + list->size.height + 0.5f;
    };
    EXPECT_TRUE(selected_in_view()) << "a selection past the first eight rows is scrolled into view";

    // The user's own scrolling stays while the selection, the count and the name stay the same.
    surface().simulate_mouse_move({40, list->origin.y + 100});
    frames();
    surface().simulate_scroll({40, list->origin.y + 100}, {0, 400});
    frames(2);
    EXPECT_FALSE(selected_in_view()) << "the wheel scrolled the list back to its top";
    EXPECT_EQ(*wheel_under_panel_, 0) << "the wheel over the list does not reach the terminal";
    window().refresh();
    frames(2);
    EXPECT_FALSE(selected_in_view()) << "an unchanged selection is not revealed again";

    // A new answer with another count reveals the selection again.
    set_suggestions(13, 11);
    window().refresh();
    frames(2);
    EXPECT_TRUE(selected_in_view());
}

}  // namespace

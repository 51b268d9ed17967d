// The completion panel's layout: selection and row counts, the footer, and where the panel goes in the grid.

#include "quorvane/components/terminal/fig_autocomplete_overlay.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quorvane::components::terminal;
using terminal_ui::view::TerminalAutocompleteOverlayState;
using terminal_ui::view::TerminalAutocompleteSuggestion;

constexpr float kLeft = 10;
constexpr float kTop = 20;
constexpr float kCellWidth = 8;
constexpr float kCellHeight = 16;

// A grid at (10, 20) of `columns` x `rows` cells of 8 x 16 px, the cursor at (`column`, `line`).
TerminalAutocompleteOverlayState state(std::size_t suggestions, int columns, int rows, int column, int line) {
    TerminalAutocompleteOverlayState s;
    for (std::size_t i = 0; i < suggestions; ++i) {
        TerminalAutocompleteSuggestion suggestion;
        suggestion.name = "item" + std::to_string(i);
        s.suggestions.push_back(std::move(suggestion));
    }
    s.grid_origin = {kLeft, kTop};
    s.cell_size = {kCellWidth, kCellHeight};
    s.grid_size = {columns * kCellWidth, rows * kCellHeight};
    s.anchor = {kLeft + column * kCellWidth, kTop + (line + 1) * kCellHeight};
    return s;
}

TEST(OverlayLayout, SelectionAndRows) {
    struct Case {
        std::size_t suggestions;
        std::size_t selected_index;
        std::size_t max_visible_rows;
        std::size_t selected;
        std::size_t visible_rows;
        float list_reserve;
    };
    const Case cases[] = {
        {12, 3, 8, 3, 8, 200},  // the default eight rows: 8 x 24 + 8, and the list scrolls
        {3, 7, 8, 2, 3, 80},    // past the end: the last suggestion
        {3, 1, 0, 1, 1, 32},    // no rows asked for: one
        {0, 5, 8, 0, 1, 32},    // an empty list still reserves a row
    };
    for (const Case& c : cases) {
        auto s = state(c.suggestions, 100, 40, 0, 0);
        s.selected_index = c.selected_index;
        s.max_visible_rows = c.max_visible_rows;
        const OverlayLayout layout = overlay_layout(s);
        EXPECT_EQ(layout.count, c.suggestions);
        EXPECT_EQ(layout.selected, c.selected) << c.suggestions << "/" << c.selected_index;
        EXPECT_EQ(layout.visible_rows, c.visible_rows) << c.suggestions << "/" << c.max_visible_rows;
        EXPECT_FLOAT_EQ(layout.list_reserve, c.list_reserve);
    }
}

TEST(OverlayLayout, TheFooterDescribesTheSelectedSuggestion) {
    auto s = state(3, 100, 40, 0, 0);
    s.suggestions[0].description = "Switch branches";
    s.suggestions[0].arg_labels = {"branch"};
    s.suggestions[1].description = "";  // present but empty: still a footer
    s.suggestions[2].arg_labels = {"<file>", "[more]"};
    const std::optional<std::string> expected[] = {"Switch branches", "", "<file> [more]"};
    for (std::size_t i = 0; i < 3; ++i) {
        s.selected_index = i;
        const OverlayLayout layout = overlay_layout(s);
        EXPECT_EQ(layout.footer, expected[i]) << i;
        EXPECT_FLOAT_EQ(layout.footer_height, 28) << i;
    }
    s.suggestions[2].arg_labels.clear();
    s.selected_index = 2;
    EXPECT_EQ(overlay_layout(s).footer, std::nullopt);
    EXPECT_FLOAT_EQ(overlay_layout(s).footer_height, 0);
}

TEST(OverlayLayout, WidthAndHorizontalPlace) {
    struct Case {
        int columns;
        int column;
        float width;
        float x;
    };
    const Case cases[] = {
        {38, 20, 304, kLeft},                             // narrower than the panel: the whole grid, from its left
        {125, 10, 320, kLeft + 10 * kCellWidth},          // at the cursor's column
        {125, 120, 320, kLeft + 125 * kCellWidth - 320},  // near the right edge: ending there
        {40, 0, 320, kLeft},                              // exactly 320 wide
    };
    for (const Case& c : cases) {
        const OverlayLayout layout = overlay_layout(state(3, c.columns, 40, c.column, 0));
        EXPECT_FLOAT_EQ(layout.width, c.width) << c.columns << "/" << c.column;
        EXPECT_FLOAT_EQ(layout.x, c.x) << c.columns << "/" << c.column;
    }
}

TEST(OverlayLayout, BelowAboveAndShrinking) {
    struct Case {
        const char* what;
        int rows;
        int line;
        bool footer;
        bool above;
        float list_height;
        float y;
    };
    // Three suggestions reserve 3 x 24 + 8 = 80 px; with a footer 108 px are needed.
    const Case cases[] = {
        {"room below", 40, 0, false, false, 80, kTop + kCellHeight},
        {"last row: above", 40, 39, false, true, 80, kTop + 39 * kCellHeight - 80},
        {"equal room stays below", 9, 4, false, false, 64, kTop + 5 * kCellHeight},
        {"more room above", 9, 5, false, true, 80, kTop + 5 * kCellHeight - 80},
        {"little room both ways: shrinks", 5, 2, false, false, 32, kTop + 3 * kCellHeight},
        {"footer needs its room too", 40, 0, true, false, 80, kTop + kCellHeight},
        {"room smaller than the footer: no list", 2, 0, true, false, 0, kTop + kCellHeight - 12},
    };
    for (const Case& c : cases) {
        auto s = state(3, 100, c.rows, 0, c.line);
        if (c.footer) s.suggestions[0].description = "help";
        const OverlayLayout layout = overlay_layout(s);
        EXPECT_EQ(layout.above, c.above) << c.what;
        EXPECT_FLOAT_EQ(layout.list_height, c.list_height) << c.what;
        EXPECT_FLOAT_EQ(layout.y, c.y) << c.what;
        EXPECT_LE(layout.y + layout.list_height + layout.footer_height, kTop + c.rows * kCellHeight + 0.001f)
            << c.what << ": inside the grid";
        EXPECT_GE(layout.y, kTop) << c.what;
    }
}

}  // namespace

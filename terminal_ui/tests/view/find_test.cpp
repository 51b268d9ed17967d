// Find over history and screen: overlapping matches, Unicode case folding, whole words, soft wraps, trailing
// blanks, stepping between matches, revealing the current one, and the highlight spans of the visible rows.

#include "terminal_ui/view/find.hpp"

#include <gtest/gtest.h>

#include "terminal_fixture.hpp"

namespace terminal_ui::view {
namespace {

using testing::TerminalFixture;

// Start columns of the matches of `query` on a 20-column terminal showing `text`.
std::vector<std::size_t> starts(std::string_view text, std::string_view query, FindOptions options = {}) {
    TerminalFixture f(20, 3);
    f.feed(text);
    std::vector<std::size_t> out;
    for (const auto& m : find_matches(*f.terminal, query, options)) out.push_back(m.start_column);
    return out;
}

TEST(FindTest, MatchRules) {
    using Starts = std::vector<std::size_t>;
    const FindOptions exact{true, false};
    const FindOptions word{false, true};
    struct Case {
        std::string text, query;
        FindOptions options;
        Starts starts;
    };
    const std::vector<Case> cases = {
        {"abc", "", {}, {}},
        {"aaa", "aa", {}, {0, 1}},  // overlapping
        {"Error ERROR error", "Error", {}, {0, 6, 12}},
        {"Error ERROR error", "Error", exact, {0}},
        {"\xc3\x89"
         "cole \xc3\xa9"
         "cole",
         "\xc3\xa9"
         "COLE",
         {},
         {0, 6}},  // non-ASCII case folding
        {"stra\xc3\x9f"
         "e",
         "STRA\xe1\xba\x9e"
         "E",
         {},
         {0}},                                      // capital sharp s lowers to sharp s
        {"\xcf\x83\xcf\x82", "\xce\xa3", {}, {0}},  // capital sigma is small sigma, not final sigma
        {"\xc4\xb0x ix", "\xc4\xb0", {}, {0}},      // dotted capital I lowers to two characters: only itself
        {"a cat. concat cat_x cat2", "cat", word, {2}},
        {"(cat)", "cat", word, {1}},
        {"cat\xc3\xa9 cat", "cat", word, {5}},  // a letter outside ASCII touches the first
        {"ab   ", "b ", {}, {}},                // trailing blanks of the line take no part
        {"ab c", "b c", {}, {1}},
        {"\xe5\xad\x97\xe5\xad\x97x", "\xe5\xad\x97x", {}, {2}},  // wide characters once, at their left halves
    };
    for (const Case& c : cases) EXPECT_EQ(starts(c.text, c.query, c.options), c.starts) << c.text << " / " << c.query;
}

TEST(FindTest, MatchesCrossSoftWrapsAndReachIntoHistory) {
    TerminalFixture f(10, 3);
    f.feed("first\r\nxxxxxxxneedle\r\nmore\r\nlast");  // "needle" wraps after "nee"; "first" goes into history
    const auto matches = find_matches(*f.terminal, "needle", {});
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0], (FindMatch{-1, 7, 0, 2}));
    const auto history = find_matches(*f.terminal, "FIRST", {});
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0], (FindMatch{-2, 0, -2, 4}));

    FindState find;
    find.open = true;
    find.matches = matches;
    find.current_match = 0;
    ASSERT_TRUE(f.terminal->scroll_display(1));  // rows: the wrapped pair, then "more"
    const auto highlights = visible_find_highlights(find, 3, 10, 1);
    ASSERT_EQ(highlights.size(), 3u);
    EXPECT_EQ(highlights[0].current, (std::vector<FindSpan>{{7, 9}}));
    EXPECT_EQ(highlights[1].current, (std::vector<FindSpan>{{0, 2}}));
    EXPECT_TRUE(highlights[2].current.empty() && highlights[2].other.empty());
}

TEST(FindTest, HighlightsSplitCurrentAndOtherAndSkipInvisibleRows) {
    FindState find;
    find.matches = {{-1, 2, -1, 3}, {0, 1, 0, 4}, {1, 8, 2, 12}, {4, 0, 4, 1}, {2, 5, 1, 0}};
    find.current_match = 1;
    EXPECT_EQ(visible_find_highlights(find, 3, 10, 0), VisibleFindHighlights(3));  // closed bar: nothing
    find.open = true;
    const auto h = visible_find_highlights(find, 3, 10, 0);
    EXPECT_EQ(h[0].current, (std::vector<FindSpan>{{1, 4}}));
    EXPECT_TRUE(h[0].other.empty());
    EXPECT_EQ(h[1].other, (std::vector<FindSpan>{{8, 9}}));  // runs to the last column
    EXPECT_EQ(h[2].other, (std::vector<FindSpan>{{0, 9}}));  // end column clamped
    const auto scrolled = visible_find_highlights(find, 3, 10, 1);
    EXPECT_EQ(scrolled[0].other, (std::vector<FindSpan>{{2, 3}}));
    EXPECT_TRUE(visible_find_highlights(find, 0, 10, 0).empty());
}

TEST(FindTest, RefreshKeepsTheCurrentMatchWhileItExists) {
    TerminalFixture f(10, 4);
    f.feed("ab\r\nab\r\nab");
    FindState find;
    find.query = "ab";
    find.dirty = true;
    refresh_find_matches(find, *f.terminal);
    ASSERT_EQ(find.matches.size(), 3u);
    EXPECT_EQ(find.current_match, 0u);
    EXPECT_FALSE(find.dirty);
    EXPECT_EQ(find.revision, 1u);

    refresh_find_matches(find, *f.terminal);  // not dirty: nothing
    EXPECT_EQ(find.revision, 1u);

    EXPECT_TRUE(select_next_find_match(find));
    EXPECT_TRUE(select_next_find_match(find));
    EXPECT_EQ(find.current_match, 2u);
    find.dirty = true;
    refresh_find_matches(find, *f.terminal);
    EXPECT_EQ(find.current_match, 2u);

    f.feed("\r\nx\r\ny");  // the screen scrolls: the lines of the matches change
    find.dirty = true;
    refresh_find_matches(find, *f.terminal);
    EXPECT_EQ(find.current_match, 0u);

    find.query = "zz";
    find.dirty = true;
    refresh_find_matches(find, *f.terminal);
    EXPECT_TRUE(find.matches.empty());
    EXPECT_FALSE(find.current_match);
    EXPECT_FALSE(select_next_find_match(find));
    EXPECT_FALSE(select_previous_find_match(find));
}

TEST(FindTest, NextAndPreviousWrapAround) {
    FindState find;
    find.matches.resize(3);
    find.current_match = 2;
    EXPECT_TRUE(select_next_find_match(find));
    EXPECT_EQ(find.current_match, 0u);
    EXPECT_TRUE(select_previous_find_match(find));
    EXPECT_EQ(find.current_match, 2u);
    find.current_match.reset();
    EXPECT_TRUE(select_previous_find_match(find));
    EXPECT_EQ(find.current_match, 2u);
    EXPECT_EQ(find.revision, 3u);
}

TEST(FindTest, RevealScrollsTheCurrentMatchIntoView) {
    TerminalFixture f(10, 3, 50);
    std::string lines;
    for (int i = 0; i < 10; ++i) lines += "l" + std::to_string(i) + "\r\n";
    f.feed(lines + "end");  // history: l0..l7 (lines -8..-1); screen: l8, l9, end
    FindState find;
    find.matches = {{-8, 0, -8, 1}, {-2, 0, -2, 1}, {1, 0, 1, 1}};

    find.current_match = 0;
    EXPECT_TRUE(reveal_current_find_match(find, *f.terminal, std::nullopt));
    EXPECT_EQ(f.terminal->scroll_state().display_offset, 8u);  // on the top row

    find.current_match = 2;  // below the viewport now: onto the bottom row
    EXPECT_TRUE(reveal_current_find_match(find, *f.terminal, 3));
    EXPECT_EQ(f.terminal->scroll_state().display_offset, 1u);
    EXPECT_FALSE(reveal_current_find_match(find, *f.terminal, 3));  // visible: no move

    find.current_match = 1;  // line -2 at offset 1 is above: top row again
    EXPECT_TRUE(reveal_current_find_match(find, *f.terminal, 3));
    EXPECT_EQ(f.terminal->scroll_state().display_offset, 2u);
    find.current_match.reset();
    EXPECT_FALSE(reveal_current_find_match(find, *f.terminal, 3));
}

}  // namespace
}  // namespace terminal_ui::view

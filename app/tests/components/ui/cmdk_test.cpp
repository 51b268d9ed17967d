#include "quorvane/components/ui/cmdk.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvane_core/lib/text.hpp"
#include "ui_framework/test_app.hpp"

namespace quorvane::components::ui::cmdk {
namespace {

using Positions = std::vector<std::size_t>;

Command host_row() {
    return Command::create()
        .with_icon("server")
        .with_label("Deploy Web Server")
        .with_detail("web-01.example.com:22")
        .with_search_text("Deploy Web Server web-01.example.com 22 0190a5c2-7b3e-7000-8000-00000000beef");
}

TEST(CommandMatchTest, TheFirstTextThatMatchesDecides) {
    struct Case {
        const char* query;
        std::optional<CommandMatch> want;
    };
    const Case cases[] = {
        {"", CommandMatch{{}, kEmptyQueryScore}},
        // The detail starts with "web" too, but the label is tried first.
        {"web", CommandMatch{{{7, 8, 9}, {}}, 993}},
        {"deploy", CommandMatch{{{0, 1, 2, 3, 4, 5}, {}}, 1000}},
        // Scattered over the label: d, w, s with 6 and 3 characters between them.
        {"dws", CommandMatch{{{0, 7, 11}, {}}, 410}},
        {"example", CommandMatch{{{}, {7, 8, 9, 10, 11, 12, 13}}, 993}},
        // Only the search text holds the item id: listed, nothing highlighted.
        {"beef", CommandMatch{{{}, {}}, 928}},
        {"zz", std::nullopt},
    };
    const Command row = host_row();
    for (const Case& c : cases) {
        const std::optional<CommandMatch> got = row.match_query(c.query);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.query;
        if (!got) continue;
        EXPECT_EQ(got->highlights, c.want->highlights) << c.query;
        EXPECT_EQ(got->score, c.want->score) << c.query;
    }
}

TEST(CommandMatchTest, TextsAreLowerCasedInFullBeforeMatching) {
    const Command row = Command::create().with_label("\u0130STANBUL Gateway").with_detail("\u00d6L\u00c7\u00dcM");
    // "İ" lowers to "i" and a combining dot: the positions count the lower-cased bytes.
    EXPECT_EQ(row.match_query("stan")->highlights.label, (Positions{3, 4, 5, 6}));
    EXPECT_EQ(row.match_query("\u00f6l\u00e7")->highlights.detail, (Positions{0, 2, 3}));
}

TEST(CommandMatchTest, WhatIsMatchedWhenTextsAreMissing) {
    struct Case {
        const char* what;
        Command row;
        const char* query;
        bool matches;
    };
    Case cases[] = {
        {"no label: the detail is still matched", Command::create().with_detail("only detail"), "detail", true},
        {"no search text: the label stands in for it", Command::create().with_label("Lock"), "lk", true},
        {"a label that does not match and nothing else hides the row", Command::create().with_label("Lock"), "x",
         false},
        {"an empty row matches the empty query only", Command::create(), "", true},
        {"an empty row matches no other query", Command::create(), "a", false},
        {"the search text replaces the label as the last text", Command::create().with_label("A").with_search_text("b"),
         "b", true},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.row.match_query(c.query).has_value(), c.matches) << c.what;
    }
}

TEST(CommandTest, TheInterfaceHandsOutCopiesAndSharedCallbacks) {
    ::ui::TestApp test;
    int runs = 0;
    bool visible = false;
    CmdkPage page = CmdkPage::from_provider([](const std::string&, ::ui::App&) {
                        return std::vector<CommandNode>{};
                    }).with_placeholder("Search hosts\u2026");
    const Command row = Command::create()
                            .with_label("Connect to host...")
                            .with_page(page)
                            .with_visible_when([&visible](::ui::App&) { return visible; })
                            .with_action([&runs](::ui::Window&, ::ui::App&) { ++runs; });
    EXPECT_FALSE(row.is_visible(test.app()));
    visible = true;
    EXPECT_TRUE(row.is_visible(test.app())) << "the predicate is asked every time";
    EXPECT_TRUE(Command::create().is_visible(test.app())) << "no predicate: always listed";
    EXPECT_EQ(row.search_text(), "Connect to host...") << "the label stands in for the search text";
    EXPECT_EQ(Command::create().search_text(), std::nullopt);
    EXPECT_EQ(row.page()->placeholder, "Search hosts\u2026");
    EXPECT_EQ(row.provider(), page.provider) << "the page's provider, shared";
    EXPECT_EQ(Command::create().provider(), nullptr);

    const Command copy = row;
    EXPECT_EQ(copy.action(), row.action()) << "copies share the callback";
    EXPECT_EQ(row.secondary_action(), nullptr);
    EXPECT_EQ(row.on_select(), nullptr);
}

TEST(DisplayedPositionsTest, LowerCasedPositionsLandOnWholeCharactersOfTheShownText) {
    struct Case {
        const char* what;
        std::string shown;
        Positions lowered;
        Positions want;
    };
    const Case cases[] = {
        {"ASCII maps one to one", "Deploy", {0, 2, 5}, {0, 2, 5}},
        {"letters whose lower case has the same length", "\u00c4\u00d6x", {2, 4}, {2, 4}},
        {"a longer lower case: its first byte is the character", "\u0130stanbul", {0, 3, 4}, {0, 2, 3}},
        {"a longer lower case: the combining dot is no character shown", "\u0130stanbul", {1, 3}, {2}},
        {"a shorter lower case shifts what follows forwards", "\u1e9ex", {0, 2}, {0, 3}},
        {"final sigma keeps its length", "\u03a3\u0391\u03a3", {0, 4}, {0, 4}},
        {"positions past the end are dropped", "ab", {1, 2, 7}, {1}},
        {"nothing stays nothing", "abc", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(displayed_positions(c.shown, c.lowered), c.want) << c.what;
    }
}

TEST(DisplayedPositionsTest, AgreesWithTheMatcherOnMixedText) {
    // Every position the matcher gives on the lower-cased text lands on a character of the shown text, in order.
    const std::string shown = "\u0130zmir \u1e9eERVER \u00c5lesund";
    const Command row = Command::create().with_label(shown);
    const std::optional<CommandMatch> found = row.match_query("izmr ßer ål");
    ASSERT_TRUE(found);
    const Positions mapped = displayed_positions(shown, found->highlights.label);
    EXPECT_EQ(mapped, (Positions{0, 2, 3, 5, 6, 7, 10, 11, 15, 16, 18}));
}

TEST(SnippetPreviewTest, OneLineOfAtMostSeventyTwoCharacters) {
    struct Case {
        const char* what;
        std::string text;
        std::string want;
    };
    const std::string seventy_two(72, 'a');
    const Case cases[] = {
        {"empty", "", ""},
        {"white space only", " \n\t ", ""},
        {"lines and runs of blanks become single spaces", "  cd /srv/app\n\tgit pull  &&\r\nmake  ",
         "cd /srv/app git pull && make"},
        {"Unicode white space separates words", "echo\u3000one\u00a0two\u2028three", "echo one two three"},
        {"72 characters are shown whole", seventy_two, seventy_two},
        {"73 characters become 72 and an ellipsis", seventy_two + "b", seventy_two + "..."},
        {"the cut counts characters after joining", "a" + std::string(10, ' ') + std::string(71, 'c'),
         "a " + std::string(70, 'c') + "..."},
        {"a multi-byte character at the cut is kept whole", std::string(71, 'a') + "\u00e9\u65e5",
         std::string(71, 'a') + "\u00e9..."},
        {"a four-byte character after the cut is dropped whole", seventy_two + "\U0001F680", seventy_two + "..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(snippet_preview(c.text), c.want) << c.what;
    }
}

}  // namespace
}  // namespace quorvane::components::ui::cmdk

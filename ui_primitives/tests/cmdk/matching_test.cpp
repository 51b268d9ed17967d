// The palette's fuzzy scorer, its filter and ranking, and the highlighted label: scores and positions for
// substrings and scattered hits, saturation, stable ranking, separators and hidden entries, and highlight runs,
// including labels whose lower case is longer than the label shown.

#include "ui_primitives/cmdk/matching.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvane_core/lib/text.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_primitives/cmdk/highlighted_text.hpp"

namespace ui_primitives::cmdk {
namespace {

using Positions = std::vector<std::size_t>;

TEST(MatchAndScoreTest, SubstringsAndScatteredHits) {
    struct Case {
        std::string text;
        std::string query;
        std::optional<ScoredMatch> want;
    };
    const std::string gap49 = "a" + std::string(49, 'x') + "b";
    const std::string gap50 = "a" + std::string(50, 'x') + "b";
    const std::string huge_gap = "a" + std::string(1'000'000, 'x') + "b";
    const std::vector<Case> cases = {
        {"open settings", "Set", ScoredMatch{{5, 6, 7}, 995}},
        {"open settings", "ost", ScoredMatch{{0, 5, 7}, 450}},
        {"open settings", "OST", ScoredMatch{{0, 5, 7}, 450}},  // the query's case does not matter
        {"open settings", "open", ScoredMatch{{0, 1, 2, 3}, 1000}},
        {"\u00e9a-b", "\u00e9b", ScoredMatch{{0, 4}, 480}},  // é is two bytes; 'a' and '-' lie between
        {"\u00e9t\u00e9", "\u00c9T", ScoredMatch{{0, 2}, 1000}},
        {"lock account", "z", std::nullopt},
        {"lock account", "lac", ScoredMatch{{0, 5, 6}, 460}},
        {"lock account", "tl", std::nullopt},  // in order only
        {"anything", "", ScoredMatch{{}, 1000}},
        {"", "a", std::nullopt},
        {gap49, "ab", ScoredMatch{{0, 50}, 10}},
        {gap50, "ab", ScoredMatch{{0, 51}, 0}},  // still a match, at score 0
        {huge_gap, "ab", ScoredMatch{{0, 1'000'001}, 0}},
        {std::string(999, 'x') + "abc", "abc", ScoredMatch{{999, 1000, 1001}, 1}},
        {std::string(1000, 'x') + "abc", "abc", ScoredMatch{{1000, 1001, 1002}, 0}},
        // ΟΣ lower-cases in full to "ος" (final sigma), which the text lacks; character by character Σ is σ, so
        // the hits are consecutive: the best scattered score.
        {"\u03bf\u03c3\u03b1", "\u039f\u03a3", ScoredMatch{{0, 2}, 500}},
        {"kelvin", "\u212a", ScoredMatch{{0}, 1000}},  // the Kelvin sign lower-cases to k
    };
    for (const Case& c : cases) {
        const std::string shown = c.text.size() > 40 ? c.text.substr(0, 40) + "..." : c.text;
        EXPECT_EQ(match_and_score(c.text, c.query), c.want) << "\"" << shown << "\" / \"" << c.query << "\"";
    }
}

// An application entry scored on its lower-cased label, as the application's own entries are.
class Entry final : public CommandItem {
public:
    Entry(std::string label, bool visible = true) : label_(std::move(label)), visible_(visible) {}
    bool is_visible(ui::App&) const override { return visible_; }
    std::optional<std::string> label_text() const override { return label_; }
    std::optional<QueryMatch> match_query(std::string_view query) const override {
        auto found = match_and_score(quorvane_core::to_lower_full(label_), query);
        if (!found) return std::nullopt;
        return QueryMatch{{found->positions, {}}, found->score};
    }
    ui::AnyElement render(bool, const CommandHighlights&, ui::Window&, ui::App&) const override { return ui::div(); }

private:
    std::string label_;
    bool visible_;
};

std::string describe(const CommandNode& node) {
    if (node.is_separator()) return "---";
    if (const CommandItem* item = node.custom()) return *item->label_text();
    return node.command()->label.value_or("(no label)");
}

TEST(VisibleCommandsTest, FilterAndRankKeepPageOrderAmongEquals) {
    ui::TestApp test;
    auto page = [] {
        cmd::Command unlabelled;
        return std::vector<CommandNode>{
            cmd::Command::labelled("Open Settings"),
            cmd::Command::labelled("Lock account"),
            Separator{},
            std::make_shared<Entry>("Settings sync"),
            std::make_shared<Entry>("Secret settings", false),
            unlabelled,
            cmd::Command::labelled("Select theme"),
            cmd::Command::labelled("Set theme"),
        };
    };
    struct Case {
        const char* query;
        std::vector<std::string> rows;
        std::vector<std::uint32_t> scores;
    };
    const std::uint32_t all = 4294967295u;
    const std::vector<Case> cases = {
        {"",
         {"Open Settings", "Lock account", "---", "Settings sync", "(no label)", "Select theme", "Set theme"},
         {all, all, all, all, all, all, all}},
        // "settings sync" and "set theme" both start with "set" (1000); equal scores keep the page order. "select
        // theme" has s, e, then t three characters on: 470.
        {"set", {"Settings sync", "Set theme", "Open Settings", "Select theme"}, {1000, 1000, 995, 470}},
        {"z", {}, {}},
        {"ac", {"Lock account"}, {995}},  // the hidden "Secret settings" would match too
    };
    // A page given to be consumed, and one kept (with its folded labels, as the palette keeps its root's).
    const std::vector<CommandNode> kept = page();
    LabelFolds folds;
    for (const Case& c : cases) {
        for (const bool keep : {false, true}) {
            std::vector<std::string> rows;
            std::vector<std::uint32_t> scores;
            for (const VisibleCommand& v : keep ? visible_commands(kept, c.query, test.app(), &folds)
                                                : visible_commands(page(), c.query, test.app())) {
                rows.push_back(describe(v.node));
                scores.push_back(v.score);
            }
            EXPECT_EQ(rows, c.rows) << "query \"" << c.query << "\"" << (keep ? ", kept page" : "");
            EXPECT_EQ(scores, c.scores) << "query \"" << c.query << "\"" << (keep ? ", kept page" : "");
        }
    }
    // Kept folded labels follow the page they are used with: a label changed in place is folded again.
    const std::vector<CommandNode> changed = {cmd::Command::labelled("Unlock"), cmd::Command::labelled("Lock account")};
    const std::vector<VisibleCommand> unlocked = visible_commands(changed, "unl", test.app(), &folds);
    ASSERT_EQ(unlocked.size(), 1u);
    EXPECT_EQ(describe(unlocked[0].node), "Unlock");
    EXPECT_TRUE(visible_commands(changed, "open", test.app(), &folds).empty());
    // Highlights of a built-in command are label positions in the lower-cased label.
    auto row = visible_command_for_node(cmd::Command::labelled("Open Settings"), "set", test.app());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->highlights, (CommandHighlights{{5, 6, 7}, {}}));
}

struct HighlightRun {
    std::size_t length;
    bool highlighted;
    friend bool operator==(const HighlightRun&, const HighlightRun&) = default;
};

std::vector<HighlightRun> runs_of(const std::string& text, const Positions& positions) {
    ui::TextStyle base;
    base.color = ui::rgb(0x000000);
    std::vector<HighlightRun> out;
    for (const ui::TextRun& r : highlighted_runs(text, positions, base, std::nullopt, std::nullopt)) {
        out.push_back({r.len, r.color == kDefaultHighlightColor});
    }
    return out;
}

TEST(HighlightedTextTest, PositionsMergeIntoRuns) {
    struct Case {
        std::string text;
        Positions positions;
        std::vector<HighlightRun> runs;
    };
    const std::vector<Case> cases = {
        {"settings", {0, 1, 2, 5}, {{3, true}, {2, false}, {1, true}, {2, false}}},
        {"settings", {7}, {{7, false}, {1, true}}},
        {"settings", {}, {{8, false}}},
        {"\u00e9a-b", {0, 4}, {{2, true}, {2, false}, {1, true}}},  // a whole two-byte character
        {"\u00e9a-b", {1, 4}, {{4, false}, {1, true}}},             // inside a character: skipped
        {"abc", {1, 7, 99}, {{1, false}, {1, true}, {1, false}}},   // past the end: skipped
        {"abc", {2, 1}, {{2, false}, {1, true}}},                   // out of order: skipped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runs_of(c.text, c.positions), c.runs) << c.text;
    }
}

TEST(HighlightedTextTest, ColoursLayTheHighlightOverTheBase) {
    ui::TextStyle base;
    base.color = ui::rgb(0x000000);
    base.font_weight = ui::FontWeight::semibold();
    const auto runs =
        highlighted_runs("abc", {1}, base, ui::rgb(0xffffff), ui::Hsla{0, 1, 0.5f, 0.5f} /* red at half alpha */);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].color, ui::rgb(0xffffff)) << "the text colour replaces the base colour";
    const ui::Rgba mixed = runs[1].color.to_rgba();
    EXPECT_NEAR(mixed.r, 1.0f, 1e-3);
    EXPECT_NEAR(mixed.g, 0.5f, 1e-3);
    EXPECT_NEAR(mixed.b, 0.5f, 1e-3);
    EXPECT_EQ(runs[1].font.weight, ui::FontWeight::semibold()) << "a highlight changes the colour only";
    EXPECT_EQ(highlighted_runs("abc", {1}, base, std::nullopt, ui::rgb(0x00ff00))[1].color, ui::rgb(0x00ff00));
}

TEST(HighlightedTextTest, ALabelWhoseLowerCaseIsLongerStaysInBounds) {
    // İ lower-cases to i + a combining dot: the lower-cased label is one byte longer than the one shown, so the
    // palette's positions run one byte past the shown text's characters.
    const std::string shown = "\u0130stanbul settings";
    const std::string lowered = quorvane_core::to_lower_full(shown);
    ASSERT_EQ(lowered.size(), shown.size() + 1);
    for (const char* query : {"settings", "gs", "\u0130", "i", "sta"}) {
        const auto found = match_and_score(lowered, query);
        ASSERT_TRUE(found) << query;
        std::size_t covered = 0;
        for (const HighlightRun& r : runs_of(shown, found->positions)) covered += r.length;
        EXPECT_EQ(covered, shown.size()) << query;
    }
    EXPECT_EQ(match_and_score(lowered, "gs")->positions, (Positions{17, 18}));
    EXPECT_EQ(runs_of(shown, {17, 18}), (std::vector<HighlightRun>{{17, false}, {1, true}})) << "18 lies past the end";
}

class HighlightedTextWindowTest : public ::testing::Test, protected ui::testing::WindowHarness {};

TEST_F(HighlightedTextWindowTest, WithoutPositionsTheTextKeepsItsInheritedStyle) {
    ASSERT_TRUE(platform_.text_system().add_font(ui::testing::read_file(ui::testing::kHackRegularPath)));
    const ui::Hsla inherited = ui::rgb(0x445566);
    auto glyph_colors = [&](Positions positions, std::optional<ui::Hsla> text_color = ui::rgb(0xff0000)) {
        open([&](ui::Window& w, ui::App&) {
            return ui::AnyElement(ui::div().font_family("Hack").text_color(inherited).child(
                ui::div().child(render_highlighted_text("settings", positions, text_color, std::nullopt, w))));
        });
        std::vector<ui::Hsla> colors;
        for (const ui::Primitive& p : window_->scene().primitives()) {
            if (const auto* g = std::get_if<ui::GlyphRunPrimitive>(&p)) colors.push_back(g->color);
        }
        return colors;
    };
    EXPECT_EQ(glyph_colors({}), std::vector<ui::Hsla>{inherited}) << "the text colour is not used";
    EXPECT_EQ(glyph_colors({0}), (std::vector<ui::Hsla>{kDefaultHighlightColor, ui::rgb(0xff0000)}));
    // Without a text colour the other characters keep the colour inherited where the text is laid out (not the
    // window's style while the row is being built).
    EXPECT_EQ(glyph_colors({0}, std::nullopt), (std::vector<ui::Hsla>{kDefaultHighlightColor, inherited}));
}

}  // namespace
}  // namespace ui_primitives::cmdk

// Completion row icons: the reference parsers, the remote icon paths (against the assets the program carries), the
// kind colours and glyphs, and which icon each kind of icon text resolves to.

#include "quorvane/components/terminal/fig_icons.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "quorvane/shared/assets/embedded_file.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/encoding.hpp"

#ifndef QUORVANE_TEST_ICON_TABLE
#error "QUORVANE_TEST_ICON_TABLE must name tools/assets/icons.json"
#endif

namespace {

using namespace quorvane::components::terminal;
using terminal_ui::view::TerminalAutocompleteSuggestion;
using Kind = terminal_ui::view::TerminalAutocompleteSuggestionKind;

TerminalAutocompleteSuggestion suggestion(std::optional<std::string> icon, Kind kind = Kind::Other) {
    TerminalAutocompleteSuggestion s;
    s.name = "name";
    s.icon = std::move(icon);
    s.kind = kind;
    return s;
}

bool has_asset(const std::string& path) {
    return quorvane::shared::assets::find_embedded_file(quorvane::shared::assets::embedded_asset_files(), path) !=
           nullptr;
}

TEST(FigIconReferences, IconTypes) {
    struct Case {
        const char* text;
        std::optional<std::string> type;
    };
    const Case cases[] = {
        {"fig://icon?type=git", "git"},
        {"fig://icon?size=16&type=docker", "docker"},
        {"fig://icon?type= npm ", "npm"},
        {"fig://icon?type=Docker", std::nullopt},  // names are case-sensitive
        {"fig://icon?type=", std::nullopt},
        {"fig://icon?type=git%20", std::nullopt},            // no percent-decoding
        {"fig://icon?type=nothing&type=git", std::nullopt},  // the first "type=" decides
        {"fig://icon?size=16", std::nullopt},
        {"fig://template?type=git", std::nullopt},
        {" fig://icon?type=git", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(fig_icon_type(c.text), c.type) << c.text;
}

TEST(FigIconReferences, TemplateQueryValues) {
    EXPECT_EQ(fig_template_query_value("color=%23ffffff&badge=%E2%9C%93", "color"), "#ffffff");
    EXPECT_EQ(fig_template_query_value("color=%23ffffff&badge=%E2%9C%93", "badge"), "\u2713");
    EXPECT_EQ(fig_template_query_value("colour=red&color=blue", "color"), "blue");
    EXPECT_EQ(fig_template_query_value("badge=", "badge"), "");
    EXPECT_EQ(fig_template_query_value("badge", "badge"), std::nullopt);
    EXPECT_EQ(fig_template_query_value("color=red", "badge"), std::nullopt);
    // Bytes that do not decode to UTF-8 are kept as written.
    EXPECT_EQ(fig_template_query_value("badge=%FF", "badge"), "%FF");
}

TEST(FigIconReferences, RemoteIconPaths) {
    struct Case {
        const char* url;
        const char* path;
    };
    const Case cases[] = {
        {"https://example.com/logo.svg?raw=1", "icons/fig/remote/https___example_com_logo_svg_raw_1.svg"},
        {"https://example.com/favicon.ICO", "icons/fig/remote/https___example_com_favicon_ICO.png"},
        {"http://example.com/a.b/icon", "icons/fig/remote/http___example_com_a_b_icon.png"},
        {"https://example.com/x.jpeg", "icons/fig/remote/https___example_com_x_jpeg.jpeg"},
    };
    for (const Case& c : cases) EXPECT_EQ(remote_icon_path(c.url), c.path) << c.url;
}

// The asset table is laid out from tools/assets/icons.json by a script with its own copy of the naming rule: every
// address the table draws must be served where the program looks for it, and none of the addresses the program treats
// as having no picture may be in the table.
TEST(FigIconReferences, EveryRemoteIconOfTheTableIsServedAtItsPath) {
    std::ifstream file(QUORVANE_TEST_ICON_TABLE);
    ASSERT_TRUE(file) << QUORVANE_TEST_ICON_TABLE;
    const nlohmann::json table = nlohmann::json::parse(file);
    ASSERT_TRUE(table.contains("fig_remote"));
    ASSERT_FALSE(table["fig_remote"].empty());
    for (const auto& [url, drawing] : table["fig_remote"].items()) {
        EXPECT_TRUE(has_asset(remote_icon_path(url))) << url << " (" << drawing << ")";
        EXPECT_FALSE(remote_icon_without_image(url)) << url;
    }
    EXPECT_TRUE(remote_icon_without_image("https://avatars.githubusercontent.com/u/4223?s=48&v=4"));
    EXPECT_FALSE(table["fig_remote"].contains("https://avatars.githubusercontent.com/u/4223?s=48&v=4"));
    // Every icon type has its picture except the two the assets leave out.
    for (const char* type : {"git", "docker", "npm", "folder", "command", "default-file-icon"}) {
        EXPECT_TRUE(has_asset(std::string("icons/fig/") + type + ".png")) << type;
    }
    EXPECT_FALSE(has_asset("icons/fig/statusbar.png"));
}

TEST(FigIconKinds, TintAndGlyph) {
    const quorvane::theme::Theme theme = quorvane::theme::Theme::default_dark();
    const auto& p = theme.palette;
    struct Case {
        std::optional<std::string> icon;
        Kind kind;
        KindGlyph expected;
    };
    const Case cases[] = {
        {std::nullopt, Kind::Command, {p.magenta, "$"}},
        {std::nullopt, Kind::Subcommand, {p.magenta, "$"}},
        {std::nullopt, Kind::Option, {p.yellow, "-"}},
        {std::nullopt, Kind::Arg, {p.green, "A"}},
        {std::nullopt, Kind::File, {p.cyan, "F"}},
        {std::nullopt, Kind::Folder, {p.cyan, "D"}},
        {std::nullopt, Kind::Other, {theme.text_muted, "?"}},
        // An icon type of its own overrides the kind.
        {"fig://icon?type=command", Kind::Arg, {p.magenta, "$"}},
        {"fig://icon?type=option", Kind::Folder, {p.yellow, "-"}},
        {"fig://icon?type=symlink", Kind::Other, {p.cyan, "F"}},
        {"fig://icon?type=default-folder-icon", Kind::Other, {p.cyan, "D"}},
        {"fig://icon?type=git", Kind::Arg, {p.green, "A"}},
        // The untrimmed text is not a reference.
        {" fig://icon?type=command", Kind::Arg, {p.green, "A"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kind_glyph(suggestion(c.icon, c.kind), theme), c.expected) << c.icon.value_or("(none)");
    }
}

TEST(FigIconKinds, ContrastRule) {
    EXPECT_EQ(contrast_text_colour({1, 1, 1, 1}), (ui::Rgba{0, 0, 0, 1}));
    EXPECT_EQ(contrast_text_colour({0, 0, 0, 0.2f}), (ui::Rgba{1, 1, 1, 1}));
    // Pure green's luma (0.7152) is above the line, pure red's (0.2126) below.
    EXPECT_EQ(contrast_text_colour({0, 1, 0, 1}), (ui::Rgba{0, 0, 0, 1}));
    EXPECT_EQ(contrast_text_colour({1, 0, 0, 1}), (ui::Rgba{1, 1, 1, 1}));
}

TEST(FigIconResolution, FirstRuleThatApplies) {
    const ui::Rgba tint{0.5f, 0.25f, 0.75f, 1};
    const std::string png = quorvane_core::base64_encode(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'});
    struct Case {
        std::optional<std::string> icon;
        FigIcon expected;
    };
    const Case cases[] = {
        {std::nullopt, GlyphIcon{}},
        {"   ", GlyphIcon{}},
        {"fig://icon?type=git", AssetImage{"icons/fig/git.png"}},
        {" fig://icon?size=16&type=docker ", AssetImage{"icons/fig/docker.png"}},
        {"fig://icon?type=Docker", GlyphIcon{}},
        {"fig://icon?type=command", GlyphIcon{}},
        {"fig://template?color=%23ffffff&badge=%E2%9C%93", TemplateBadge{{1, 1, 1, 1}, "\u2713"}},
        {"fig://template?color=%23%23ff0000", TemplateBadge{{1, 0, 0, 1}, std::nullopt}},
        {"fig://template?color=fff&badge=x", TemplateBadge{tint, "x"}},
        {"fig://template?badge=x", TemplateBadge{tint, "x"}},
        {"https://example.com/logo.svg?raw=1", AssetImage{"icons/fig/remote/https___example_com_logo_svg_raw_1.svg"}},
        {"https://avatars.githubusercontent.com/u/4223?s=48&v=4", GlyphIcon{}},
        {"data:image/png;base64," + png, DataImage{std::string("\x89PNG")}},
        {"data:IMAGE/PNG;BASE64," + png, DataImage{std::string("\x89PNG")}},
        {"data:image/png," + png, GlyphIcon{}},          // no base64 marker
        {"data:image/png;base64,iVBORw", GlyphIcon{}},   // not padded
        {"data:text/plain;base64," + png, GlyphIcon{}},  // not an image
        {"data:image/png;base64", GlyphIcon{}},          // no payload
        {"\U0001F680", TextIcon{"\U0001F680"}},          // one emoji
        {"abcd", TextIcon{"abcd"}},
        {"abcde", GlyphIcon{}},  // five characters
        {"a://", GlyphIcon{}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_fig_icon(suggestion(c.icon), tint), c.expected) << c.icon.value_or("(none)");
    }
}

}  // namespace

/*
 * Checks how a JSON theme document becomes a `Theme`, and what the built-in themes contain. The
 * helpers write documents from a list of 20 colours, so a test can change one colour or cut one
 * piece and pass the text to `Theme::from_json_str`. The results are compared as error texts,
 * palette values, or the colours derived from the palette. The built-in tests work on the cached
 * list of themes and on the embedded bytes of their files, so they also hold those files to their
 * exact spelling.
 */
#include "quorvane/theme/theme.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "quorvane/shared/assets/embedded_file.hpp"

namespace quorvane::theme {
namespace {

// A document from its 20 colours (in palette order), as the shipped files write them.
std::string document(std::string_view name, std::string_view type, const std::vector<std::string>& colours) {
    // The position of a key here is the palette index used by `grey_palette`, `grey_palette_with`
    // and the indices in the tests: 0 is black, 4 blue, 16 background, 17 foreground, 19 the
    // selection. Reordering the keys would silently move those colours to other fields.
    static const char* keys[] = {"black",       "red",          "green",      "yellow",        "blue",
                                 "magenta",     "cyan",         "white",      "brightBlack",   "brightRed",
                                 "brightGreen", "brightYellow", "brightBlue", "brightMagenta", "brightCyan",
                                 "brightWhite", "background",   "foreground", "cursor",        "selectionBackground"};
    // The name, type and colours are pasted in unescaped, so they must not contain quotes or
    // backslashes.
    std::string text =
        "{\"name\": \"" + std::string(name) + "\", \"type\": \"" + std::string(type) + "\", \"colors\": {";
    // The loop runs over the colours, not the keys: a list of 19 leaves out the last key, and a
    // list longer than 20 would read past the end of `keys`.
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (i > 0) text += ", ";
        text += "\"" + std::string(keys[i]) + "\": \"" + colours[i] + "\"";
    }
    return text + "}}";
}

// Black background and white foreground make a mixed colour easy to predict: each channel equals
// the share of foreground in it. Blue is the one other colour that differs from grey, so a value
// derived from it is recognisable.
std::vector<std::string> grey_palette() {
    std::vector<std::string> colours(20, "#808080");
    colours[4] = "#0000ff";   // blue
    colours[16] = "#000000";  // background
    colours[17] = "#ffffff";  // foreground
    return colours;
}

// The grey palette with one colour replaced.
std::vector<std::string> grey_palette_with(std::size_t index, std::string colour) {
    auto colours = grey_palette();
    colours[index] = std::move(colour);
    return colours;
}

// The tolerance absorbs float rounding in the mixing, yet is far below one 8-bit step (1/255,
// about 0.004).
void expect_rgba(const ui::Rgba& got, float r, float g, float b, float a, const std::string& what) {
    EXPECT_NEAR(got.r, r, 1e-6) << what;
    EXPECT_NEAR(got.g, g, 1e-6) << what;
    EXPECT_NEAR(got.b, b, 1e-6) << what;
    EXPECT_NEAR(got.a, a, 1e-6) << what;
}

// The "colors" object of a document made by `document`.
std::string colours_of(const std::string& text) {
    // Starts at the first brace after the "colors" key and stops before the document's last brace,
    // so `{"name": "T", "colors": {...}}` yields just the inner `{...}` with its own closing
    // brace. This relies on "colors" being the last top-level key.
    const auto start = text.find('{', text.find("\"colors\""));
    return text.substr(start, text.rfind('}') - start);
}

TEST(ThemeReadingTest, InvalidDocuments) {
    const std::string valid = document("T", "dark", grey_palette());
    ASSERT_TRUE(Theme::from_json_str(valid));
    // Erasing an entry shifts the later colours to the keys before them, so it is always the last
    // key that goes missing. Only index 19 therefore removes exactly the colour it names.
    auto without = [&](std::size_t index) {
        auto colours = grey_palette();
        colours.erase(colours.begin() + static_cast<long>(index));
        return colours;
    };
    struct Case {
        std::string name;
        std::string text;
        std::string error;  // a part of the error text
    };
    for (const Case& c : std::vector<Case>{
             {"selection missing", document("T", "dark", without(19)), "missing field `selectionBackground`"},
             {"black and red missing names black",
              [&] {
                  // Cuts from the "black" key up to the "green" key, which takes both entries with
                  // their trailing commas and leaves valid JSON. With two fields missing, the
                  // error must name the one that comes first in palette order.
                  std::string text = valid;
                  const auto black = text.find("\"black\"");
                  text.erase(black, text.find("\"green\"") - black);
                  return text;
              }(),
              "missing field `black`"},
             {"capitalised type", document("T", "Dark", grey_palette()), "field `type`: unknown variant"},
             {"no name", R"({"type": "dark", "colors": )" + colours_of(valid) + "}", "missing field `name`"},
             {"name and type missing names name", R"({"colors": )" + colours_of(valid) + "}", "missing field `name`"},
             {"no type", R"({"name": "T", "colors": )" + colours_of(valid) + "}", "missing field `type`"},
             {"five hex digits", document("T", "dark", grey_palette_with(0, "#12345")), "#12345"},
             {"no number sign", document("T", "dark", grey_palette_with(3, "808080")), "808080"},
             {"colour not a string", R"({"name": "T", "type": "dark", "colors": {"black": 1}})", "invalid type"},
             {"second document", valid + " " + valid, ""},
             {"repeated top-level key", R"({"name": "A", "name": "B", "type": "dark", "colors": {}})",
              "duplicate field `name`"},
             {"repeated unknown key", R"({"x": 1, "x": 2, "name": "A", "type": "dark", "colors": {}})",
              "duplicate field `x`"},
             {"palette array too short", R"({"name": "T", "type": "dark", "colors": ["#000000"]})", "invalid length"},
             {"not an object", "\"theme\"", "invalid type"},
         }) {
        auto theme = Theme::from_json_str(c.text);
        ASSERT_FALSE(theme) << c.name;
        // The whole chain is searched, so the expected part may stand in the outer message or in
        // one of its causes.
        EXPECT_NE(theme.error().chain_text().find(c.error), std::string::npos)
            << c.name << ": " << theme.error().chain_text();
    }
}

TEST(ThemeReadingTest, EquivalentFormsGiveTheSameTheme) {
    auto reference = Theme::from_json_str(document("Same", "light", grey_palette()));
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->kind, ThemeKind::Light);

    // Keys in another order, keys that are no fields at both levels, white space around the document and inside
    // colour texts, short colour forms, the array forms.
    std::string reordered = R"({"extra": [1, 2], "colors": {"selectionBackground": "#888", "cursor": " #808080 ",
        "foreground": "#FFFFFF", "background": "#000", "brightWhite": "#808080", "brightCyan": "#808080",
        "brightMagenta": "#808080", "brightBlue": "#808080", "brightYellow": "#808080", "brightGreen": "#808080",
        "brightRed": "#808080", "brightBlack": "#808080", "white": "#808080", "cyan": "#808080",
        "magenta": "#808080", "blue": "#00f", "yellow": "#808080", "green": "#808080", "red": "#808080",
        "black": "#808080ff", "note": "ignored"}, "type": "light", "name": "Same"})";
    // The array form has no keys: name, type and colours are read by position, the colours in the
    // same order as `keys` in `document`.
    std::string arrays = R"(["Same", "light", ["#808080", "#808080", "#808080", "#808080", "#0000ff", "#808080",
        "#808080", "#808080", "#808080", "#808080", "#808080", "#808080", "#808080", "#808080", "#808080", "#808080",
        "#000000", "#ffffff", "#808080", "#808080"]])";
    for (const std::string& text : {reordered, arrays, "\n  " + document("Same", "light", grey_palette()) + "\n"}) {
        auto theme = Theme::from_json_str(text);
        ASSERT_TRUE(theme) << theme.error().chain_text();
        // "#888" is 0x88 per channel, as is "#808080"'s neighbour; compare everything but that one colour.
        Theme adjusted = *theme;
        // 0x88 is 136 and 0x80 is 128, so the short form cannot equal the reference here. Only
        // this field is replaced; the comparison below still covers the name, the kind, and the
        // other palette colours.
        adjusted.palette.selection_background = reference->palette.selection_background;
        EXPECT_EQ(adjusted, *reference) << text;
    }
}

TEST(ThemeReadingTest, ColourForms) {
    struct Case {
        std::string text;
        std::uint32_t rgba;
    };
    // Short forms double each digit, so "#abc" becomes aa, bb, cc, and "#ABCD" gets alpha dd.
    // Without alpha digits the colour is opaque (ff). `to_u32` packs red in the highest byte and
    // alpha in the lowest.
    for (const Case& c : std::vector<Case>{{"#abc", 0xaabbccff},
                                           {"#ABCD", 0xaabbccdd},
                                           {"#3f6fc1", 0x3f6fc1ff},
                                           {"#3f6fc133", 0x3f6fc133},
                                           {"#191A1CFF", 0x191a1cff}}) {
        auto theme = Theme::from_json_str(document("C", "dark", grey_palette_with(0, c.text)));
        ASSERT_TRUE(theme) << c.text;
        EXPECT_EQ(theme->palette.black.to_u32(), c.rgba) << c.text;
    }
    // 0x33 is 51, and 51 / 255 is 0.2: alpha is kept as a fraction, not as a byte.
    EXPECT_FLOAT_EQ(Theme::from_json_str(document("C", "dark", grey_palette_with(0, "#3f6fc133")))->palette.black.a,
                    0x33 / 255.0f);
}

TEST(ThemeDerivedColoursTest, MixTowardsTheForeground) {
    auto theme = Theme::from_json_str(document("D", "dark", grey_palette()));
    ASSERT_TRUE(theme);
    // With background 0 and foreground 1, a 5% mix gives 0 * 0.95 + 1 * 0.05 = 0.05 in each
    // channel.
    expect_rgba(theme->surface, 0.05f, 0.05f, 0.05f, 1, "surface");
    expect_rgba(theme->surface_subtle, 0.03f, 0.03f, 0.03f, 1, "surface_subtle");
    expect_rgba(theme->border, 0.1f, 0.1f, 0.1f, 1, "border");
    expect_rgba(theme->border_strong, 0.2f, 0.2f, 0.2f, 1, "border_strong");
    expect_rgba(theme->text_muted, 0.5f, 0.5f, 0.5f, 1, "text_muted");
    // Hover and focus ring are not mixed with the background: they keep the full foreground or
    // blue and carry their strength in the alpha.
    expect_rgba(theme->hover, 1, 1, 1, 0.05f, "hover");
    expect_rgba(theme->focus_ring, 0, 0, 1, 0.75f, "focus_ring");

    // The foreground at alpha 128/255.
    auto faded = Theme::from_json_str(document("D", "dark", grey_palette_with(17, "#ffffff80")));
    ASSERT_TRUE(faded);
    const float alpha = 128 / 255.0f;
    // A translucent foreground scales the hover alpha: 128/255 is about 0.502, times 0.05 gives
    // about 0.025.
    expect_rgba(faded->hover, 1, 1, 1, alpha * 0.05f, "hover");
    // Alpha is mixed like the other channels, from the background's 1 towards 0.502: half and half
    // gives about 0.751. The colour channels stay at 0.5, as they are not weighted by alpha.
    expect_rgba(faded->text_muted, 0.5f, 0.5f, 0.5f, 1 * 0.5f + alpha * 0.5f, "text_muted");
    expect_rgba(faded->border, 0.1f, 0.1f, 0.1f, 0.9f + alpha * 0.1f, "border");
}

TEST(BuiltInThemesTest, ListHoldsAllFiftySevenInNameOrder) {
    const auto& themes = Theme::cached_themes();
    ASSERT_EQ(themes.size(), 57u);
    EXPECT_EQ(themes.front().name, "Atom One Dark");
    EXPECT_EQ(themes.back().name, "Xcode Sunset");
    std::map<std::string, std::size_t> position;
    std::size_t dark = 0;
    for (std::size_t i = 0; i < themes.size(); ++i) {
        position[themes[i].name] = i;
        dark += themes[i].kind == ThemeKind::Dark ? 1 : 0;
        if (i > 0) {
            // Strictly less, so two themes with the same name fail here as well as a wrong order.
            EXPECT_LT(themes[i - 1].name, themes[i].name);
        }
    }
    EXPECT_EQ(position.size(), 57u);
    EXPECT_EQ(dark, 32u);
    // A name sorts before a longer one that begins with it, and "(" (0x28) comes before "L"
    // (0x4c).
    EXPECT_LT(position.at("Monokai"), position.at("Monokai (Filter Machine)"));
    EXPECT_LT(position.at("Monokai (Filter Spectrum)"), position.at("Monokai Light"));
    // Byte order: "Rosé Pine Dawn" sorts after "Rosé Pine".
    EXPECT_EQ(position.at("Rosé Pine") + 1, position.at("Rosé Pine Dawn"));

    EXPECT_EQ(&Theme::cached_themes(), &themes);  // built once
    auto copy = Theme::all_themes();
    EXPECT_EQ(copy, themes);
    // The copy has storage of its own, so changing it leaves the cached list as it was.
    EXPECT_NE(copy.data(), themes.data());
}

TEST(BuiltInThemesTest, EveryListedFileIsCompiledIn) {
    // Equal counts together with the lookups below mean that, as long as the listed names are
    // distinct, no embedded theme file is missing from the list.
    EXPECT_EQ(shared::assets::embedded_theme_files().size(), kThemeFileNames.size());
    for (std::string_view file : kThemeFileNames) {
        EXPECT_TRUE(shared::assets::find_embedded_file(shared::assets::embedded_theme_files(), file)) << file;
    }
}

TEST(BuiltInThemesTest, DefaultsEqualTheirListEntries) {
    std::map<std::string, Theme> by_name;
    for (const Theme& theme : Theme::cached_themes()) by_name.emplace(theme.name, theme);
    // Compares the whole theme, so the default cannot drift from the entry of the same name in the
    // list.
    EXPECT_EQ(Theme::default_dark(), by_name.at("Quorvane Dark"));
    EXPECT_EQ(Theme::default_light(), by_name.at("Quorvane Light"));
    EXPECT_EQ(Theme::default_dark().kind, ThemeKind::Dark);
    EXPECT_EQ(Theme::default_light().kind, ThemeKind::Light);
}

TEST(BuiltInThemesTest, OwnThemesHaveTheirExactPalettes) {
    struct Row {
        ui::Rgba ThemePalette::*colour;
        std::uint32_t dark;
        std::uint32_t light;
    };
    using P = ThemePalette;
    // Pointers to members let one loop check both themes against one table. Values are red, green,
    // blue, alpha; the light selection is the one translucent entry, with alpha 0x33.
    const Row rows[] = {
        {&P::black, 0x2a2a2aff, 0xf5f5f5ff},        {&P::red, 0xc73649ff, 0xb23a48ff},
        {&P::green, 0x6fae62ff, 0x4f8f44ff},        {&P::yellow, 0xd4a95dff, 0x846e15ff},
        {&P::blue, 0x4f7fd1ff, 0x3f6fc1ff},         {&P::magenta, 0xc167b8ff, 0xa855a1ff},
        {&P::cyan, 0x4fb0c6ff, 0x036a96ff},         {&P::white, 0xd2d2d2ff, 0x1f1f1fff},
        {&P::bright_black, 0x6a6a6aff, 0x8a86a8ff}, {&P::bright_red, 0xe25566ff, 0xcc4b5aff},
        {&P::bright_green, 0x82c774ff, 0x5e9e52ff}, {&P::bright_yellow, 0xe2bb70ff, 0x9e841aff},
        {&P::bright_blue, 0x6697e6ff, 0x5a86d6ff},  {&P::bright_magenta, 0xd57cccff, 0xc167b8ff},
        {&P::bright_cyan, 0x66c6d9ff, 0x047fb4ff},  {&P::bright_white, 0xf0f0f0ff, 0x2c2b31ff},
        {&P::background, 0x181818ff, 0xf3f3f3ff},   {&P::foreground, 0xd2d2d2ff, 0x1f1f1fff},
        {&P::cursor, 0xd2d2d2ff, 0x1f1f1fff},       {&P::selection_background, 0x314a78ff, 0x3f6fc133},
    };
    const Theme dark = Theme::default_dark();
    const Theme light = Theme::default_light();
    EXPECT_EQ(dark.name, "Quorvane Dark");
    EXPECT_EQ(light.name, "Quorvane Light");
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ((dark.palette.*rows[i].colour).to_u32(), rows[i].dark) << "row " << i;
        EXPECT_EQ((light.palette.*rows[i].colour).to_u32(), rows[i].light) << "row " << i;
    }
    // The documents' own layout: name, type, colors, a blank line after `white` and after `brightWhite`.
    auto text = std::string(
        shared::assets::find_embedded_file(shared::assets::embedded_theme_files(), "quorvane-dark.json")->bytes);
    // These compare raw bytes, so reformatting the file fails here even when its colours stay the
    // same.
    EXPECT_TRUE(text.starts_with("{\n    \"name\": \"Quorvane Dark\",\n    \"type\": \"dark\",\n    \"colors\": {\n"));
    EXPECT_NE(text.find("\"white\": \"#d2d2d2\",\n\n        \"brightBlack\""), std::string::npos);
    EXPECT_NE(text.find("\"brightWhite\": \"#f0f0f0\",\n\n        \"background\""), std::string::npos);
}

TEST(BuiltInThemesTest, QuotedValuesOfSingleFilesAreAsWritten) {
    auto text = [](std::string_view file) {
        return std::string(shared::assets::find_embedded_file(shared::assets::embedded_theme_files(), file)->bytes);
    };
    EXPECT_NE(text("jetbrains-dark.json").find("\"background\": \"#191A1CFF\""), std::string::npos);
    EXPECT_NE(text("atom-one-dark.json").find("\"selectionBackground\": \"#abb2bf80\""), std::string::npos);
    EXPECT_NE(text("xcode-default-dark.json").find("\"selectionBackground\": \"#646f83\""), std::string::npos);
    const std::string alucard = text("dracula-alucard.json");
    std::size_t colours = 0;
    for (auto at = alucard.find("\"#"); at != std::string::npos; at = alucard.find("\"#", at + 1)) {
        // `at` is the opening quote and the digits start two characters on. With the quote at 10
        // and six digits, the closing quote is at 18, and 18 - 10 - 2 gives a length of 6.
        const std::string value = alucard.substr(at + 2, alucard.find('"', at + 1) - at - 2);
        EXPECT_EQ(value.find_first_of("abcdef"), std::string::npos) << "#" << value << " in the Alucard file";
        ++colours;
    }
    // Shows that the scan met one value for each palette colour, so the check for lower-case
    // digits did not pass on an empty search.
    EXPECT_EQ(colours, 20u);

    std::map<std::string, Theme> by_name;
    for (const Theme& theme : Theme::cached_themes()) by_name.emplace(theme.name, theme);
    EXPECT_LT(by_name.at("Atom One Dark").palette.selection_background.a, 1.0f);
    for (const auto& [name, theme] : by_name) {
        if (name.starts_with("Fleet") || name.starts_with("Xcode")) {
            // Exact comparison is enough: a colour with alpha ff or without alpha digits has alpha
            // 1.
            EXPECT_EQ(theme.palette.selection_background.a, 1.0f) << name << " has an opaque selection";
        }
    }
}

}  // namespace
}  // namespace quorvane::theme

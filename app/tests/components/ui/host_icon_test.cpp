// Host icons: which art a key draws (only the compiled-in logos for "os/" keys, whatever a remote host reported),
// the assets actually read, the sizes, and which art takes a tint.

#include "quorvane/components/ui/host_icon.hpp"

#include "kit_fixture.hpp"
#include "ui_framework/elements/div.hpp"

namespace quorvane::components::ui {
namespace {

using testing::KitTest;
using testing::near;

// Checks host icons at two levels. The first test calls the pure mapping from a key to its art,
// with no window. The others draw an icon in the slot "icon" and look at the sprites painted, the
// slot's size and the asset paths read. Glyphs are told from logos by sprite type: a glyph is a
// monochrome sprite that carries a colour, a logo a polychrome one.
TEST(HostIconArtTest, KeysMapToLogosOnlyForTheKnownSystems) {
    using Kind = HostIconArt::Kind;
    struct Case {
        std::optional<std::string> key;
        HostIconArt want;
    };
    // After the "os/" prefix the name must match a known system exactly, so a different case, a
    // suffix, an empty name or a path gives the server glyph. Keys without that exact prefix pass
    // through as glyph names, which is why "OS/ubuntu" stays "OS/ubuntu" while "os/Ubuntu" becomes
    // "server".
    const Case cases[] = {
        {std::nullopt, {Kind::Glyph, "server"}},     {"os/ubuntu", {Kind::Logo, "os/ubuntu"}},
        {"os/alma", {Kind::Logo, "os/alma"}},        {"os/windows", {Kind::Logo, "os/windows"}},
        {"os/freebsd", {Kind::Logo, "os/freebsd"}},  {"os/Ubuntu", {Kind::Glyph, "server"}},
        {"os/plan9", {Kind::Glyph, "server"}},       {"os/", {Kind::Glyph, "server"}},
        {"os/ubuntu.svg", {Kind::Glyph, "server"}},  {"os/../fonts/Inter", {Kind::Glyph, "server"}},
        {"os//etc/passwd", {Kind::Glyph, "server"}}, {"os/ubuntu/../../x", {Kind::Glyph, "server"}},
        {"terminal", {Kind::Glyph, "terminal"}},     {"server", {Kind::Glyph, "server"}},
        {"OS/ubuntu", {Kind::Glyph, "OS/ubuntu"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host_icon_art(c.key), c.want) << c.key.value_or("(none)");
    }
}

class HostIconTest : public KitTest {
protected:
    // The slot is sized to its content, so its bounds give the icon's own size.
    void show(std::function<HostIcon()> make) { show_in_slot("icon", std::move(make)); }
    ::ui::Size<float> drawn() { return entry("icon")->bounds.size; }
    std::vector<::ui::MonochromeSprite> glyphs() const {
        std::vector<::ui::MonochromeSprite> out;
        for (const ::ui::Primitive& p : window_ptr_->scene().primitives()) {
            if (const auto* s = std::get_if<::ui::MonochromeSprite>(&p)) out.push_back(*s);
        }
        return out;
    }
    // Adds each test result as 0 or 1, so the sum is the number of logos painted.
    std::size_t pictures() const {
        std::size_t n = 0;
        for (const ::ui::Primitive& p : window_ptr_->scene().primitives())
            n += std::holds_alternative<::ui::PolychromeSprite>(p);
        return n;
    }
};

TEST_F(HostIconTest, AnUnknownSystemReadsTheServerGlyphAndNothingElse) {
    show([] { return HostIcon(std::string("os/../../etc/passwd")); });
    // (The glyph may come from the window layer's image cache when another test drew it first: no read is counted.)
    EXPECT_LE(assets_->reads.count("icons/server.svg"), 1u);
    // No part of the key may end up in a path that was read, whichever assets were loaded.
    for (const auto& [path, count] : assets_->reads) {
        EXPECT_EQ(path.find(".."), std::string::npos) << path;
        EXPECT_EQ(path.find("passwd"), std::string::npos) << path;
    }
    ASSERT_EQ(glyphs().size(), 1u) << "the glyph was found among the embedded icons";
    EXPECT_EQ(pictures(), 0u);
}

TEST_F(HostIconTest, SizesAndTints) {
    const ::ui::Rgba tint{0.9f, 0.2f, 0.1f, 1};
    struct Case {
        const char* name;
        std::optional<std::string> key;
        HostIconSize size;
        float side;
        bool logo;
        bool tinted;  // the glyph takes the given tint
    };
    // Medium and large glyphs sit in a box of 32 or 36 px, and small ones are drawn bare at 16 px.
    // Every case passes the tint, but only the small glyph is expected to take it.
    const Case cases[] = {
        {"no key, medium", std::nullopt, HostIconSize::Medium, 32, false, false},
        {"glyph, large", std::string("terminal"), HostIconSize::Large, 36, false, false},
        {"glyph, small", std::string("server"), HostIconSize::Small, 16, false, true},
        {"logo, medium", std::string("os/debian"), HostIconSize::Medium, 32, true, false},
        {"logo, large", std::string("os/debian"), HostIconSize::Large, 36, true, false},
        {"logo, small, never tinted", std::string("os/ubuntu"), HostIconSize::Small, 16, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show([&] { return std::move(HostIcon(c.key).size(c.size).color(tint)); });
        EXPECT_EQ(drawn().width, c.side);
        EXPECT_EQ(drawn().height, c.side);
        EXPECT_EQ(pictures(), c.logo ? 1u : 0u);
        if (c.logo) {
            EXPECT_TRUE(glyphs().empty());
            // The map is keyed by path, so count is 1 once "icons/os/debian.svg" has been read,
            // however often; the second Debian case therefore passes even if its picture comes
            // from a cache.
            EXPECT_EQ(assets_->reads.count("icons/" + *c.key + ".svg"), 1u);
            continue;
        }
        ASSERT_EQ(glyphs().size(), 1u);
        // Copied, because glyphs() returns a temporary vector that is gone after this statement.
        const ::ui::MonochromeSprite glyph = glyphs()[0];
        if (c.tinted) {
            EXPECT_TRUE(near(glyph.color, tint));
            EXPECT_EQ(glyph.bounds.size.width, 16);
        } else {
            EXPECT_TRUE(near(glyph.color, active_theme().palette.foreground)) << "the box's glyph ignores the tint";
            EXPECT_EQ(glyph.bounds.size.width, 24);
            // The box is filled with the foreground at 0.175 alpha, so it is looked up by that
            // blended-down colour and not by the full one.
            const auto box = quad_filled(active_theme().palette.foreground.to_hsla().with_alpha(0.175f));
            ASSERT_TRUE(box);
            EXPECT_EQ(box->corner_radii.top_left, 8);
        }
    }
}

}  // namespace
}  // namespace quorvane::components::ui

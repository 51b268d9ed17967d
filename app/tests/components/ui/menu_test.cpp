// The application's menus in a window: the dropdown opened from its trigger, its rows' shortcut texts as Linux
// shows them (keys of a command looked up at every frame), destructive items in red in every state, the menu look
// following the theme and the pointer-cursor preference while open; and the key chip.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/components/ui/context_menu.hpp"
#include "quorvane/components/ui/dropdown_menu.hpp"
#include "quorvane/components/ui/kbd.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/keybindings/commands.hpp"
#include "quorvane/theme/theme.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/text.hpp"

namespace quorvane::components::ui {
namespace {

using namespace std::chrono_literals;
using ::ui_primitives::context_menu::context_menu_entry;

// Compares a drawn colour with a theme colour channel by channel after converting it to RGBA. Each
// channel may differ by less than 2/255, about 0.008, which absorbs the rounding of the HSL round
// trip. The alpha of `want` is ignored and `alpha` is compared instead, so a translucent wash can
// be checked: palette red with 0.12 stands for a red tint.
bool near(::ui::Hsla got, ::ui::Rgba want, float alpha) {
    const ::ui::Rgba g = got.to_rgba();
    constexpr float kTolerance = 2.0f / 255;
    return std::abs(g.r - want.r) < kTolerance && std::abs(g.g - want.g) < kTolerance &&
           std::abs(g.b - want.b) < kTolerance && std::abs(g.a - alpha) < kTolerance;
}

// Touching edges count as inside, so a background that fills its row exactly is still found.
bool inside(::ui::Bounds inner, ::ui::Bounds outer) {
    return inner.left() >= outer.left() && inner.right() <= outer.right() && inner.top() >= outer.top() &&
           inner.bottom() <= outer.bottom();
}

class MenuTest : public ::ui::testing::WindowHarness, public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test measures or looks for text
    // without the font. The default light theme set here is the one the expectations read until a
    // test switches it.
    void SetUp() override {
        ASSERT_TRUE(platform_.text_system().add_font(::ui::testing::read_file(::ui::testing::kHackRegularPath)));
        use_theme(theme::Theme::default_light());
        services::app_settings::install_default_app_settings(app());
        services::keybindings::install_keybinding_service(app(), {});
    }
    // Replaces the whole theme global with a newly allocated one. Expected colours have to be read
    // through `theme()` again after a switch, since values copied earlier still belong to the
    // previous theme.
    void use_theme(theme::Theme theme) {
        app().set_global(theme::AppTheme{std::make_shared<const theme::Theme>(std::move(theme))});
    }
    const theme::Theme& theme() { return theme::app_theme(app()); }
    // Edits a copy of the current settings and installs the result as a whole, so fields that
    // `change` leaves alone keep their values.
    void change_settings(const std::function<void(services::app_settings::AppSettings&)>& change) {
        services::app_settings::AppSettings settings = services::app_settings::current_settings(app());
        change(settings);
        services::app_settings::install_app_settings(app(), std::move(settings));
    }
    // Draws one frame on demand. Tasks already queued run first so that their effects are in the
    // picture, `refresh` makes `draw_if_dirty` draw even when nothing else asked for it, and the
    // last run lets work queued by the drawing finish before a test looks.
    void frame() {
        test_.run_until_parked();
        window_->refresh();
        window_->draw_if_dirty(app());
        test_.run_until_parked();
    }
    // A window whose dropdown, built by `build` at every frame, is open.
    void show_open(std::function<AppDropdownMenu()> build) {
        // `build` is captured by copy because the window calls this view again on later frames,
        // after `show_open` has returned and its parameter is gone.
        open(
            [build](::ui::Window&, ::ui::App&) {
                return ::ui::AnyElement(::ui::div()
                                            .size_full()
                                            .font_family("Hack")
                                            .padding(::ui::px(20))
                                            .items_start()
                                            .child(build().trigger([](::ui::App&, bool) {
                                                return Button::keyed("menu-trigger")
                                                    .w(::ui::px(240))
                                                    .h(::ui::px(24))
                                                    .child(::ui::text("Menu"));
                                            })));
            },
            {600, 500});
        // The trigger's place is looked up by the id given to the button above, so the click
        // follows the layout and needs no coordinates of its own.
        const std::optional<::ui::Bounds> trigger = window_->bounds_for_id(::ui::ElementId("menu-trigger"));
        ASSERT_TRUE(trigger);
        surface().simulate_click(trigger->center());
        // This first frame draws the menu in its just-opened state. The clock then moves on and a
        // second frame draws it settled; colours read in between could be those of a half-finished
        // transition.
        frame();
        test_.advance_clock(200ms);  // past the opening transition
        frame();
    }
    // The texts of the menu's entries, top to bottom.
    std::vector<std::string> row_texts() {
        // Entries are recognised by the last part of their id path, with the empty path ruled out
        // before `back()`. Separators do not match, so indexes into the result count entries
        // alone. An entry with a shortcut reads as label, space, keys: "Copy Ctrl+Shift+C".
        std::vector<std::string> texts;
        for (const ::ui::AutomationEntry& e : window_->automation_tree()) {
            if (!e.id.path.empty() && e.id.path.back().to_string().find("context-menu-entry") != std::string::npos) {
                texts.push_back(e.text);
            }
        }
        return texts;
    }
    ::ui::Bounds row(const std::string& text) {
        // The whole text has to match, so an entry that shows a shortcut must be asked for with
        // its keys included. With no match the test is marked as failed and empty bounds come
        // back, which lets the remaining checks run.
        for (const ::ui::AutomationEntry& e : window_->automation_tree()) {
            if (!e.id.path.empty() && e.id.path.back().to_string().find("context-menu-entry") != std::string::npos &&
                e.text == text) {
                return e.bounds;
            }
        }
        ADD_FAILURE() << "no row " << text;
        return {};
    }
    // Takes the first glyph run, in paint order, whose origin lies within `bounds`. Further runs
    // in the same row, such as those of a key chip, are not looked at. Nothing is returned when no
    // run starts there.
    std::optional<::ui::Hsla> glyph_colour(::ui::Bounds bounds) {
        for (const ::ui::Primitive& p : surface().last_frame().primitives()) {
            if (const auto* g = std::get_if<::ui::GlyphRunPrimitive>(&p); g && bounds.contains(g->origin)) {
                return g->color;
            }
        }
        return std::nullopt;
    }
    // The visible backgrounds drawn within `bounds`.
    std::vector<::ui::Hsla> backgrounds(::ui::Bounds bounds) {
        // A quad has to lie wholly inside, which leaves out the menu panel's own background behind
        // the row. Transparent quads are skipped too, so a row at rest gives an empty list.
        std::vector<::ui::Hsla> found;
        for (const ::ui::Primitive& p : surface().last_frame().primitives()) {
            if (const auto* q = std::get_if<::ui::Quad>(&p);
                q && inside(q->bounds, bounds) && !q->background.is_transparent()) {
                found.push_back(q->background.solid);
            }
        }
        return found;
    }
    void hover(::ui::Bounds bounds) {
        // The hover look is part of what is drawn, so the pointer move has to be followed by a
        // frame before colours or the cursor are checked.
        surface().simulate_mouse_move(bounds.center());
        frame();
    }
};

TEST_F(MenuTest, ShortcutsAreShownAsLinuxWritesThem) {
    show_open([] {
        auto entry = [] { return context_menu_entry().on_click([](::ui::Window&, ::ui::App&) {}); };
        AppDropdownMenu menu = dropdown_menu();
        // The table covers the modifier spellings (`secondary`, `cmd`, `super`), modifiers written
        // out of display order, a sequence of two strokes, and a keystroke that lacks its key. The
        // last two have to come through unchanged.
        for (auto [label, keystroke] : {std::pair{"Copy", "secondary-c"},
                                        {"Mixed", "shift-alt-ctrl-x"},
                                        {"Desktop", "shift-cmd-k"},
                                        {"Function", "alt-super-f5"},
                                        {"Sequence", "ctrl-k ctrl-s"},
                                        {"Nonsense", "ctrl-"}}) {
            // These items are built around a bare menu entry, which `shortcut_keystroke` labels
            // with fixed keys. The items added after the loop go through `shortcut_command`
            // instead and name a command whose keys are looked up.
            AppDropdownItem item;
            item.entry() = shortcut_keystroke(entry(), label, keystroke);
            menu.child(std::move(item));
        }
        menu.child(shortcut_command(AppDropdownItem().on_click([](::ui::Window&, ::ui::App&) {}), "Settings",
                                    "app.settings.open"))
            .child(shortcut_command(AppDropdownItem(), "Reveal logs", "app.logs.reveal"))
            .child(shortcut_command(AppDropdownItem(), "Unknown", "app.no.such.command"));
        return menu;
    });
    // Comparing the full list checks the order and the number of rows as well as their texts, so a
    // command without keys must still give a row.
    EXPECT_EQ(row_texts(), (std::vector<std::string>{
                               "Copy Ctrl+Shift+C",       // the terminal menu's secondary is Ctrl+Shift
                               "Mixed Ctrl+Alt+Shift+X",  // always Ctrl, Alt, Super, Shift, whatever was written
                               "Desktop Super+Shift+K",
                               "Function Alt+Super+F5",
                               "Sequence ctrl-k ctrl-s",  // refused by the parser: shown as written
                               "Nonsense ctrl-",
                               "Settings Ctrl+Shift+,",
                               "Reveal logs",  // no keys: the label alone, no chip
                               "Unknown",
                           }));

    // Rebinding shows at the open menu's next frame.
    change_settings([](services::app_settings::AppSettings& s) {
        // A binding pairs a command id with a list of keystrokes. "app.settings.open" already has
        // default keys, which the new one replaces in the row; "app.logs.reveal" had none and now
        // gets two.
        s.keyboard.bindings.push_back({"app.settings.open", {"alt-s"}});
        s.keyboard.bindings.push_back({"app.logs.reveal", {"secondary-shift-l", "f12"}});
    });
    // The menu is neither closed nor clicked again: the view rebuilds it on this frame, and that
    // is when the new keys are looked up.
    frame();
    const std::vector<std::string> texts = row_texts();
    // Guards the indexes below. The six fixed keystrokes take rows 0 to 5, so the commands start
    // at 6 with Settings, followed by Reveal logs at 7.
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_EQ(texts[6], "Settings Alt+S");
    // `secondary` already stands for Ctrl+Shift here, so the extra `shift` in "secondary-shift-l"
    // adds nothing and the row shows Ctrl+Shift+L. Several keystrokes are joined with a comma and
    // a space.
    EXPECT_EQ(texts[7], "Reveal logs Ctrl+Shift+L, F12");
}

TEST_F(MenuTest, DestructiveItemsAreRedIdleHoveredAndSelected) {
    show_open([] {
        auto noop = [](::ui::Window&, ::ui::App&) {};
        return std::move(dropdown_menu()
                             .child(AppDropdownItem().child("Rename").on_click(noop))
                             .separator()
                             .separator()
                             .child(AppDropdownItem().child("Delete").destructive(true).on_click(noop))
                             .child(AppDropdownItem().child("Inert")));
    });
    // Stops the test unless exactly these three entries exist, since the bounds taken below are
    // used for all later checks.
    ASSERT_EQ(row_texts(), (std::vector<std::string>{"Rename", "Delete", "Inert"}));
    const ::ui::Rgba red = theme().palette.red;
    const ::ui::Rgba foreground = theme().palette.foreground;
    const ::ui::Bounds rename = row("Rename");
    const ::ui::Bounds erase = row("Delete");
    const ::ui::Bounds inert = row("Inert");

    // Both colours must have been found before the optionals are dereferenced.
    ASSERT_TRUE(glyph_colour(rename) && glyph_colour(erase));
    EXPECT_TRUE(near(*glyph_colour(rename), foreground, foreground.a));
    EXPECT_TRUE(near(*glyph_colour(erase), red, red.a)) << "red text at rest";
    EXPECT_TRUE(backgrounds(erase).empty()) << "no background at rest";

    // The two separators stand where they were put, in the strong border colour.
    int separators = 0;
    for (const ::ui::Primitive& p : surface().last_frame().primitives()) {
        // Picks quads one pixel high lying strictly between the Rename and Delete rows, which
        // leaves out the rows' own backgrounds.
        if (const auto* q = std::get_if<::ui::Quad>(&p);
            q && q->bounds.size.height == 1 && q->bounds.top() > rename.bottom() && q->bounds.bottom() < erase.top()) {
            EXPECT_TRUE(near(q->background.solid, theme().border_strong, theme().border_strong.a));
            ++separators;
        }
    }
    // Two separators in a row are both kept, not merged into one.
    EXPECT_EQ(separators, 2);

    hover(erase);
    ASSERT_EQ(backgrounds(erase).size(), 1u);
    // The wash is the same palette red at 12 % opacity, while the text on it stays at full
    // strength, as the next check shows.
    EXPECT_TRUE(near(backgrounds(erase)[0], red, 0.12f)) << "red wash when hovered";
    EXPECT_TRUE(near(*glyph_colour(erase), red, red.a));
    hover(rename);
    ASSERT_EQ(backgrounds(rename).size(), 1u);
    // An ordinary entry takes the theme's border colour as its hover background, so the red wash
    // belongs to the destructive one.
    EXPECT_TRUE(near(backgrounds(rename)[0], theme().border, theme().border.a));
    hover(inert);
    EXPECT_TRUE(backgrounds(inert).empty()) << "an entry without a handler gets no hover look";

    // Keyboard selection: Rename first, then past both separators to Delete.
    surface().simulate_mouse_move({590, 490});
    // The pointer was just parked in the far corner of the 600 by 500 window, so the backgrounds
    // found from here on come from the keyboard selection and not from hovering.
    surface().simulate_keystrokes("down");
    frame();
    ASSERT_EQ(backgrounds(rename).size(), 1u);
    EXPECT_TRUE(near(backgrounds(rename)[0], theme().border, theme().border.a));
    surface().simulate_keystrokes("down");
    frame();
    ASSERT_EQ(backgrounds(erase).size(), 1u);
    EXPECT_TRUE(near(backgrounds(erase)[0], red, 0.12f)) << "red wash when selected";
    // The selection moves on: the row it left goes back to having no background.
    EXPECT_TRUE(backgrounds(rename).empty());
}

TEST_F(MenuTest, AnOpenMenuFollowsTheThemeAndThePointerPreference) {
    show_open([] {
        return std::move(
            dropdown_menu().child(AppDropdownItem().child("Rename").on_click([](::ui::Window&, ::ui::App&) {})));
    });
    // Finds bordered panels by their one-pixel top border and adds two colours for each,
    // background then border. A size of 2 therefore means exactly one panel, with index 0 its
    // background and index 1 its border.
    auto panel_colours = [&] {
        std::vector<::ui::Hsla> found;
        for (const ::ui::Primitive& p : surface().last_frame().primitives()) {
            if (const auto* q = std::get_if<::ui::Quad>(&p); q && q->border_widths.top == 1) {
                found.push_back(q->background.solid);
                found.push_back(q->border_color);
            }
        }
        return found;
    };
    ASSERT_EQ(panel_colours().size(), 2u);
    EXPECT_TRUE(near(panel_colours()[0], theme().surface_subtle, theme().surface_subtle.a));
    EXPECT_TRUE(near(panel_colours()[1], theme().border_strong, theme().border_strong.a));

    hover(row("Rename"));
    EXPECT_EQ(surface().cursor(), ::ui::Cursor::arrow) << "the pointer preference is off by default";
    // The setting and the theme both change while the menu stays open, and no second click
    // follows. The checks below therefore see the open menu redrawn with the new values.
    change_settings([](services::app_settings::AppSettings& s) { s.appearance.use_pointer_cursor = true; });
    use_theme(theme::Theme::default_dark());
    frame();
    // The pointer is moved again, although to the same row, so that the cursor is worked out under
    // the new setting.
    hover(row("Rename"));
    EXPECT_EQ(surface().cursor(), ::ui::Cursor::pointing_hand);
    ASSERT_EQ(panel_colours().size(), 2u);
    EXPECT_TRUE(near(panel_colours()[0], theme().surface_subtle, theme().surface_subtle.a)) << "recoloured while open";
    EXPECT_TRUE(near(*glyph_colour(row("Rename")), theme().palette.foreground, theme().palette.foreground.a));
}

TEST_F(MenuTest, AMenuWithoutItemsDrawsItsTriggerAndOpensNothing) {
    // `show_open` still clicks the trigger, so the checks below describe the state after an
    // attempt to open the menu.
    show_open([] { return dropdown_menu(); });
    EXPECT_TRUE(window_->bounds_for_id(::ui::ElementId("menu-trigger"))) << "the trigger is drawn";
    EXPECT_TRUE(row_texts().empty());
    int panels = 0;
    for (const ::ui::Primitive& p : surface().last_frame().primitives()) {
        // Uses the same sign of a panel as the theme test above: a one-pixel top border.
        if (const auto* q = std::get_if<::ui::Quad>(&p); q && q->border_widths.top == 1) ++panels;
    }
    EXPECT_EQ(panels, 0) << "no menu panel opened";
}

TEST_F(MenuTest, OnlyTheExactUnboundTextDrawsNoChip) {
    struct Case {
        const char* text;
        bool chip;
    };
    // The match is exact and case-sensitive: "Unbound" suppresses the chip, while "unbound" is
    // drawn in one like any other text. Each case opens its own window content.
    for (const Case& c : {Case{"Unbound", false}, Case{"", true}, Case{"unbound", true}, Case{"Ctrl+Shift+P", true}}) {
        open([&c](::ui::Window&, ::ui::App& a) {
            return ::ui::AnyElement(::ui::div().font_family("Hack").child(
                shortcut_row("Palette", kbd_text(c.text, a)).id("row").w(::ui::px(300))));
        });
        const std::optional<::ui::Bounds> bounds = window_->bounds_for_id(::ui::ElementId("row"));
        ASSERT_TRUE(bounds);
        // The row itself paints no background, so a visible one inside its bounds is the chip, and
        // the number found tells whether it was drawn.
        const std::vector<::ui::Hsla> chips = backgrounds(*bounds);
        EXPECT_EQ(chips.size(), c.chip ? 1u : 0u) << '"' << c.text << '"';
        // The colour is checked only where a chip was found, which also keeps the index valid for
        // the "Unbound" case.
        if (!chips.empty()) {
            EXPECT_TRUE(near(chips[0], theme().hover, theme().hover.a));
        }
    }
}

}  // namespace
}  // namespace quorvane::components::ui

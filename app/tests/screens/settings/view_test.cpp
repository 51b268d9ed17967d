// The settings screen in a headless window over a real vault: the sidebar moves between pages, Escape closes except
// while a shortcut is recorded, the keymap editor records through its rows, and the controls write what they show.

#include "ui_framework/elements/view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quorvane/screens/settings/mod.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/auto_update/package_install.hpp"
#include "quorvane/services/device_privacy/state.hpp"
#include "quorvane/services/fig_autocomplete/completion_provider.hpp"
#include "quorvane/services/toasts/app_toast.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "settings_window_fixture.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/scene/scene.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/combobox/combobox.hpp"
#include "ui_primitives/select/select_state.hpp"
#include "ui_primitives/toast/toast_layer.hpp"
#include "ui_primitives/tooltip/tooltip_overlay.hpp"

namespace quorvane::screens::settings {
namespace {

namespace keybindings = services::keybindings;

// Drives one settings view through simulated pointer and key input, then checks three things: the
// view's own state (`nav()`), the settings read back (`stored()`) and what the last frame drew,
// looked up by element id. The view outlives its window: `open()` swaps the window and resets the
// same view, so a test can try several sizes or program states. `toasts_` and `closes_` collect
// callbacks and run on across those windows until the test ends.
class SettingsViewTest : public testing::SettingsWindowFixture {
protected:
    // The order matters: the globals go in before the keys are bound, as `bind_program_keys()`
    // asks, and the view is made and the window opened last, once the theme, the privacy state and
    // the overlays are there for them to read.
    void SetUp() override {
        SettingsWindowFixture::SetUp();
        app().set_global(device_privacy::DevicePrivacyState{});
        app().set_global(theme::AppTheme{std::make_shared<const theme::Theme>(theme::Theme::cached_themes().front())});
        bind_program_keys();
        ui_primitives::tooltip::init_overlay(app());
        ui_primitives::toast::init_toasts(app());
        // Takes the place of a real toast display: a toast's title goes to `toasts_`, where a test
        // can compare it.
        app().set_global(services::toasts::ToastLayer{
            [this](ui::App&, services::toasts::AppToast toast) { toasts_.push_back(toast.title); }});
        view_ = SettingsView::make(app());
        // Closing is only counted, so the window stays open after Escape and a test can go on
        // clicking in it.
        view_->update(app(), [this](SettingsView& view, auto&) {
            view.set_on_close([this](ui::Window&, ui::App&) { ++closes_; });
        });
        open(1000);
    }
    // The window goes first because its root closure dereferences `view_`; the view's handle goes
    // before the app that holds the entity.
    void TearDown() override {
        window_.reset();
        view_.reset();
        test_app_.reset();
    }

    // Opens a fresh window of the given size on the existing view and leaves it drawn, with the
    // screen focused. The old window is let go before the new one is made, so there is one at a
    // time and `surface()` finds the right one.
    void open(float width, float height = 800) {
        window_.reset();
        ui::WindowOptions options;
        options.bounds.size = {width, height};
        // The closure dereferences `view_` each time it runs, so the view has to exist before a
        // window is opened. The zero minimum height lets the flex child shrink to the window
        // instead of growing with its content; without it a long page or sidebar would push past
        // the edge rather than scroll.
        window_ = ui::open_window(app(), options, [this](ui::Window&, ui::App&) {
            // Laid out as the main shell lays it out below its title bar.
            return ui::AnyElement(ui::div().size_full().flex().flex_col().child(
                ui::AnyElement(ui::div().flex_1().min_h(ui::px(0)).child(ui::AnyElement(ui::view(*view_))))));
        });
        // The view may still be on the page a previous window left it on. Tests that open a second
        // window count on starting over: the version row test looks for the General page's rows
        // straight after `open()`.
        view_->update(app(), [](SettingsView& view, auto& cx) { view.reset(cx); });
        frames(1);
        // Keystrokes go to what has focus, so the screen is focused here for Escape to reach it
        // without a click first. The frame before it has drawn the view once; the one after draws
        // it focused.
        window_->focus(view_->read(app()).focus_handle());
        frames(1);
    }
    ui::TestWindow& surface() { return *platform_->last_window(); }
    // Tells of the last drawn frame, so a change has to be followed by `frames()` before this is
    // asked.
    bool drawn(const ui::ElementId& id) { return window_->bounds_for_id(id).has_value(); }
    // A missing element is a non-fatal failure and yields empty bounds, so the test runs on and
    // later comparisons may fail as well; the first message is the one to read.
    ui::Bounds drawn_bounds(const ui::ElementId& id) {
        const auto b = window_->bounds_for_id(id);
        EXPECT_TRUE(b) << "nothing drawn under " << id.to_string();
        return b.value_or(ui::Bounds{});
    }
    // Clicks the centre of the element by position, as a pointer would: bounds at x 100 with width
    // 40 are hit at x 120. Whatever lies on top there gets the click. The assertion leaves only
    // this helper, so a test goes on after an id that was not drawn.
    void click(const ui::ElementId& id) {
        const auto b = window_->bounds_for_id(id);
        ASSERT_TRUE(b) << "nothing drawn under the id";
        surface().simulate_click({b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2});
        frames(2);
    }
    // Takes keystrokes separated by spaces, such as "ctrl-a backspace". Text meant for a field
    // goes through `simulate_typed_text` instead.
    void keys(std::string_view keys) {
        surface().simulate_keystrokes(keys);
        frames(2);
    }
    const SettingsNavigation& nav() { return view_->read(app()).navigation(); }
    // The sidebar row of a page.
    ui::ElementId page_row(std::size_t page) {
        // Rows and pages are numbered apart, because the list also holds the section rows that
        // follow their page. With General's two sections at rows 1 and 2, page 1 (Appearance) is
        // row 3, so `page_row(1)` gives `settings-nav` 3.
        for (std::size_t i = 0; i < nav().nav_entries.size(); ++i) {
            if (nav().nav_entries[i].is_page && nav().nav_entries[i].page == page) return {"settings-nav", i};
        }
        ADD_FAILURE() << "no row of page " << page;
        return {"settings-nav", 0};
    }
    // Refreshes the settings before reading them, so an expectation checks what was written and
    // not merely what a control shows. The result refers into the app's settings; copy what must
    // outlast a later change, as the theme option test does with the name.
    const AppSettings& stored() {
        auto loaded = app_settings::refresh_app_settings(app());
        EXPECT_TRUE(loaded);
        return app_settings::current_settings(app());
    }

    // Empty until `SetUp`, since an entity can only be made once there is an app.
    std::optional<ui::Entity<SettingsView>> view_;
    std::vector<std::string> toasts_;
    int closes_ = 0;
};

TEST_F(SettingsViewTest, TheSidebarOpensPagesAndSections) {
    EXPECT_EQ(nav().selected_page, 0u);
    EXPECT_TRUE(drawn("account-card") || drawn("version-update")) << "the General page is shown first";
    // Page rows: General 0 (with its two sections after it), Appearance 3.
    click(ui::ElementId("settings-nav", 3));
    // Row 3 was clicked, yet the page is 1: the two General sections take rows 1 and 2.
    EXPECT_EQ(nav().selected_page, 1u);
    EXPECT_TRUE(nav().nav_entries[3].expanded);
    EXPECT_TRUE(drawn("app-font-size-large"));
    click(ui::ElementId("settings-nav", 3));
    EXPECT_EQ(nav().selected_page, 1u) << "a second click keeps the page";
    // On the page already selected, a click only toggles whether its section rows are shown.
    EXPECT_FALSE(nav().nav_entries[3].expanded) << "and closes its rows";

    // The search moves to the best page; nothing found shows the empty box.
    click("settings-search");
    // A query without a match leaves no result rows and clears the selected target.
    surface().simulate_typed_text("zzz");
    frames(2);
    EXPECT_FALSE(drawn(ui::ElementId("settings-search-nav", 0)));
    EXPECT_FALSE(nav().selected_target);
    // One backspace for each of the three letters typed, so the next query starts from an empty
    // field.
    for (int i = 0; i < 3; ++i) keys("backspace");
    // The spaces and capitals are there to show that a query is matched without regard to either.
    surface().simulate_typed_text(" FONT ");
    frames(2);
    EXPECT_TRUE(drawn(ui::ElementId("settings-search-nav", 0)));
    // This is page 3, not row 3: Terminal is the fourth page, while `settings-nav` 3 is
    // Appearance.
    EXPECT_EQ(nav().selected_page, 3u) << "Terminal fits the query best";
}

TEST_F(SettingsViewTest, EscapeClosesUnlessAShortcutIsRecorded) {
    keys("escape");
    EXPECT_EQ(closes_, 1);

    // The keymap page is the last page row.
    std::size_t keymap_row = 0;
    // Each page row overwrites the last, so the loop ends holding the final one. Section rows
    // after it are passed over.
    for (std::size_t i = 0; i < nav().nav_entries.size(); ++i) {
        if (nav().nav_entries[i].is_page) keymap_row = i;
    }
    click(ui::ElementId("settings-nav", keymap_row));
    ASSERT_TRUE(drawn(ui::ElementId("keyboard-shortcut-row", 0)));
    click(ui::ElementId("keyboard-shortcut-row", 0));  // "Command palette"
    // The recorder holds the id of the action being recorded, and nothing when idle.
    EXPECT_EQ(view_->read(app()).recorder().recording(), std::optional<std::string>("app.command_palette.toggle"));
    // A modifier pressed alone is no complete shortcut, so the recorder has to wait for the key
    // that goes with it.
    keys("shift");
    EXPECT_TRUE(view_->read(app()).recorder().recording()) << "Shift alone keeps recording";
    keys("escape");
    EXPECT_FALSE(view_->read(app()).recorder().recording());
    // While recording, Escape is taken by the recorder and does not reach the close callback; only
    // the next one, with the recorder idle, raises the count to 2.
    EXPECT_EQ(closes_, 1) << "the first Escape only ends the recording";
    keys("escape");
    EXPECT_EQ(closes_, 2);

    // Recording a refused key toasts and goes on; an accepted one is stored.
    click(ui::ElementId("keyboard-shortcut-row", 0));
    keys("ctrl-shift-l");
    // Compares the whole list, so exactly one toast has been raised in the test so far.
    EXPECT_EQ(toasts_, std::vector<std::string>{"Keybinding update failed"});
    EXPECT_TRUE(view_->read(app()).recorder().recording());
    // Typed without clicking the row again, which works only because the refused key left the
    // recorder running.
    keys("ctrl-shift-y");
    EXPECT_FALSE(view_->read(app()).recorder().recording());
    // Only the changed action is stored, as an override; shortcuts left alone do not appear in the
    // list.
    EXPECT_EQ(stored().keyboard.bindings,
              (std::vector<app_settings::KeybindingOverride>{{"app.command_palette.toggle", {"ctrl-shift-y"}}}));
}

// Escape closes from wherever the pointer last went: after sidebar rows, a search and a control were clicked.
TEST_F(SettingsViewTest, EscapeClosesAfterClicksAroundTheScreen) {
    struct Case {
        const char* name;
        std::vector<ui::ElementId> clicks;
    };
    // Each case ends with focus somewhere else: on a sidebar row, on a toggle, or on a row after
    // the search field had it.
    const std::vector<Case> cases = {
        {"sidebar rows", {ui::ElementId("settings-nav", 3), ui::ElementId("settings-nav", 0)}},
        {"a toggle", {ui::ElementId("settings-nav", 3), ui::ElementId("Use pointer cursor")}},
        {"the search field", {ui::ElementId("settings-search"), ui::ElementId("settings-nav", 3)}},
    };
    for (const Case& c : cases) {
        // `closes_` runs on through the cases, so each one checks for one more than it found.
        const int before = closes_;
        open(1000);
        for (const ui::ElementId& id : c.clicks) click(id);
        keys("escape");
        EXPECT_EQ(closes_, before + 1) << c.name;
    }
}

TEST_F(SettingsViewTest, ControlsWriteWhatTheyShow) {
    open(1000, 1400);                         // tall enough for every row of the Terminal page
    click(ui::ElementId("settings-nav", 3));  // Appearance
    click("app-font-size-large");
    EXPECT_EQ(stored().appearance.app_font_size, AppFontSizePreset::Large);
    click("Use pointer cursor");
    EXPECT_TRUE(stored().appearance.use_pointer_cursor);
    // The second click must undo the first, which shows that the toggle writes the opposite of the
    // current value and not a fixed one.
    click("Use pointer cursor");
    EXPECT_FALSE(stored().appearance.use_pointer_cursor);

    // Terminal: the font size is read back clamped on Enter, text that is no number stores nothing.
    std::size_t terminal_row = 0;
    // Finds the row of page index 3. `pages++` is reached only for page rows, because `&&` stops
    // at a section row; it reads 0, 1, 2 for the first three pages and 3 at the fourth, and larger
    // values after that no longer match.
    for (std::size_t i = 0, pages = 0; i < nav().nav_entries.size(); ++i) {
        if (nav().nav_entries[i].is_page && pages++ == 3) terminal_row = i;
    }
    click(ui::ElementId("settings-nav", terminal_row));
    click("Draw bold text with bright colors");
    EXPECT_TRUE(stored().terminal.draw_bold_text_with_bright_colors);

    // Reads the text in the field itself, not the setting behind it, so the two can be checked
    // apart. A field that is not in the control store fails the test and reads as empty.
    const auto input_text = [&](std::string_view id) {
        auto input = view_->update(app(), [&](SettingsView& view, auto&) {
            return view.control_store().get<ui::Entity<SingleLineInput>>(id);
        });
        EXPECT_TRUE(input);
        return input ? input->read(app()).core.content.str() : std::string();
    };
    // Empties the field, types `text`, then ends the edit: "leave" moves focus back to the screen,
    // other values are sent as keystrokes, and "" sends none, so the field keeps focus. Fields
    // that save at every edit also see the emptied text on the way.
    const auto retype = [&](const ui::ElementId& box, std::string_view text, std::string_view then) {
        click(box);
        keys("ctrl-a backspace");
        surface().simulate_typed_text(text);
        frames(2);
        if (then == "leave") {
            window_->focus(view_->read(app()).focus_handle());
            frames(2);
        } else {
            keys(then);
        }
    };
    EXPECT_EQ(input_text("terminal-font-size"), "14.0");
    // 40 lies above the largest size allowed, so 32 is stored and shown.
    retype("terminal-font-size-box", "40", "enter");
    EXPECT_EQ(stored().terminal.font_size, 32.0f);
    EXPECT_EQ(input_text("terminal-font-size"), "32.0") << "shown clamped while it keeps focus";
    retype("terminal-font-size-box", "abc", "leave");
    EXPECT_EQ(stored().terminal.font_size, 32.0f) << "no number, nothing stored";
    EXPECT_EQ(input_text("terminal-font-size"), "32.0") << "the stored size is shown again once focus left";
    // "nan" gets its own check because common number parsers accept it and comparisons with NaN
    // are false, so a plain clamp would let it through to the settings.
    retype("terminal-font-size-box", "nan", "enter");
    EXPECT_EQ(stored().terminal.font_size, 32.0f);

    // The shell path is saved at every edit, trimmed.
    retype("terminal-shell-path-box", "/bin/sh ", "");
    EXPECT_EQ(stored().terminal.shell_path, "/bin/sh");
    EXPECT_EQ(input_text("terminal-shell-path"), "/bin/sh") << "the trimmed text comes back even while focused";

    // The word characters are saved at every edit; what cannot change a word (spaces, letters, repeats) is dropped
    // and the field shows what was kept. Emptied, it stays empty: letters and digits only.
    EXPECT_EQ(input_text("terminal-word-characters"), "-./_~:@%+#?&=");
    // Of "/ a.b/" the space, the letters and the second slash are dropped, which leaves "/.".
    retype("terminal-word-characters-box", "/ a.b/", "");
    EXPECT_EQ(stored().terminal.word_characters, "/.");
    EXPECT_EQ(input_text("terminal-word-characters"), "/.");
    // An empty set is a value of its own and must not bring back the default characters read
    // above.
    retype("terminal-word-characters-box", "", "");
    EXPECT_EQ(stored().terminal.word_characters, "");
    // Both bell settings start switched on, so one click on each has to store false.
    click("Visual bell");
    EXPECT_FALSE(stored().terminal.visual_bell);
    click("Bell urgency hint");
    EXPECT_FALSE(stored().terminal.bell_urgency);
}

}  // namespace
}  // namespace quorvane::screens::settings

namespace quorvane::screens::settings {
namespace {

using ui_primitives::combobox::ComboBoxState;
using ui_primitives::select::SelectState;

// The controls keep their own state entities, which each render brings into line with the
// settings. They should notify only when the value differs; a notification at each render would
// cause needless redraws.
TEST_F(SettingsViewTest, ChoicesFollowTheStoredValueAndTellOnlyRealChanges) {
    click(ui::ElementId("settings-nav", 3));  // Appearance
    // The Appearance page is opened first so that its controls are in the store to be found.
    auto mode = view_->update(app(), [](SettingsView& view, auto&) {
        return view.control_store().get<ui::Entity<SelectState<ThemeMode>>>("theme-mode");
    });
    auto light = view_->update(app(), [](SettingsView& view, auto&) {
        return view.control_store().get<ui::Entity<ComboBoxState<ThemeNameSetting>>>("theme-light");
    });
    ASSERT_TRUE(mode && light);
    int mode_changes = 0;
    int light_changes = 0;
    // The observers count notifications, not differences in value, so a render that notified with
    // the same value would show up here.
    ui::Subscription watch_mode = app().observe(*mode, [&](auto, ui::App&) { ++mode_changes; });
    ui::Subscription watch_light = app().observe(*light, [&](auto, ui::App&) { ++light_changes; });
    frames(3);
    EXPECT_EQ(mode_changes, 0) << "drawing again with the same value tells nobody";
    EXPECT_EQ(light_changes, 0);
    EXPECT_EQ(mode->read(app()).selected, ThemeMode::System);

    // A change made elsewhere shows at the next render, once.
    AppSettings changed = app_settings::current_settings(app());
    // Mode and light theme change together and are installed past the controls, as a change from
    // elsewhere in the program would be.
    changed.theme.mode = ThemeMode::Fixed;
    changed.theme.light_theme_name = "Dracula";
    app_settings::install_app_settings(app(), changed);
    window_->refresh();
    frames(2);
    // More than one frame is drawn after the change, yet the count is 1: the later ones find the
    // value already taken over.
    EXPECT_EQ(mode_changes, 1);
    EXPECT_EQ(mode->read(app()).selected, ThemeMode::Fixed);
    EXPECT_TRUE(drawn("theme-fixed")) << "the fixed theme row follows the mode";
    EXPECT_FALSE(drawn("theme-light"));

    // Choosing stores through the one write path.
    mode->update(app(),
                 [&](SelectState<ThemeMode>& state, auto&) { state.on_change(ThemeMode::System, *window_, app()); });
    frames(2);
    EXPECT_EQ(stored().theme.mode, ThemeMode::System);
    EXPECT_EQ(light->read(app()).selected(), ThemeNameSetting{"Dracula"});
    // One notification in all, for the change to "Dracula". Hiding the row in fixed mode and
    // bringing it back in system mode adds none.
    EXPECT_EQ(light_changes, 1);
}

// The theme rows are searchable lists: a click on an option shown in the open list stores that theme, like the
// plain drop-downs do.
TEST_F(SettingsViewTest, AClickOnAThemeOptionStoresIt) {
    click(ui::ElementId("settings-nav", 3));  // Appearance
    // Copied, since the click below changes the settings that `stored()` refers to.
    const std::string before = stored().theme.light_theme_name;
    click("theme-light");
    // Moves the test clock on so that timed work of the opening list, up to 200 ms, is over before
    // positions are read from it.
    test_app_->advance_clock(std::chrono::milliseconds(200));
    frames(2);
    // The last part of an entry's id path is the element's own id; an entry without a path gives
    // an empty string, which matches neither search below.
    const auto own_id = [](const ui::AutomationEntry& e) {
        return e.id.path.empty() ? std::string() : e.id.path.back().to_string();
    };
    std::optional<ui::Bounds> panel;
    for (const ui::AutomationEntry& e : window_->automation_tree()) {
        if (own_id(e).find("combobox-panel") != std::string::npos) panel = e.bounds;
    }
    ASSERT_TRUE(panel) << "the list opens";
    // A row the list shows within its panel, other than the stored theme.
    std::optional<ui::Bounds> option;
    std::string chosen;
    for (const ui::AutomationEntry& e : window_->automation_tree()) {
        // Takes the first option that differs from the stored theme, so that a click must change
        // something, and that lies wholly inside the panel, so that the click lands on it. The top
        // 40 pixels are left out: with a panel from 100 to 400, an option has to start below 140
        // and end above 400.
        if (own_id(e).find("combobox-item") != std::string::npos && e.text != before &&
            e.bounds.top() > panel->top() + 40 && e.bounds.bottom() < panel->bottom() && !option) {
            option = e.bounds;
            chosen = e.text;
        }
    }
    ASSERT_TRUE(option) << "the open list shows another theme";
    // Aims near the left edge and at half the option's height, a point inside the row checked
    // above.
    surface().simulate_click({option->left() + 10, option->top() + option->size.height / 2});
    frames(2);
    test_app_->advance_clock(std::chrono::milliseconds(200));
    frames(2);
    EXPECT_EQ(stored().theme.light_theme_name, chosen);
}

TEST_F(SettingsViewTest, PrivacyChoicesAndTheUnsupportedCaptureRow) {
    click(page_row(2));  // Privacy
    auto clipboard = view_->update(app(), [](SettingsView& view, auto&) {
        return view.control_store().get<ui::Entity<SelectState<ClipboardClearOption>>>("privacy-clipboard-clear");
    });
    ASSERT_TRUE(clipboard);
    // The control starts from the default privacy state set in `SetUp`, which clears after 30
    // seconds.
    EXPECT_EQ(clipboard->read(app()).selected, ClipboardClearOption{30});
    // Changes the state behind the control's back; the refresh below makes the window render again
    // and pick it up.
    app().update_global<device_privacy::DevicePrivacyState>(
        [](device_privacy::DevicePrivacyState& state) { state.device.clipboard_clear_seconds = std::nullopt; });
    window_->refresh();
    frames(2);
    // An option without seconds stands for "Off", matching the empty `clipboard_clear_seconds`
    // just set.
    EXPECT_EQ(clipboard->read(app()).selected, ClipboardClearOption{}) << "\"Off\" follows the stored value";

    clipboard->update(app(), [&](SelectState<ClipboardClearOption>& state, auto&) {
        state.on_change(ClipboardClearOption{120}, *window_, app());
    });
    frames(2);
    EXPECT_EQ(app().global<device_privacy::DevicePrivacyState>().device.clipboard_clear_seconds, 120u);

    // Linux cannot block capture: the row's toggle shows off and a click stores nothing.
    ASSERT_TRUE(drawn("Block screen capture"));
    // The row is still drawn where capture cannot be blocked, so the click is a real one and the
    // stored value must stay false.
    click("Block screen capture");
    EXPECT_FALSE(app().global<device_privacy::DevicePrivacyState>().device.block_screen_capture);
}

}  // namespace
}  // namespace quorvane::screens::settings

namespace quorvane::screens::settings {
namespace {

TEST_F(SettingsViewTest, SidebarRowsKeepTheirHeightWhenTheListOverflows) {
    // At 32 pixels a row, eleven rows (352 pixels) are already taller than this window, which
    // brings on the overflow under test.
    open(1000, 350);
    // Keymap Editor, its categories opened under it (its row may be below the window's edge already).
    const ui::ElementId keymap = page_row(4);
    // `click_nav_row` wants an index, while `page_row` gives an id, so the index is found by
    // building ids until one is equal. The loop ends because `page_row` returns the id of a row in
    // the list.
    std::size_t keymap_row = 0;
    while (ui::ElementId("settings-nav", keymap_row) != keymap) ++keymap_row;
    // Called directly, since a simulated click reaches only what lies inside the window.
    view_->update(app(), [&](SettingsView& view, auto& cx) { view.click_nav_row(keymap_row, cx); });
    frames(2);
    ASSERT_EQ(nav().selected_page, 4u);
    std::size_t rows = 0;
    float lowest = 0;
    for (const ui::AutomationEntry& e : window_->automation_tree()) {
        // Sidebar ids print as `settings-nav/` and the row number. The slash belongs to the test,
        // and search result rows, which begin with `settings-search-nav`, are not counted.
        if (e.id.path.empty() || !e.id.path.back().to_string().starts_with("settings-nav/")) continue;
        SCOPED_TRACE(e.text);
        ++rows;
        lowest = std::max(lowest, e.bounds.bottom());
        // Flex children shrink by default when space runs out, so rows free to do so would come
        // out lower than 32 pixels here.
        EXPECT_EQ(e.bounds.size.height, 32) << "a row is 2 rem high";
    }
    // Every page row, and the rows of each open page.
    std::size_t shown = 0;
    // Carries the state of the latest page row on to the section rows after it. A page with two
    // sections adds 3 when open and 1 when closed.
    bool open_page = false;
    for (const NavbarEntry& entry : nav().nav_entries) {
        if (entry.is_page) open_page = entry.expanded;
        if (entry.is_page || open_page) ++shown;
    }
    // Rows beyond the window's edge are in the automation tree too, so the counts agree although
    // not all of them are visible.
    EXPECT_EQ(rows, shown);
    EXPECT_GT(lowest, 350) << "the list runs past the window and scrolls";
}

TEST_F(SettingsViewTest, LearnMoreSitsUnderTheAutocompleteToggle) {
    struct Case {
        float width;
        bool beside;
    };
    // One width for each layout: 680 is the widest at which controls go below their texts, and
    // 1000 is well past it.
    for (const Case c : {Case{1000, true}, Case{680, false}}) {
        SCOPED_TRACE(c.width);
        open(c.width, 1400);
        click(page_row(3));  // Terminal
        const ui::Bounds toggle = drawn_bounds("Terminal autocomplete");
        // A plain toggle on the same page serves as the reference for the column, so no fixed
        // position has to be written here.
        const ui::Bounds other = drawn_bounds("Draw bold text with bright colors");
        const ui::Bounds learn = drawn_bounds("autocomplete-learn-more");
        EXPECT_GE(learn.top(), toggle.bottom()) << "below the toggle";
        // Beside the texts, controls line up at their right edges; stacked below them, at their
        // left edges. The link has to follow the toggle in both.
        if (c.beside) {
            EXPECT_EQ(toggle.right(), other.right()) << "in line with the other toggles";
            EXPECT_EQ(learn.right(), toggle.right());
        } else {
            EXPECT_EQ(toggle.left(), other.left());
            EXPECT_EQ(learn.left(), toggle.left());
        }
    }
}

TEST_F(SettingsViewTest, SearchablePickersAreFramedLikeTheSelects) {
    struct Case {
        std::size_t page;
        const char* picker;
        const char* select;  // a drop-down on the same page
    };
    // One picker from each of two pages, each compared with a select on its own page.
    for (const Case c :
         {Case{1, "theme-light", "theme-mode"}, Case{3, "terminal-font-family", "terminal-scrollback-history"}}) {
        SCOPED_TRACE(c.picker);
        click(page_row(c.page));
        const ui::Bounds picker = drawn_bounds(c.picker);
        const ui::Bounds select = drawn_bounds(c.select);
        EXPECT_EQ(picker.size.height, select.size.height) << "2 rem, as high as a select";
        // Its frame: the quad drawn at its bounds, bordered and rounded like a select's.
        std::optional<ui::Quad> frame;
        // Matches on exactly equal bounds, which tells the picker's frame from the quads drawn
        // inside it; where several match, the one drawn last is kept.
        for (const ui::Primitive& p : window_->scene().primitives()) {
            if (const auto* q = std::get_if<ui::Quad>(&p); q && q->bounds == picker) frame = *q;
        }
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->border_widths.left, 1);
        // A quarter of the select's height: 32 / 4 = 8 pixels, which is 0.5 rem at 16 pixels to
        // the rem.
        EXPECT_EQ(frame->corner_radii, ui::Corners<float>::all(select.size.height / 4)) << "0.5 rem corners";
        // The chosen name starts past the padding, not at the border.
        float first_glyph = picker.right();
        // Looks for the leftmost text run that starts within the picker's height and not left of
        // it. Text of other controls further right cannot lower the minimum.
        for (const ui::Primitive& p : window_->scene().primitives()) {
            if (const auto* g = std::get_if<ui::GlyphRunPrimitive>(&p);
                g && g->origin.y >= picker.top() && g->origin.y <= picker.bottom() && g->origin.x >= picker.left()) {
                first_glyph = std::min(first_glyph, g->origin.x);
            }
        }
        EXPECT_GE(first_glyph, picker.left() + 10);

        // Reached with Tab, it wears the kit's focus ring as the select beside it does: its border in the ring's
        // colour, and the ring's outline drawn around it.
        const auto picker_focused = [&] {
            for (const ui::AutomationEntry& e : window_->automation_tree()) {
                if (!e.id.path.empty() && e.id.path.back() == ui::ElementId(c.picker)) return e.focused;
            }
            return false;
        };
        // Steps focus on one stop at a time, drawing after each so that the automation tree shows
        // the new focus. The limit of 60 turns a picker that cannot be reached into a failed
        // assertion below instead of an endless loop.
        for (int i = 0; i < 60 && !picker_focused(); ++i) {
            window_->focus_next();
            frames();
        }
        ASSERT_TRUE(picker_focused());
        const ui::Hsla ring = theme::app_theme(app()).focus_ring.to_hsla();
        // Colours are compared with a small tolerance, as conversion between colour forms leaves
        // rounding differences in the floats.
        const auto same = [](ui::Hsla a, ui::Hsla b) {
            return std::abs(a.h - b.h) < 1e-3f && std::abs(a.s - b.s) < 1e-3f && std::abs(a.l - b.l) < 1e-3f &&
                   std::abs(a.a - b.a) < 1e-3f;
        };
        bool ring_border = false;
        bool ring_outline = false;
        // One matching quad is enough for each flag, hence `|=`: other quads may share the same
        // bounds in another colour. The border lies on the picker's own bounds, the outline on
        // bounds widened by 2 in the ring's colour at a fifth of its strength.
        for (const ui::Primitive& p : window_->scene().primitives()) {
            const auto* q = std::get_if<ui::Quad>(&p);
            if (!q) continue;
            if (q->bounds == picker && q->border_widths.left == 1) ring_border |= same(q->border_color, ring);
            if (q->bounds == picker.dilate(2)) ring_outline |= same(q->border_color, ring.with_alpha(0.2f));
        }
        EXPECT_TRUE(ring_border) << "the border in the focus ring's colour";
        EXPECT_TRUE(ring_outline) << "the focus ring's outline around it";
        // Gives focus back to the screen, so the next case does not start with this picker
        // focused.
        window_->focus(view_->read(app()).focus_handle());
        frames();
    }
}

TEST_F(SettingsViewTest, ControlsSitBesideTheirTextsOnlyAbove680Pixels) {
    struct Case {
        float width;
        bool beside;
    };
    // The two widths on either side of the switch: 680 still stacks, 681 is the first whole pixel
    // that does not.
    for (const Case c : {Case{681, true}, Case{680, false}}) {
        SCOPED_TRACE(c.width);
        open(c.width);
        click(page_row(3));  // Terminal
        const auto shell = window_->bounds_for_id("terminal-shell-path-box");
        const auto size = window_->bounds_for_id("terminal-font-size-box");
        ASSERT_TRUE(shell && size);
        // Beside their texts the two inputs have fixed widths of their own, 240 and 104. Stacked,
        // both stretch to the same row width, so equal widths are the sign of that layout.
        if (c.beside) {
            EXPECT_EQ(shell->size.width, 240);
            EXPECT_EQ(size->size.width, 104);
        } else {
            EXPECT_GT(shell->size.width, 240) << "the input takes the row's width";
            EXPECT_EQ(shell->size.width, size->size.width);
        }
    }
}

}  // namespace
}  // namespace quorvane::screens::settings

namespace quorvane::screens::settings {
namespace {

TEST_F(SettingsViewTest, ResetPasswordOpensTheResetDialog) {
    ASSERT_TRUE(drawn("account-reset-password")) << "the General page holds the account section's button";
    // Checked before the click, so that the open dialog at the end can only have come from the
    // button.
    EXPECT_FALSE(view_->read(app()).reset_dialog().handle().is_open());
    click("account-reset-password");
    frames(3);
    EXPECT_TRUE(view_->read(app()).reset_dialog().handle().is_open());
}

}  // namespace
}  // namespace quorvane::screens::settings

namespace quorvane::screens::settings {
namespace {

// Where autocomplete is switched on, the row says why it cannot run: no Node.js on the search path (or at the path
// the program was given), or its files missing; nothing once all is there. It looks again each time it is shown.
TEST_F(SettingsViewTest, TheAutocompleteRowSaysWhyItCannotRun) {
    namespace fac = services::fig_autocomplete;
    // Owns the directory the cases point into, so it has to live until the last of them has run.
    auto made = quorvane_testing::TempDir::create();
    ASSERT_TRUE(made);
    const std::filesystem::path dir = made->path();
    // Only the case named "no specs" should find anything missing, so both pieces exist. The
    // sidecar is an empty file: its presence is enough for the row.
    std::filesystem::create_directories(dir / "specs");
    std::ofstream(dir / "sidecar.mjs") << "";
    // The note's text, or nothing when it is not drawn. An absent note is an expected outcome
    // here, not a failure.
    const auto note = [&]() -> std::optional<std::string> {
        for (const ui::AutomationEntry& e : window_->automation_tree()) {
            if (!e.id.path.empty() && e.id.path.back() == ui::ElementId("autocomplete-unavailable")) return e.text;
        }
        return std::nullopt;
    };
    struct Case {
        const char* name;
        fac::FigAutocompletePaths paths;
        std::optional<std::string> says;  // a piece of the note, or none for no note
    };
    // The bare name is looked up on the search path, while a path with directories is checked
    // where it points. `/bin/sh` serves as a program that can be run, and the last case shows that
    // the row does not ask whether it really is Node.js.
    const Case cases[] = {
        {"no runtime on the search path",
         {"no-such-node-xyz", dir / "sidecar.mjs", dir / "specs"},
         "Autocomplete needs Node.js, and no \"no-such-node-xyz\" program was found on the search path."},
        {"no runtime at its path",
         {dir / "node", dir / "sidecar.mjs", dir / "specs"},
         "Autocomplete needs Node.js, and " + (dir / "node").string() + " is missing or cannot be run."},
        {"no specs", {"/bin/sh", dir / "sidecar.mjs", dir / "missing"}, "Autocomplete's files are missing"},
        {"all there", {"/bin/sh", dir / "sidecar.mjs", dir / "specs"}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The service is replaced before the window is opened again, so the row's next look finds
        // this case's paths.
        app().set_global(fac::FigAutocompleteService{std::make_shared<fac::FigAutocompleteClient>(c.paths)});
        open(1000);
        click(page_row(3));  // Terminal
        // Makes sure the right page is up; otherwise a missing note in the last case would prove
        // nothing.
        ASSERT_TRUE(drawn("autocomplete-learn-more")) << c.name << ": the row is on the Terminal page";
        const auto shown = note();
        if (!c.says) {
            EXPECT_FALSE(shown) << c.name << ": " << shown.value_or("");
        } else {
            ASSERT_TRUE(shown) << c.name;
            // Only a part has to match, so the note may say more around it.
            EXPECT_NE(shown->find(*c.says), std::string::npos) << c.name << ": " << *shown;
        }
    }
}

// Installed by the package manager, the version row offers no update: it says the package manager brings them.
TEST_F(SettingsViewTest, TheVersionRowLeavesUpdatesToThePackageManager) {
    // Searches the drawn texts and not an id, as it is the wording that tells the user where
    // updates come from.
    const auto says_package_manager = [&] {
        for (const ui::AutomationEntry& e : window_->automation_tree()) {
            if (e.text.find("Updates come from the package manager that installed Quorvane") != std::string::npos)
                return true;
        }
        return false;
    };
    // The starting state is checked first, so the differences below can be put down to the global
    // set in between.
    ASSERT_TRUE(drawn("version-update")) << "a program the updater serves offers its check";
    EXPECT_FALSE(says_package_manager());

    // The mere presence of this global marks the program as installed by a package manager. The
    // window is opened again so that the General page is drawn with it.
    app().set_global(services::auto_update::PackageManagedUpdates{});
    open(1000);
    EXPECT_FALSE(drawn("version-update"));
    EXPECT_TRUE(drawn("version-text")) << "the version is still shown";
    EXPECT_TRUE(says_package_manager());
}

}  // namespace
}  // namespace quorvane::screens::settings

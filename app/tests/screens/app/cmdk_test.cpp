// The application's palette in a headless window over a real vault, beside the tab model with its fixed "Vault"
// tab and real local shells: which root rows are listed, the snippets page (one-line previews, Enter runs, shift-Enter
// pastes into the active terminal) and the theme page (the highlight recolours the window, Escape shows the saved
// theme again, Enter saves the choice in the vault's preferences).

#include "quorvane/screens/app/cmdk.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "quorvane/components/tabs/tab_manager.hpp"
#include "quorvane/components/terminal/local_terminal.hpp"
#include "quorvane/components/ui/cmdk.hpp"
#include "quorvane/screens/app/vault_view.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/keybindings/actions.hpp"
#include "quorvane/services/keybindings/commands.hpp"
#include "quorvane/services/keymap/global_keybindings.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "quorvane_testing/poll.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_primitives/cmdk/cmdk_dialog.hpp"
#include "ui_primitives/input/key_bindings.hpp"
#include "ui_primitives/tab_focus/tab_focus.hpp"
#include "vault_page_fixture.hpp"

namespace quorvane::screens::app {
namespace {

using namespace std::chrono_literals;
namespace tabs = components::tabs;
namespace settings_ns = services::app_settings;
using testing::types::VaultItemKind;
using ui_primitives::cmdk::Cmdk;
using ui_primitives::cmdk::CmdkDialog;
namespace types = testing::types;
namespace vault = testing::vault;

// Drives the palette with simulated keys and checks its rows, the terminal's screen, the theme and
// the stored settings. SetUp registers the key handling and settings first, then builds the tab
// model and the palette and shows both in one window. A test usually opens the palette, chooses a
// root row, presses keys and settles before it looks at the outcome. The row helpers read the
// dialog that is open now, so they need an open palette. Terminals run real shells, so their
// output is polled for, while the dialog's timing follows the test's own clock.
class PaletteTest : public testing::VaultPageTest {
protected:
    void SetUp() override {
        // The tests press keys instead of calling handlers, so focus, input and keymap bindings
        // are in place before the window is shown.
        ASSERT_TRUE(ui_primitives::tab_focus::init_tab_focus(app()));
        ui_primitives::input::bind_default_single_line_input_keys(app());
        services::keymap::install_keymap(app());
        register_cmdk_page_actions(app());
        settings_ns::AppSettings settings = settings_ns::current_settings(app());
        // A fixed shell keeps the terminal tests independent of the login shell of whoever runs
        // them.
        settings.terminal.shell_path = "/bin/sh";
        settings_ns::install_app_settings(app(), settings);
        settings_ns::apply_theme_settings_for_appearance(app(), settings_ns::system_appearance(app()));
        // Taken after the theme for the system's appearance has been applied, since this is the
        // name the preview tests expect to come back.
        saved_theme_ = theme::app_theme(app()).name;

        model_ = app().make_entity<tabs::TabManager>([&](ui::Context<tabs::TabManager>&) {
            auto page = app().make_entity<VaultView>([](ui::Context<VaultView>& cx) { return VaultView(cx); });
            // The Vault page is the only tab at the start and has index 0, which a test later uses
            // to return to it.
            return tabs::TabManager(
                {tabs::Tab{tabs::TabIcon::named("vault"), tabs::shared_string("Vault"), ui::AnyView(page), 0}});
        });
        tabs::install_tab_manager(*model_, app());
        palette_ = app().make_entity<Cmdk>([&](ui::Context<Cmdk>&) { return cmdk(app()); });
        // The global holds the same entity as palette_, so code that finds the palette through the
        // app acts on the one in this window.
        app().set_global(ui_primitives::cmdk::CmdkGlobal{*palette_});
        show(
            [model = *model_, palette = *palette_](ui::Window&, ui::App&) {
                return ui::AnyElement(
                    ui::div().size_full().flex().flex_col().child(ui::view(model)).child(ui::view(palette)));
            },
            {1000, 700});
    }
    // Closes the terminal tabs a test opened while the app and its window still exist, and draws
    // once more so the closing is carried through.
    void TearDown() override {
        tabs::TabExt::tab_manager(app()).close_all(app());
        frames();
    }

    void open_palette() {
        // This toggles, so the palette must be closed beforehand; that is why tests press Escape
        // and settle before opening it again.
        palette_->update(app(), [&](Cmdk& c, ui::Context<Cmdk>&) { c.toggle(window(), app()); });
        frames(3);
        advance(200ms);
        // A fatal assertion in a helper leaves only the helper, so the calling test goes on to its
        // next line.
        ASSERT_TRUE(palette_->read(app()).dialog.is_open());
    }
    // Needs an open palette, because the optional dialog is unwrapped without a check.
    const CmdkDialog& dialog() { return palette_->read(app()).open_dialog.borrow()->value().read(app()); }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        // A row without a label becomes "?", so it still takes its place in the list and shows in
        // a failed comparison.
        for (const auto& row : dialog().items) out.push_back(row.node.custom()->label_text().value_or("?"));
        return out;
    }
    // Draws after the keys, so that the next read of rows, theme or bounds sees their effect.
    void keys(std::string_view k) {
        surface().simulate_keystrokes(k);
        frames(3);
    }
    void settle() { advance(200ms); }
    // Highlights the root row labelled `label` and chooses it.
    void choose_root(std::string_view label) {
        // A copy of the labels, so the iterators stay valid while the key presses change the
        // palette. The highlight is taken to start on the first row: a label at index 1 needs one
        // "down" before Enter.
        const auto all = labels();
        const auto at = std::find(all.begin(), all.end(), label);
        ASSERT_NE(at, all.end()) << label;
        for (auto i = all.begin(); i != at; ++i) keys("down");
        keys("enter");
    }
    // Gives the test a handle to this terminal, so it can go on reading the screen while the
    // palette is open over it.
    ui::Entity<terminal_ui::view::TerminalView> open_terminal() {
        components::terminal::open_terminal_tab(app());
        frames();
        auto view = components::terminal::active_terminal_view(app());
        EXPECT_TRUE(view.has_value());
        return *view;
    }
    // The shell is a separate process that answers in real time, so moving the test clock is not
    // enough. Each try draws a frame before reading the screen; the wait ends at the first match,
    // or with false after 20 seconds.
    bool screen_shows(const ui::Entity<terminal_ui::view::TerminalView>& view, std::string_view text) {
        return quorvane_testing::poll_until(
            [&] {
                frames();
                return view.read(app()).screen_text().find(text) != std::string::npos;
            },
            std::chrono::seconds(20), std::chrono::milliseconds(10));
    }

    std::optional<ui::Entity<tabs::TabManager>> model_;
    std::optional<ui::Entity<Cmdk>> palette_;
    std::string saved_theme_;
};

TEST_F(PaletteTest, InsertSnippetIsListedOnlyWhileATerminalIsActive) {
    open_palette();
    const std::vector<std::string> without_terminal = {
        "Connect to host...",    "Open theme selector...",      "Open settings", "Check for Updates...",
        "Open a local terminal", "Reveal logs in file manager", "Lock account",  "Lock all accounts"};
    EXPECT_EQ(labels(), without_terminal);
    keys("escape");
    settle();

    open_terminal();
    open_palette();
    std::vector<std::string> with_terminal = without_terminal;
    // The snippet row belongs directly after "Connect to host...", so the whole order is checked
    // and not only that the row exists.
    with_terminal.insert(with_terminal.begin() + 1, "Insert snippet...");
    EXPECT_EQ(labels(), with_terminal);
    keys("escape");
    settle();

    // The terminal tab stays open here and is merely not the active one, which shows that the row
    // depends on the active tab.
    tabs::TabExt::tab_manager(app()).activate(0, app());
    open_palette();
    EXPECT_EQ(labels().size(), 8u) << "back on the Vault tab";
}

TEST_F(PaletteTest, SnippetsShowOnOneLineRunOnEnterAndPasteOnShiftEnter) {
    // The arithmetic tells pasting from running: the typed text reads a-$((2*3)), and a-6 appears
    // only once the shell has evaluated it.
    store(VaultItemKind::Snippet,
          types::to_content_value(types::Snippet{"two lines", "echo a-$((2*3))\n  echo b-$((3*3))"}));
    store(VaultItemKind::Snippet, types::to_content_value(types::Snippet{"paste me", "echo pasted-$((4*4))"}));
    const auto terminal = open_terminal();

    open_palette();
    choose_root("Insert snippet...");
    ASSERT_EQ(dialog().items.size(), 2u);
    // Newest first (the default snippets order): the second stored comes first.
    EXPECT_EQ(labels(), (std::vector<std::string>{"paste me", "two lines"}));
    // The line break and the two spaces of indentation after it become a single space in the
    // preview.
    EXPECT_EQ(dialog().items[1].node.custom()->detail_text(), "echo a-$((2*3)) echo b-$((3*3))");

    keys("shift-enter");
    settle();
    EXPECT_FALSE(palette_->read(app()).dialog.is_open());
    // Waits for the pasted text itself first; otherwise the next check could pass merely because
    // nothing had arrived yet.
    ASSERT_TRUE(screen_shows(terminal, "echo pasted-$((4*4))"));
    EXPECT_EQ(terminal.read(app()).screen_text().find("pasted-16"), std::string::npos) << "pasted, not run";
    // Clear the waiting line before running the other one.
    components::terminal::send_text_to_active_terminal(app(), "\x15", false);

    open_palette();
    choose_root("Insert snippet...");
    // "two lines" was stored first and is therefore the second row, one step down.
    keys("down");
    keys("enter");
    settle();
    EXPECT_TRUE(screen_shows(terminal, "a-6"));
    EXPECT_TRUE(screen_shows(terminal, "b-9"));
}

TEST_F(PaletteTest, TheThemePagePreviewsRestoresAndSaves) {
    open_palette();
    choose_root("Open theme selector...");
    // The test steps through two themes besides the saved one, so it needs at least three rows.
    ASSERT_GE(dialog().items.size(), 3u);
    EXPECT_EQ(labels().front(), saved_theme_) << "the theme shown comes first";
    const std::string second = labels()[1];
    const std::string third = labels()[2];

    keys("down");
    EXPECT_EQ(theme::app_theme(app()).name, second) << "the highlight recolours at once";
    keys("down");
    EXPECT_EQ(theme::app_theme(app()).name, third);
    keys("escape");
    settle();
    EXPECT_EQ(theme::app_theme(app()).name, saved_theme_) << "leaving shows the saved theme again";
    // The preview changes only what is shown: the settings in memory still hold the default name.
    EXPECT_EQ(settings_ns::current_settings(app()).theme.light_theme_name,
              settings_ns::AppSettings{}.theme.light_theme_name);

    open_palette();
    choose_root("Open theme selector...");
    keys("down");
    keys("enter");
    settle();
    EXPECT_EQ(theme::app_theme(app()).name, second);
    // Saved into the vault: reading the preferences back from the local store gives the choice.
    settings_ns::install_app_settings(app(), settings_ns::AppSettings{});
    // The settings in memory have just been replaced by defaults, so a matching name can only have
    // been read from the store.
    auto reloaded = settings_ns::refresh_app_settings(app());
    ASSERT_TRUE(reloaded) << reloaded.error().chain_text();
    // A choice is saved for the appearance in use, so the field to check depends on whether the
    // system is dark or light.
    const auto& chosen = settings_ns::system_appearance(app()) == ui::Appearance::dark
                             ? reloaded->theme.dark_theme_name
                             : reloaded->theme.light_theme_name;
    EXPECT_EQ(chosen, second);
    EXPECT_EQ(theme::app_theme(app()).name, second);
}

TEST_F(PaletteTest, HostsAreListedInTheHostsSortModeWithTheirAddress) {
    types::SshHost with_icon = testing::password_host("beta", "10.0.0.2");
    with_icon.icon = "os/ubuntu";
    with_icon.port = 2222;
    const auto beta = store(VaultItemKind::SshHost, types::to_content_value(with_icon));
    store(VaultItemKind::SshHost, types::to_content_value(testing::password_host("Alpha", "alpha.example")));
    store(VaultItemKind::SshHost, types::to_content_value(testing::password_host("alpha", "alpha2.example")));
    struct Case {
        settings_ns::SortMode mode;
        std::vector<std::string> labels;
    };
    // The hosts were stored as beta, Alpha, alpha, so newest first is exactly the reverse. The two
    // names that differ only in case also swap places between ascending and descending.
    for (const Case& c : {Case{settings_ns::SortMode::NewToOld, {"alpha", "Alpha", "beta"}},
                          Case{settings_ns::SortMode::AlphabeticalAsc, {"Alpha", "alpha", "beta"}},
                          Case{settings_ns::SortMode::AlphabeticalDesc, {"beta", "alpha", "Alpha"}}}) {
        settings_ns::AppSettings settings = settings_ns::current_settings(app());
        settings.hosts.sort_mode = c.mode;
        settings_ns::install_app_settings(app(), settings);
        // Calls the page's row provider directly with an empty query, so the order is checked
        // without opening the palette.
        const auto rows = (*cmdk_hosts_page().provider)("", app());
        std::vector<std::string> got;
        for (const auto& row : rows) got.push_back(row.custom()->label_text().value_or("?"));
        EXPECT_EQ(got, c.labels) << static_cast<int>(c.mode);
    }
    // The last case's descending order is still in force, which puts beta, the host with an icon
    // and its own port, first and "Alpha" last.
    const auto rows = (*cmdk_hosts_page().provider)("", app());
    const auto* first = dynamic_cast<const components::ui::cmdk::Command*>(rows.front().custom());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->icon(), "os/ubuntu");
    EXPECT_EQ(first->detail_text(), "10.0.0.2:2222");
    // The search text holds the item's id as well as name, address and port, so a host can be
    // found by its id.
    EXPECT_EQ(first->search_text(), "beta 10.0.0.2 2222 " + beta.to_string());
    const auto* last = dynamic_cast<const components::ui::cmdk::Command*>(rows.back().custom());
    EXPECT_EQ(last->icon(), "server");
    // Only the address matches: listed with the address highlighted.
    const auto match = first->match_query("10.0.0");
    // Guards the two reads below, which unwrap the match.
    ASSERT_TRUE(match.has_value());
    EXPECT_TRUE(match->highlights.label.empty());
    EXPECT_FALSE(match->highlights.detail.empty());
}

TEST_F(PaletteTest, TheThemeSelectorActionOpensThePageWithoutTheRoot) {
    // The palette is not opened first: the action alone has to bring up the theme page.
    window().dispatch_action(services::keybindings::OpenThemeSelector{});
    frames(3);
    settle();
    ASSERT_TRUE(palette_->read(app()).dialog.is_open());
    EXPECT_EQ(labels().front(), saved_theme_);
    EXPECT_EQ(dialog().input->read(app()).core.placeholder.str(), "Search themes\u2026");
    keys("down");
    EXPECT_NE(theme::app_theme(app()).name, saved_theme_);
    keys("escape");
    settle();
    EXPECT_EQ(theme::app_theme(app()).name, saved_theme_);
}

TEST_F(PaletteTest, AThemeThatCannotBeSavedIsLoggedAndTheSavedThemeShownAgain) {
    // Starts capturing before the store is broken, so the failed save cannot be missed.
    quorvane_testing::LogCapture log("error");
    // The vault's store refuses every write from here on.
    exec("DROP TABLE vault_items");
    open_palette();
    choose_root("Open theme selector...");
    keys("down");
    const std::string previewed = theme::app_theme(app()).name;
    // If the highlight had not changed the theme, the later check that the saved one is back would
    // pass without proving anything.
    ASSERT_NE(previewed, saved_theme_);
    keys("enter");
    settle();
    EXPECT_TRUE(log.contains("failed to save theme selection: ")) << log.text();
    EXPECT_EQ(theme::app_theme(app()).name, saved_theme_) << "the preview would pass for the saved theme";
    EXPECT_EQ(settings_ns::current_settings(app()).theme, settings_ns::AppSettings{}.theme);
}

// The query field spans the panel, inside its padding, and shows its whole placeholder.
TEST_F(PaletteTest, TheQueryFieldSpansThePanel) {
    open_palette();
    const ui::Bounds panel = *window().bounds_for_id(ui::ElementId("dialog-panel"));
    const std::optional<ui::Bounds> text = dialog().input->read(app()).last_bounds;
    ASSERT_TRUE(text) << "the field was painted";
    // The panel's 1 px border and 0.75 rem padding, and the field's own 0.625 rem padding and 1 px border, each side.
    EXPECT_EQ(text->size.width, panel.size.width - 2 * (1 + 12 + 10 + 1));
}

}  // namespace
}  // namespace quorvane::screens::app

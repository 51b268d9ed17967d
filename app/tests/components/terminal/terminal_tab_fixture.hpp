#pragma once
// A main window as the main shell makes it, headless: the tab model with its fixed "Vault" tab drawn in a window of
// the test platform, the program's assets, the default preferences with `/bin/sh` as the shell (no personal start-up
// files), the dark theme, the terminal's keys, and a toast layer that records what it is given. Local tabs run real
// shells on real pseudo-terminals.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/components/tabs/tab_manager.hpp"
#include "quorvane/components/terminal/local_terminal.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/keymap/global_keybindings.hpp"
#include "quorvane/services/toasts/app_toast.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_testing/poll.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/window/windows.hpp"
#include "watched_assets.hpp"

namespace quorvane::components::terminal::testing {

using terminal_ui::view::TerminalView;

struct VaultPage {
    ::ui::AnyElement render(::ui::Window&, ::ui::Context<VaultPage>&) {
        return ::ui::AnyElement(::ui::div().size_full());
    }
};

class TerminalTabFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ::ui::testing::ensure_gui_application();
        quorvane::testing::watch_assets(platform_);
        ::ui::install_windows(app(), platform_);
        ::ui::bind_keys(app(), terminal_ui::view::terminal_key_bindings());
        services::app_settings::install_default_app_settings(app());
        services::keymap::install_keymap(app());
        change_settings([](services::app_settings::AppSettings& s) { s.terminal.shell_path = "/bin/sh"; });
        app().set_global(theme::AppTheme{std::make_shared<const theme::Theme>(theme::Theme::default_dark())});
        app().set_global(services::toasts::ToastLayer{
            [this](::ui::App&, services::toasts::AppToast toast) { toasts_.push_back(std::move(toast)); }});

        auto made = quorvane_testing::TempDir::create("quorvane-terminal-tab-");
        ASSERT_TRUE(made.has_value());
        dir_.emplace(std::move(*made));

        model_ = app().make_entity<tabs::TabManager>([&](::ui::Context<tabs::TabManager>&) {
            auto vault = app().make_entity<VaultPage>([](::ui::Context<VaultPage>&) { return VaultPage{}; });
            return tabs::TabManager(
                {tabs::Tab{tabs::TabIcon::named("vault"), tabs::shared_string("Vault"), ::ui::AnyView(vault), 0}});
        });
        tabs::install_tab_manager(*model_, app());
        ::ui::WindowOptions options;
        options.bounds.size = {900, 500};
        options.client_side_decorations = false;
        window_ = ::ui::open_window(app(), options, [model = *model_](::ui::Window&, ::ui::App&) {
            // The content view fills what its parent gives it, as below the main shell's title bar.
            return ::ui::AnyElement(::ui::div().size_full().flex().flex_col().child(::ui::view(model)));
        });
        settle();
    }

    void TearDown() override {
        // The shells go with their tabs.
        if (model_) tabs::TabExt::tab_manager(app()).close_all(app());
        settle();
    }

    ::ui::App& app() { return test_.app(); }
    const tabs::TabManager& model() { return model_->read(app()); }
    std::filesystem::path dir() const { return dir_->path(); }

    void change_settings(const std::function<void(services::app_settings::AppSettings&)>& change) {
        services::app_settings::AppSettings settings = services::app_settings::current_settings(app());
        change(settings);
        services::app_settings::install_app_settings(app(), settings);
    }

    // Runs what can run and draws until nothing is dirty.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            test_.run_until_parked();
            if (!window_ || !window_->draw_if_dirty(app())) return;
        }
    }

    // Shells answer from threads of their own: settle and look again until `done` holds.
    bool eventually(const std::function<bool()>& done) {
        return quorvane_testing::poll_until(
            [&] {
                settle();
                return done();
            },
            std::chrono::seconds(20), std::chrono::milliseconds(10));
    }

    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const tabs::Tab& tab : model().tabs()) out.push_back(*tab.title);
        return out;
    }
    std::optional<tabs::TabId> active_id() {
        const tabs::Tab* tab = model().active_tab();
        return tab ? std::optional(tab->id) : std::nullopt;
    }
    bool has_tab(tabs::TabId id) { return model().index_of(id) != tabs::TabManager::npos; }

    // Opens a local tab and returns its id and view.
    std::pair<tabs::TabId, ::ui::Entity<TerminalView>> open_tab() {
        const std::size_t before = model().tabs().size();
        open_terminal_tab(app());
        settle();
        EXPECT_EQ(model().tabs().size(), before + 1);
        const tabs::Tab& tab = model().tabs().back();
        auto view = tab.view.downcast<TerminalView>();
        EXPECT_TRUE(view.has_value());
        return {tab.id, *view};
    }
    std::string screen(const ::ui::Entity<TerminalView>& view) { return view.read(app()).screen_text(); }
    // Waits until the shell drew its prompt. Text typed before that is echoed by the terminal ahead of the prompt,
    // and the command's output then starts after the prompt instead of at the start of a line.
    bool prompted(const ::ui::Entity<TerminalView>& view) {
        return eventually([&] { return screen(view).find_first_not_of('\n') != std::string::npos; });
    }

    ::ui::TestPlatform platform_;  // outlives the application, whose window list refers to it
    ::ui::TestApp test_;
    std::optional<quorvane_testing::TempDir> dir_;
    std::optional<::ui::Entity<tabs::TabManager>> model_;
    std::shared_ptr<::ui::Window> window_;
    std::vector<services::toasts::AppToast> toasts_;
};

}  // namespace quorvane::components::terminal::testing

#pragma once
// One terminal view finished as the terminal tabs finish theirs (palette, find bar, menu, preferences), drawn alone
// in a headless window over a backend that records what the view writes; output is fed as a backend thread would.
// The program's assets, the default preferences, the dark theme, the key-binding service and the terminal's keys
// are installed, and the window's text is Inter so that the find bar's counter is shaped with real figures.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/components/terminal/terminal_view_setup.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/fonts/fonts.hpp"
#include "quorvane/services/keymap/global_keybindings.hpp"
#include "quorvane/theme/theme.hpp"
#include "support.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/input/key_bindings.hpp"
#include "ui_primitives/tooltip/tooltip_overlay.hpp"
#include "watched_assets.hpp"

namespace quorvane::components::terminal::testing {

using terminal_ui::view::TerminalView;

class TerminalViewHarness : public ::testing::Test {
protected:
    void SetUp() override {
        ::ui::testing::ensure_gui_application();
        quorvane::testing::watch_assets(platform_);
        ::ui::install_windows(app(), platform_);
        ::ui::bind_keys(app(), terminal_ui::view::terminal_key_bindings());
        ui_primitives::input::bind_default_single_line_input_keys(app());
        ui_primitives::tooltip::init_overlay(app());
        services::app_settings::install_default_app_settings(app());
        services::keymap::install_keymap(app());
        ASSERT_TRUE(services::fonts::ensure_family_loaded(app(), "Inter"));
        app().set_global(theme::AppTheme{std::make_shared<const theme::Theme>(theme::Theme::default_dark())});

        auto [wake_sender, wake] = ::ui::channel<std::monostate>();
        auto made = terminal_ui::runtime::Terminal::create_with_backend(
            {8, 16, 80, 24}, std::move(wake_sender), std::nullopt,
            [&](terminal_ui::runtime::TerminalBackendHost host)
                -> quorvane_core::Result<std::unique_ptr<terminal_ui::runtime::TerminalBackend>> {
                host_.emplace(std::move(host));
                return std::make_unique<terminal_ui::testing::RecordingBackend>(record_);
            });
        ASSERT_TRUE(made.has_value());
        view_ = app().make_entity<TerminalView>([&](::ui::Context<TerminalView>& cx) {
            TerminalView v = TerminalView::finish_init(std::move(*made), std::move(wake), cx);
            install_preference_providers(v);
            return terminal_view(cx, std::move(v));
        });
        ::ui::WindowOptions options;
        options.bounds.size = {900, 400};
        options.client_side_decorations = false;
        window_ = ::ui::open_window(app(), options, [view = *view_](::ui::Window&, ::ui::App&) {
            return ::ui::AnyElement(::ui::div()
                                        .size_full()
                                        .font_family("Inter")
                                        .child(::ui::view(view))
                                        .child(ui_primitives::tooltip::TooltipContainer()));
        });
        settle();
    }

    ::ui::App& app() { return test_.app(); }
    ::ui::TestWindow& surface() { return *platform_.last_window(); }
    const TerminalView& view() { return view_->read(app()); }

    void settle() {
        for (int i = 0; i < 20; ++i) {
            test_.run_until_parked();
            if (!window_ || !window_->draw_if_dirty(app())) return;
        }
    }
    void feed(std::string_view bytes) {
        host_->feed_output(bytes);
        settle();
    }
    void keys(std::string_view keystrokes) {
        surface().simulate_keystrokes(keystrokes);
        settle();
    }
    void type(std::string_view text) {
        for (char c : text) keys(c == ' ' ? std::string("space") : std::string(1, c));
    }
    std::string take_written() {
        std::lock_guard lock(record_->mutex);
        return std::exchange(record_->written, {});
    }

    // The last drawn element with this id (its own id, the last part of its path).
    std::optional<::ui::AutomationEntry> element(std::string_view id) {
        std::optional<::ui::AutomationEntry> found;
        for (const ::ui::AutomationEntry& e : window_->automation_tree()) {
            if (!e.id.path.empty() && e.id.path.back() == ::ui::ElementId(std::string(id))) found = e;
        }
        return found;
    }
    std::string text_of(std::string_view id) {
        auto e = element(id);
        return e ? e->text : "<absent>";
    }
    bool disabled(std::string_view id) {
        auto e = element(id);
        EXPECT_TRUE(e.has_value()) << id;
        return e && e->disabled;
    }
    void click(std::string_view id) {
        auto e = element(id);
        ASSERT_TRUE(e.has_value()) << id;
        surface().simulate_click(e->bounds.center());
        settle();
    }

    ::ui::TestPlatform platform_;  // outlives the application, whose window list refers to it
    ::ui::TestApp test_;
    std::shared_ptr<terminal_ui::testing::BackendRecord> record_ =
        std::make_shared<terminal_ui::testing::BackendRecord>();
    std::optional<terminal_ui::runtime::TerminalBackendHost> host_;
    std::optional<::ui::Entity<TerminalView>> view_;
    std::shared_ptr<::ui::Window> window_;
};

}  // namespace quorvane::components::terminal::testing

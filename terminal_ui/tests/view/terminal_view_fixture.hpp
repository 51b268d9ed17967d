#pragma once
// A terminal view in a window of the headless platform, over a real terminal whose backend records what the view
// writes. Output is fed through the backend host, as a backend's reader thread would: shell reports become runtime
// events and every event wakes the view.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support.hpp"
#include "terminal_ui/view/terminal_view.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/test_app.hpp"
#include "ui_framework/window/windows.hpp"

namespace terminal_ui::testing {

using view::TerminalView;

class TerminalViewFixture : public ::testing::Test {
protected:
    // The window is 800 x 400 unless a test opens another size; `drawn` false keeps the view out of every window.
    void open_view(bool drawn = true, ui::Size<float> size = {800, 400}) {
        ui::testing::ensure_gui_application();
        auto& text = platform_.text_system();
        ASSERT_TRUE(text.add_font(ui::testing::read_file(ui::testing::kHackRegularPath)));
        text.add_family_alias("Hack Nerd Font", "Hack");
        ui::install_windows(app(), platform_);
        ui::bind_keys(app(), view::terminal_key_bindings());

        auto [wake_sender, wake] = ui::channel<std::monostate>();
        auto made =
            Terminal::create_with_backend(TerminalGeometry{8, 16, 80, 24}, std::move(wake_sender), std::nullopt,
                                          [&](TerminalBackendHost host) -> Result<std::unique_ptr<TerminalBackend>> {
                                              host_.emplace(std::move(host));
                                              return std::make_unique<RecordingBackend>(record_);
                                          });
        ASSERT_TRUE(made.has_value());
        view_ = app().make_entity<TerminalView>([&](ui::Context<TerminalView>& cx) {
            return TerminalView::finish_init(std::move(*made), std::move(wake), cx);
        });
        if (drawn) {
            ui::WindowOptions options;
            options.bounds.size = size;
            options.client_side_decorations = false;
            window_ = ui::open_window(
                app(), options, [view = *view_](ui::Window&, ui::App&) { return ui::AnyElement(ui::view(view)); });
        }
        settle();
    }

    ui::App& app() { return test_.app(); }
    ui::TestWindow& surface() { return *platform_.last_window(); }
    TerminalView& view() { return const_cast<TerminalView&>(view_->read(app())); }
    runtime::Terminal& terminal() { return view().terminal(); }

    // Runs what can run and draws until nothing is dirty.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            test_.run_until_parked();
            if (!window_ || !window_->draw_if_dirty(app())) return;
        }
    }

    // Output from the shell side; settled afterwards.
    void feed(std::string_view bytes) {
        host_->feed_output(bytes);
        settle();
    }

    std::string take_written() {
        std::lock_guard lock(record_->mutex);
        return std::exchange(record_->written, {});
    }

    // Changes the view as its owner would, then lets it render.
    template <typename F>
    void with_view(F&& f) {
        view_->update(app(), [&](TerminalView& v, ui::Context<TerminalView>& cx) {
            if constexpr (std::is_invocable_v<F&, TerminalView&, ui::Context<TerminalView>&>)
                f(v, cx);
            else
                f(v);
            cx.notify();
        });
        settle();
    }

    // The window position at the centre of viewport cell (column, row).
    ui::Point<float> cell_center(std::size_t column, std::size_t row) {
        const auto& metrics = *view().grid_metrics();
        const ui::Point<float> origin = view::grid_origin(view().grid_bounds(), view().config().padding);
        return {origin.x + (static_cast<float>(column) + 0.5f) * metrics.cell_width,
                origin.y + (static_cast<float>(row) + 0.5f) * metrics.cell_height};
    }

    void keys(std::string_view keystrokes) {
        surface().simulate_keystrokes(keystrokes);
        settle();
    }
    void input(const ui::InputEvent& event) {
        surface().simulate_input(event);
        settle();
    }

    ui::TestPlatform platform_;  // outlives the application, whose window list refers to it
    ui::TestApp test_;
    std::shared_ptr<BackendRecord> record_ = std::make_shared<BackendRecord>();
    std::optional<TerminalBackendHost> host_;
    std::optional<ui::Entity<TerminalView>> view_;
    std::shared_ptr<ui::Window> window_;
};

}  // namespace terminal_ui::testing

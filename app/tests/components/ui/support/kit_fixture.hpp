#pragma once
// One window of the test platform on the manual clock, with the program's own icons, default preferences, a
// built-in theme, the tooltip overlay and the toast layer, for the kit's components to be drawn and driven in.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/shared/assets/assets.hpp"
#include "quorvane/theme/theme.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/toast/toast_layer.hpp"
#include "ui_primitives/tooltip/tooltip_overlay.hpp"
#include "watched_assets.hpp"

namespace quorvane::components::ui::testing {

inline constexpr const char* kDarkTheme = "Quorvane Dark";
inline constexpr const char* kLightTheme = "Quorvane Light";

inline const theme::Theme& builtin_theme(const std::string& name) {
    for (const theme::Theme& t : theme::Theme::cached_themes()) {
        if (t.name == name) return t;
    }
    ADD_FAILURE() << "no built-in theme " << name;
    return theme::Theme::cached_themes().front();
}

// True when two colours agree within `tolerance` per 0..255 channel.
inline bool near(::ui::Hsla got, ::ui::Hsla want, int tolerance = 1) {
    return ::ui::testing::near_color(got.to_rgba().to_u32(), want.to_rgba().to_u32(), tolerance);
}
inline bool near(::ui::Hsla got, ::ui::Rgba want, int tolerance = 1) { return near(got, want.to_hsla(), tolerance); }

class KitTest : public ::testing::Test, public ::ui::testing::WindowHarness {
public:
    using WindowHarness::app;
    using WindowHarness::surface;

    KitTest() {
        assets_ = &quorvane::testing::watch_assets(platform_);
        ::ui::install_windows(app(), platform_);
        services::app_settings::install_default_app_settings(app());
        use_theme(kDarkTheme);
        ui_primitives::tooltip::init_overlay(app());
        ui_primitives::toast::init_toasts(app());
    }

    // Installs the built-in theme of that name as the active one.
    void use_theme(const std::string& name) {
        app().set_global(theme::AppTheme{std::make_shared<const theme::Theme>(builtin_theme(name))});
        ASSERT_EQ(theme::app_theme(app()).name, name);
    }
    template <typename F>
    void change_appearance(F f) {
        app().update_global<services::app_settings::AppSettingsState>(
            [&](services::app_settings::AppSettingsState& state, ::ui::App&) { f(state.settings.appearance); });
    }
    const theme::Theme& active_theme() { return theme::app_theme(app()); }
    // Turns the pointing-hand preference on or off and draws again.
    void set_pointer_cursor(bool on) {
        services::app_settings::AppSettings settings = services::app_settings::current_settings(app());
        settings.appearance.use_pointer_cursor = on;
        services::app_settings::install_app_settings(app(), settings);
        window().refresh();
        frames();
    }

    // Opens the window through the window list (the active window, with the platform's clipboard) and draws it.
    ::ui::Window& show(::ui::Window::RootBuilder root, ::ui::Size<float> size = {800, 600}) {
        ::ui::WindowOptions options;
        options.bounds.size = size;
        options.client_side_decorations = false;
        window_ptr_ = ::ui::open_window(app(), options, std::move(root));
        frames(2);
        return *window_ptr_;
    }
    ::ui::Window& window() { return *window_ptr_; }

    // Runs what is due and draws, `count` times.
    void frames(int count = 1) {
        for (int i = 0; i < count; ++i) {
            test_.run_until_parked();
            window_ptr_->refresh();
            window_ptr_->draw_if_dirty(app());
            test_.run_until_parked();
        }
    }
    void advance(::ui::Duration d) {
        test_.advance_clock(d);
        frames();
    }

    std::optional<::ui::Bounds> bounds(const ::ui::ElementId& id) { return window_ptr_->bounds_for_id(id); }
    ::ui::Point<float> centre(const ::ui::ElementId& id) {
        const auto b = bounds(id);
        EXPECT_TRUE(b) << "an element is drawn under that id";
        const ::ui::Bounds r = b.value_or(::ui::Bounds{});
        return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    }
    void click(const ::ui::ElementId& id) {
        surface().simulate_click(centre(id));
        frames();
    }
    std::uint32_t pixel_at(float x, float y) {
        return ::ui::testing::pixel(surface().render(), static_cast<int>(x), static_cast<int>(y));
    }
    // A theme colour as drawn over an opaque page (the test's images are opaque where the page is drawn).
    static std::uint32_t opaque(::ui::Rgba c) {
        c.a = 1;
        return c.to_u32();
    }

    // Draws what `make` builds at the window's top left, in a flex box with the id `slot` sized to its content.
    template <typename F>
    void show_in_slot(const char* slot, F make) {
        show([slot, make](::ui::Window&, ::ui::App&) {
            return ::ui::AnyElement(::ui::div()
                                        .size_full()
                                        .flex()
                                        .items_start()
                                        .padding(::ui::px(10))
                                        .child(::ui::div().id(slot).flex().child(make())));
        });
    }

    // ---- What the last frame drew.
    std::vector<::ui::Quad> quads() const {
        std::vector<::ui::Quad> out;
        for (const ::ui::Primitive& p : window_ptr_->scene().primitives()) {
            if (const auto* q = std::get_if<::ui::Quad>(&p)) out.push_back(*q);
        }
        return out;
    }
    // The first quad filled with `colour` (within a 0..255 step), if any.
    std::optional<::ui::Quad> quad_filled(::ui::Hsla colour) const {
        for (const ::ui::Quad& q : quads()) {
            if (q.background.kind == ::ui::Background::Kind::solid && !q.background.solid.is_transparent() &&
                near(q.background.solid, colour)) {
                return q;
            }
        }
        return std::nullopt;
    }
    // The colours of the glyph runs, in paint order.
    std::vector<::ui::Hsla> glyph_colours() const {
        std::vector<::ui::Hsla> out;
        for (const ::ui::Primitive& p : window_ptr_->scene().primitives()) {
            if (const auto* g = std::get_if<::ui::GlyphRunPrimitive>(&p)) out.push_back(g->color);
        }
        return out;
    }
    std::size_t glyph_runs_in(::ui::Hsla colour) const {
        std::size_t n = 0;
        for (const ::ui::Hsla& c : glyph_colours()) n += near(c, colour) ? 1 : 0;
        return n;
    }
    // The automation entry whose id path ends in `id`.
    std::optional<::ui::AutomationEntry> entry(const ::ui::ElementId& id) const {
        for (const ::ui::AutomationEntry& e : window_ptr_->automation_tree()) {
            if (!e.id.path.empty() && e.id.path.back() == id) return e;
        }
        return std::nullopt;
    }

protected:
    std::shared_ptr<::ui::Window> window_ptr_;
    // The program's assets, with the reads counted.
    quorvane::testing::WatchedAssets* assets_ = nullptr;
};

}  // namespace quorvane::components::ui::testing

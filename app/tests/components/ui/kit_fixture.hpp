#pragma once
// A window over the test platform for the kit's components: the program's own assets (reads counted), the default
// preferences, and a built-in theme installed as `AppTheme`; plus readers of what the last frame drew.

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/theme/theme.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "watched_assets.hpp"

namespace quorvane::components::ui::testing {

inline const theme::Theme& builtin_theme(std::string_view name) {
    for (const theme::Theme& t : theme::Theme::cached_themes()) {
        if (t.name == name) return t;
    }
    ADD_FAILURE() << "no built-in theme " << name;
    return theme::Theme::cached_themes().front();
}

inline constexpr std::string_view kDark = "Quorvane Dark";
inline constexpr std::string_view kLight = "Quorvane Light";

// True when two colours agree within `tolerance` per 0..255 channel.
inline bool near(::ui::Hsla got, ::ui::Hsla want, int tolerance = 1) {
    return ::ui::testing::near_color(got.to_rgba().to_u32(), want.to_rgba().to_u32(), tolerance);
}
inline bool near(::ui::Hsla got, ::ui::Rgba want, int tolerance = 1) { return near(got, want.to_hsla(), tolerance); }

class KitTest : public ::ui::testing::WindowHarness, public ::testing::Test {
protected:
    void SetUp() override {
        assets_ = &quorvane::testing::watch_assets(platform_);
        app().set_global(services::app_settings::AppSettingsState{});
        use_theme(kDark);
    }

    void use_theme(std::string_view name) {
        app().set_global(theme::AppTheme{std::make_shared<const theme::Theme>(builtin_theme(name))});
    }
    const theme::Theme& theme() { return theme::app_theme(app()); }
    template <typename F>
    void change_appearance(F f) {
        app().update_global<services::app_settings::AppSettingsState>(
            [&](services::app_settings::AppSettingsState& state, ::ui::App&) { f(state.settings.appearance); });
    }

    // Draws what `make` builds at the window's top left, in a flex box with the id `slot` sized to its content.
    template <typename F>
    void show_in_slot(const char* slot, F make) {
        open([slot, make](::ui::Window&, ::ui::App&) {
            return ::ui::AnyElement(::ui::div()
                                        .size_full()
                                        .flex()
                                        .items_start()
                                        .padding(::ui::px(10))
                                        .child(::ui::div().id(slot).flex().child(make())));
        });
    }

    // A new frame now (after a change of a global the window does not watch).
    void redraw() { window_->draw(app()); }
    // Runs what is due, then draws the frames the window asked for.
    void frames(int n = 3) {
        for (int i = 0; i < n; ++i) {
            test_.run_until_parked();
            surface().run_frame_request();
            window_->draw_if_dirty(app());
        }
    }
    void advance(::ui::Duration d) {
        test_.advance_clock(d);
        frames();
    }

    std::vector<::ui::Quad> quads() const {
        std::vector<::ui::Quad> out;
        for (const ::ui::Primitive& p : window_->scene().primitives()) {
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
        for (const ::ui::Primitive& p : window_->scene().primitives()) {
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
        for (const ::ui::AutomationEntry& e : window_->automation_tree()) {
            if (!e.id.path.empty() && e.id.path.back() == id) return e;
        }
        return std::nullopt;
    }

    quorvane::testing::WatchedAssets* assets_ = nullptr;
};

}  // namespace quorvane::components::ui::testing

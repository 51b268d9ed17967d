#include "quorvane/screens/app/root.hpp"

#include "quorvane/components/ui/titlebar.hpp"
#include "quorvane/screens/app/main_shell.hpp"
#include "quorvane/screens/app/syncing.hpp"
#include "quorvane/screens/app/window_frame.hpp"
#include "quorvane/screens/auth/views.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/device_privacy/idle_lock.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/elements/window_controls.hpp"
#include "ui_primitives/tab_focus/tab_focus.hpp"
#include "ui_primitives/toast/toast_layer.hpp"
#include "ui_primitives/tooltip/tooltip_overlay.hpp"

namespace quorvane::screens::app {
namespace {

namespace router = ui_primitives::router;
namespace kit = components::ui;

// The buttons where the screen shown has put them. Built as it is laid out, after the screens: a screen's first
// render moves them in the same frame.
class WindowButtons : public ui::Element {
public:
    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override {
        const kit::WindowButtonsPlacement placement = kit::window_buttons_placement(app);
        ui::WindowControlsStyle style;
        style.button_width = placement.button_width;
        style.button_height = placement.button_height;
        built_ = ui::AnyElement(ui::div()
                                    .absolute()
                                    .top(ui::px(0))
                                    .left(ui::px(placement.left))
                                    .h(placement.band)
                                    .flex()
                                    .items_center()
                                    .child(ui::AnyElement(ui::window_controls(window, style))));
        return built_.request_layout(window, app);
    }
    void prepaint(ui::Bounds, ui::Window& window, ui::App& app) override { built_.prepaint(window, app); }
    void paint(ui::Bounds, ui::Window& window, ui::App& app) override { built_.paint(window, app); }

private:
    ui::AnyElement built_;
};

}  // namespace

float rem_size_for(services::app_settings::AppFontSizePreset preset) {
    using Preset = services::app_settings::AppFontSizePreset;
    switch (preset) {
        case Preset::Small:
            return 14;
        case Preset::Large:
            return 18;
        case Preset::Default:
            break;
    }
    return 16;
}

Root Root::create(ui::Window& window, ui::Context<Root>& cx) {
    Root root;
    root.appearance_subscription_ = window.observe_appearance([](ui::Window& w, ui::App& app) {
        services::app_settings::apply_theme_settings_for_appearance(app, w.appearance());
    });
    // Screen-capture blocking has no Linux equivalent; activation only counts as activity.
    root.activation_subscription_ = window.observe_activation([](ui::Window& w, ui::App& app) {
        if (w.is_active()) services::device_privacy::note_activity(app);
    });
    auto handle = router::RouterExt::router<AppRoute>(cx.app());
    handle.entity().update(cx.app(), [](router::Router<AppRoute>& r, ui::Context<router::Router<AppRoute>>&) {
        r.set_default_transition(std::chrono::milliseconds(200));
        r.register_view<auth::AuthShell>(AppRoute::AuthShell,
                                         [](ui::Context<auth::AuthShell>& c) { return auth::AuthShell::create(c); });
        r.register_view<SyncingScreen>(AppRoute::SyncingScreen,
                                       [](ui::Context<SyncingScreen>& c) { return SyncingScreen::create(c); });
        register_main_shell_route(r);
    });
    install_session_view_hooks(cx.app());
    root.router_view_ = ui::AnyView(handle.entity());
    return root;
}

ui::AnyElement window_buttons() { return ui::AnyElement(WindowButtons()); }

ui::AnyElement Root::render(ui::Window& window, ui::Context<Root>& cx) {
    ui::App& app = cx.app();
    const theme::Theme& theme = theme::app_theme(app);
    const services::app_settings::AppSettings& settings = services::app_settings::current_settings(app);
    window.set_rem_size(rem_size_for(settings.appearance.app_font_size));

    ui::Div content = ui::div();
    content.relative()
        .size_full()
        .bg(theme.palette.background.to_hsla())
        .text_color(theme.palette.foreground.to_hsla())
        .font_family(settings.appearance.app_font_family)
        .child(ui::AnyElement(ui::view(router_view_)))
        .capture_any_mouse_down(
            [](const ui::MouseDownEvent&, ui::Window&, ui::App& a) { services::device_privacy::note_activity(a); })
        // A press on nothing that takes the focus clears it; a control that keeps the focus where it is (its press
        // prevents the default) keeps it here too, or keys meant for the screen around it would reach nobody.
        .on_mouse_down(ui::MouseButton::left,
                       [](const ui::MouseDownEvent&, ui::Window& w, ui::App&) {
                           if (!w.default_prevented()) w.blur();
                       })
        .on_mouse_move(
            [](const ui::MouseMoveEvent&, ui::Window&, ui::App& a) { services::device_privacy::note_activity(a); })
        .on_action<ui_primitives::tab_focus::TabNext>(ui_primitives::tab_focus::on_tab_next)
        .on_action<ui_primitives::tab_focus::TabPrev>(ui_primitives::tab_focus::on_tab_prev);
    if (window.window_decorations().client_side) {
        // The window buttons at the top left; every title bar leaves room for them there.
        content.child(window_buttons());
    }
    // The tooltip and toast layers, above the screen.
    content.child(ui_primitives::tooltip::TooltipContainer()).child(ui_primitives::toast::ToastContainer());
    return client_side_window_frame(ui::AnyElement(std::move(content)), window, app);
}

}  // namespace quorvane::screens::app

#include <fmt/format.h>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/components/ui/titlebar.hpp"
#include "quorvane/screens/auth/views.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/window/windows.hpp"

namespace quorvane::screens::auth {
namespace {

namespace kit = quorvane::components::ui;
namespace router = ui_primitives::router;
using ui_primitives::button::Button;

Button footer_link(Button button, std::string label, std::string url) {
    return std::move(kit::button_cursor_style(std::move(button))
                         .child(ui::text(std::move(label)))
                         .on_click([url = std::move(url)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                             // The desktop's handler reports nothing the footer could act on.
                             (void)ui::open_url(app, url);
                         }));
}

}  // namespace

ui::Entity<SingleLineInput> themed_input(ui::App& app) {
    return app.make_entity<SingleLineInput>([](ui::Context<SingleLineInput>& cx) { return kit::input(cx.app()); });
}

ui::AnyElement auth_legal_footer(ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    return ui::AnyElement(
        ui::div()
            .flex()
            .flex_row()
            .flex_wrap()
            .justify_center()
            .text_size(ui::rems(0.875f))
            .text_color(theme.text_muted.to_hsla())
            // One sentence: the words around the links carry their own spaces, as running text would.
            .child(ui::text("By continuing, you agree to our "))
            .child(footer_link(ui_primitives::button::link(), "terms of service", terms_of_service_url()))
            .child(ui::text(" and "))
            .child(footer_link(ui_primitives::button::link(), "privacy policy", privacy_policy_url()))
            .child(ui::text(".")));
}

Button back_to_vault_button() {
    return std::move(
        kit::ButtonExt::btn_variant(kit::button_cursor_style(Button::keyed(ui::ElementId("back-to-vault"))),
                                    kit::ButtonVariant::Ghost)
            .text_size(ui::rems(0.875f))
            .h(ui::rems(1.75f))
            .padding_x(ui::rems(0.625f))
            .child(ui::text("Back to vault"))
            .on_click([](const ui::ClickEvent&, ui::Window&, ui::App& app) { back_to_vault(app); }));
}

bool has_unlocked_account(ui::App& app) {
    const auto* registry = app.try_global<services::session::UnlockedSessions>();
    return registry && !registry->sessions.empty();
}

AuthShell AuthShell::create(ui::Context<AuthShell>& cx) {
    AuthShell shell;
    ui::App& app = cx.app();
    AuthRoute start = decide_start_route(app);
    shell.router_ = install_auth_router(app, std::move(start));
    shell.router_.update(app, [](router::Router<AuthRoute>& r, ui::Context<router::Router<AuthRoute>>&) {
        r.register_view<SigninView>(AuthRoute::signin(),
                                    [](ui::Context<SigninView>& c) { return SigninView::create(c); });
        r.register_view<SignupView>(AuthRoute::signup(),
                                    [](ui::Context<SignupView>& c) { return SignupView::create(c); });
        r.register_variant<UnlockView, AuthRoute::UnlockScreen>(
            [](const AuthRoute& route) { return std::get_if<AuthRoute::UnlockScreen>(&route.value); },
            [](AuthRoute::UnlockScreen unlock, ui::Context<UnlockView>& c) {
                return UnlockView::create(unlock.account_id, c);
            });
    });
    return shell;
}

ui::AnyElement AuthShell::render(ui::Window&, ui::Context<AuthShell>& cx) {
    // The window controls are drawn by the root view; the main shell moves them into its taller bar, so the first
    // render puts them back at the platform's place for this compact one.
    if (!window_controls_placed_) {
        kit::place_window_buttons(cx.app(), kit::default_window_buttons());
        window_controls_placed_ = true;
    }
    const theme::Theme& theme = theme::app_theme(cx.app());
    auto content = ui::div()
                       .id("auth-content")
                       .absolute()
                       .top(ui::rems(1.75f))
                       .left(ui::px(0))
                       .right(ui::px(0))
                       .bottom(ui::px(0))
                       .flex()
                       .items_center()
                       .justify_center()
                       .bg(theme.palette.background.to_hsla())
                       .child(ui::AnyElement(ui::view(ui::AnyView(router_))));
    auto title = kit::Titlebar()
                     .absolute()
                     .top(ui::px(0))
                     .left(ui::px(0))
                     .right(ui::px(0))
                     .h(ui::rems(1.75f))
                     .child(ui::AnyElement(ui::div()
                                               .id("auth-title")
                                               .flex()
                                               .flex_1()
                                               .h_full()
                                               .items_center()
                                               .justify_center()
                                               .text_size(ui::rems(0.875f))
                                               .font_weight(ui::FontWeight::medium())
                                               .child(ui::text(fmt::format("Quorvane v{}", QUORVANE_VERSION)))));
    return ui::AnyElement(ui::div()
                              .id("auth-shell")
                              .relative()
                              .size_full()
                              .child(ui::AnyElement(std::move(content)))
                              .child(ui::AnyElement(std::move(title))));
}

}  // namespace quorvane::screens::auth

/*
 * Draws the sign-up screen from the screen entity and the form it holds, rebuilding the whole
 * column on each render. Changes arrive along a chain: the form notifies the screen, which may
 * read the server's registration mode again, and the screen notifies this view. That mode decides
 * whether the invite field or the closed notice appears and whether the submit is blocked. Clicks
 * return through the screen's toggle, the form's submit handler or navigation.
 */
#include "quorvane/components/ui/form_field.hpp"
#include "quorvane/screens/auth/view_parts.hpp"
#include "quorvane/screens/auth/views.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/text.hpp"

namespace quorvane::screens::auth {

namespace kit = quorvane::components::ui;
namespace router = ui_primitives::router;

SignupView SignupView::create(ui::Context<SignupView>& cx) {
    SignupView view;
    view.screen_ = SignupScreen::create(cx.app(), themed_input);
    // Watching the screen is enough, because SignupScreen notifies its own observers on each form
    // change. If that stopped, field errors and the submitting state would no longer redraw this
    // view.
    cx.observe(view.screen_, [](SignupView&, auto, ui::Context<SignupView>& c) { c.notify(); }).detach();
    return view;
}

ui::AnyElement SignupView::render(ui::Window&, ui::Context<SignupView>& cx) {
    ui::App& app = cx.app();
    const SignupScreen& screen = screen_.read(app);
    // Dereferenced without a check: SignupScreen::create sets the form before the entity is handed
    // out.
    const SignupForm& form = screen.form->read(app);
    auto column = detail::screen_column();
    column.id("signup-screen").child(detail::icon_tile("user-plus", app));
    column.child(detail::screen_title("Create your account"));
    column.child(detail::prompt_with_link(
        "Already have an account? ",
        std::move(ui_primitives::button::link().on_click([](const ui::ClickEvent&, ui::Window&, ui::App& a) {
            navigate_auth(a, AuthRoute::signin(), router::NavigationKind::Push);
        })),
        "Sign in", app));
    if (form.form_error) column.child(kit::form_error(app, std::string(form.form_error->view())));
    column.child(kit::form_field(app, form.fields, SignupField::Username, "Username"));
    column.child(kit::form_field(app, form.fields, SignupField::Email, "Email"));
    column.child(kit::form_field(app, form.fields, SignupField::Password, "Password"));
    column.child(kit::form_field(app, form.fields, SignupField::ConfirmPassword, "Confirm password"));
    // While the mode is unknown, being read or after a failed read, this is false and the field is
    // not drawn.
    if (screen.invite_needed()) column.child(kit::form_field(app, form.fields, SignupField::InviteCode, "Invite code"));
    // A wrong address is shown even when "Advanced" was closed over it.
    const bool server_shown = screen.advanced_open || form.registered_field(SignupField::Server).error.has_value() ||
                              form.registered_field(SignupField::CaFile).error.has_value();
    // Given server_shown, so the button looks open when an error alone keeps the fields visible. A
    // click still flips advanced_open underneath.
    column.child(ui::AnyElement(
        std::move(detail::disclosure_button("signup-advanced", "Advanced", server_shown, app)
                      .on_click([weak = screen_.downgrade()](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                          weak.update(a, [](SignupScreen& s, ui::Context<SignupScreen>& c) { s.toggle_advanced(c); });
                      }))));
    if (server_shown) {
        column.child(kit::form_field(app, form.fields, SignupField::Server, "Server"));
        column.child(kit::form_field(app, form.fields, SignupField::CaFile, "CA file"));
    }
    if (screen.registration_closed()) {
        column.child(ui::AnyElement(ui::div()
                                        .id("signup-registration-closed")
                                        .text_size(ui::rems(0.875f))
                                        .text_color(theme::app_theme(app).text_muted.to_hsla())
                                        .child(ui::text(std::string(kRegistrationClosedNotice)))));
    }
    // Blocked and running are told apart here: on a closed server with nothing submitted, blocked
    // is true and submitting false, so the button is disabled without showing work under way. An
    // unknown mode does not block.
    const bool blocked = form.submitting || screen.registration_closed();
    column.child(ui::AnyElement(
        std::move(detail::action_button("signup-submit", "Create account", 0, blocked, form.submitting, app)
                      .on_click(SignupForm::submit_button_handler(*screen.form)))));
    column.child(auth_legal_footer(app));
    if (has_unlocked_account(app)) column.child(ui::AnyElement(back_to_vault_button()));
    return ui::AnyElement(std::move(column));
}

}  // namespace quorvane::screens::auth

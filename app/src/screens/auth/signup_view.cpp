#include "quorvane/components/ui/form_field.hpp"
#include "quorvane/screens/auth/view_parts.hpp"
#include "quorvane/screens/auth/views.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::screens::auth {

namespace kit = quorvane::components::ui;
namespace router = ui_primitives::router;

SignupView SignupView::create(ui::Context<SignupView>& cx) {
    SignupView view;
    view.form_ = build_signup_form(cx.app(), themed_input);
    cx.observe(view.form_, [](SignupView&, auto, ui::Context<SignupView>& c) { c.notify(); }).detach();
    return view;
}

ui::AnyElement SignupView::render(ui::Window&, ui::Context<SignupView>& cx) {
    ui::App& app = cx.app();
    const SignupForm& form = form_.read(app);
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
    column.child(ui::AnyElement(
        std::move(detail::action_button("signup-submit", "Create account", 0, form.submitting, form.submitting, app)
                      .on_click(SignupForm::submit_button_handler(form_)))));
    column.child(auth_legal_footer(app));
    if (has_unlocked_account(app)) column.child(ui::AnyElement(back_to_vault_button()));
    return ui::AnyElement(std::move(column));
}

}  // namespace quorvane::screens::auth

/*
 * Draws the sign-in screen as one column whose middle is either the credentials step or the
 * authentication code step, chosen on each render from the screen entity's awaiting_totp flag.
 * State lives in the screen entity and its two form entities; the view observes all three and
 * rebuilds its elements from them when one changes. Clicks go the other way, through the screen's
 * methods, the forms' submit handlers or the account and navigation helpers. The credentials step
 * also lists the remembered accounts, whose remove buttons share the confirmation that render
 * places at the end of the column.
 */
#include "quorvane/components/avatar/avatar.hpp"
#include "quorvane/components/ui/badge.hpp"
#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/display_text.hpp"
#include "quorvane/components/ui/form_field.hpp"
#include "quorvane/screens/auth/view_parts.hpp"
#include "quorvane/screens/auth/views.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::screens::auth {
namespace {

namespace kit = quorvane::components::ui;
namespace router = ui_primitives::router;
using ui_primitives::button::Button;

// Ties a watched entity to the view: the callback ignores what changed and only notifies, so
// render has to read everything again. The subscription is detached because nothing here stores
// it.
template <typename T>
void redraw_on_change(const ui::Entity<T>& watched, ui::Context<SigninView>& cx) {
    cx.observe(watched, [](SigninView&, auto, ui::Context<SigninView>& c) { c.notify(); }).detach();
}

}  // namespace

// The order matters: the screen is created first, since its two forms can be read only from it.
// Both forms are dereferenced without a check, so SigninScreen::create has to have filled them.
SigninView SigninView::create(ui::Context<SigninView>& cx) {
    SigninView view;
    view.screen_ = SigninScreen::create(cx.app(), themed_input);
    redraw_on_change(view.screen_, cx);
    const SigninScreen& screen = view.screen_.read(cx.app());
    // The forms are watched as well as the screen because the field errors, the form error and the
    // submitting flag are read from the form entities, not from the screen.
    redraw_on_change(*screen.signin_form, cx);
    redraw_on_change(*screen.totp_form, cx);
    return view;
}

ui::AnyElement SigninView::render(ui::Window& window, ui::Context<SigninView>& cx) {
    ui::App& app = cx.app();
    // This one flag picks the step, so the credentials and the code field are never in the column
    // together.
    const bool awaiting_totp = screen_.read(app).awaiting_totp;
    auto column = detail::screen_column();
    column.id("signin-screen").child(detail::icon_tile("shield-key", app));
    column.child(awaiting_totp ? code_step(cx) : credentials_step(window, cx));
    column.child(auth_legal_footer(app));
    if (has_unlocked_account(app)) column.child(ui::AnyElement(back_to_vault_button()));
    // The remove handlers in remembered_accounts capture this same confirmation; it has to be in
    // the column for either step, as it belongs to the view and not to a row.
    column.child(ui::AnyElement(remove_confirmation_));
    return ui::AnyElement(std::move(column));
}

// Builds the step from the current form state, so optional parts such as the form error, the
// server fields and the account list simply take no place when they do not apply.
ui::AnyElement SigninView::credentials_step(ui::Window& window, ui::Context<SigninView>& cx) {
    ui::App& app = cx.app();
    const SigninScreen& screen = screen_.read(app);
    const SigninForm& form = screen.signin_form->read(app);
    auto step = ui::div().flex().flex_col().gap(ui::rems(0.5f));
    step.child(detail::screen_title("Sign in to your account"));
    step.child(detail::prompt_with_link(
        "No account? ",
        std::move(ui_primitives::button::link().on_click([](const ui::ClickEvent&, ui::Window&, ui::App& a) {
            navigate_auth(a, AuthRoute::signup(), router::NavigationKind::Push);
        })),
        "Create one", app));
    if (form.form_error) step.child(kit::form_error(app, std::string(form.form_error->view())));
    step.child(kit::form_field(app, form.fields, SigninField::Identifier, "Email or username"));
    step.child(kit::form_field(app, form.fields, SigninField::Password, "Password"));
    // A wrong address is shown even when "Advanced" was closed over it.
    const bool server_shown = screen.advanced_open || form.registered_field(SigninField::Server).error.has_value() ||
                              form.registered_field(SigninField::CaFile).error.has_value();
    // The button is given server_shown rather than advanced_open, so it agrees with what is drawn.
    // If "Server" has an error and a click turns advanced_open from true to false, server_shown is
    // still true and the fields stay until the error is gone.
    step.child(ui::AnyElement(
        std::move(detail::disclosure_button("signin-advanced", "Advanced", server_shown, app)
                      .on_click([weak = screen_.downgrade()](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                          // The handler holds a weak handle, so a drawn element does not by itself
                          // keep the screen alive.
                          weak.update(a, [](SigninScreen& s, ui::Context<SigninScreen>& c) { s.toggle_advanced(c); });
                      }))));
    if (server_shown) {
        step.child(kit::form_field(app, form.fields, SigninField::Server, "Server"));
        step.child(kit::form_field(app, form.fields, SigninField::CaFile, "CA file"));
    }
    // The flags for blocked and for running are the same value here, as only a running submit
    // blocks signing in. The sign-up screen passes two different ones.
    step.child(ui::AnyElement(
        std::move(detail::action_button("signin-submit", "Sign in", 0, form.submitting, form.submitting, app)
                      .on_click(SigninForm::submit_button_handler(*screen.signin_form)))));
    // An empty list is skipped here because remembered_accounts adds its heading without checking
    // for rows.
    if (!screen.remembered_accounts.empty()) step.child(remembered_accounts(window, cx));
    return ui::AnyElement(std::move(step));
}

// Reads the TOTP form only; the identifier and password fields belong to the other form and are
// not drawn in this step. The submitting flag used here is therefore that of the code check.
ui::AnyElement SigninView::code_step(ui::Context<SigninView>& cx) {
    ui::App& app = cx.app();
    const SigninScreen& screen = screen_.read(app);
    const TotpForm& form = screen.totp_form->read(app);
    const theme::Theme& theme = theme::app_theme(app);
    auto step = ui::div().flex().flex_col().gap(ui::rems(0.5f));
    step.child(detail::screen_title("Two-factor authentication"));
    step.child(ui::AnyElement(ui::div()
                                  .text_size(ui::rems(0.875f))
                                  .text_color(theme.text_muted.to_hsla())
                                  .child(ui::text("Enter the 6-digit code from your authenticator app."))));
    if (form.form_error) step.child(kit::form_error(app, std::string(form.form_error->view())));
    step.child(kit::form_field(app, form.fields, TotpField::Code, "Authentication code"));
    step.child(ui::AnyElement(
        std::move(detail::action_button("totp-submit", "Verify", 0, form.submitting, form.submitting, app)
                      .on_click(TotpForm::submit_button_handler(*screen.totp_form)))));
    // Both flags are fixed at false, so this way out stays usable while a code is being verified.
    step.child(ui::AnyElement(std::move(
        detail::action_button("totp-different-account", "Use a different account", 2, false, false, app)
            .on_click([weak = screen_.downgrade()](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                weak.update(a, [](SigninScreen& s, ui::Context<SigninScreen>& c) { s.use_different_account(c); });
            }))));
    return ui::AnyElement(std::move(step));
}

// Builds one row per account, each a button that opens the account and holds a smaller button that
// removes it. The list is read by reference from the screen, so whatever a click needs later must
// be copied into its handler.
ui::AnyElement SigninView::remembered_accounts(ui::Window&, ui::Context<SigninView>& cx) {
    ui::App& app = cx.app();
    const theme::Theme& theme = theme::app_theme(app);
    const auto& accounts = screen_.read(app).remembered_accounts;
    auto section = ui::div().id("remembered-accounts").flex().flex_col().padding_top(ui::rems(0.5f));
    section.child(ui::AnyElement(ui::div()
                                     .text_size(ui::rems(0.875f))
                                     .font_weight(ui::FontWeight::medium())
                                     .padding_bottom(ui::rems(0.5f))
                                     .child(ui::text("Remembered accounts"))));
    for (std::size_t index = 0; index < accounts.size(); ++index) {
        const services::session::Account& account = accounts[index];
        // Asked anew on each render, so the badge is as current as the last redraw.
        const bool unlocked = services::session::is_account_unlocked(app, account.id);
        // The key is the row's position, which shifts when an earlier account goes: after removing
        // index 0, the former index 1 is drawn as 0. The handler captures the account itself, so
        // it does not depend on that position.
        Button remove = kit::ButtonExt::btn_variant(kit::button_cursor_style(Button::keyed("remove_account", index)),
                                                    kit::ButtonVariant::Ghost);
        remove.w(ui::rems(1.75f))
            .h(ui::rems(1.75f))
            .flex_shrink_0()
            .child(ui::AnyElement(std::move(ui_primitives::icon::Icon::named("trash").size(ui::rems(0.875f)))));
        // Account and confirmation are captured by value because the click comes after this
        // render, when the screen's list may have changed. The screen is captured weakly.
        remove.on_click([account, weak_screen = screen_.downgrade(), confirm = remove_confirmation_](
                            const ui::ClickEvent&, ui::Window& window, ui::App& a) {
            // Unsynced changes are looked up at the click, not at the render, so the message tells
            // how things stand when the question is asked.
            const std::string message = removal_confirmation_message(kit::short_display_text(account.username),
                                                                     has_unsynced_changes(a, account.id));
            confirm.confirm(
                {.title = "Remove account?", .message = message, .confirm_label = "Remove", .destructive = true},
                [id = account.id, weak_screen](bool confirmed, ui::App& app2) {
                    if (!confirmed) return;
                    // The row is dropped from the screen only once the removal has succeeded;
                    // after a failure the account stays listed.
                    if (!remove_remembered_account(app2, id)) return;
                    weak_screen.update(app2,
                                       [&](SigninScreen& s, ui::Context<SigninScreen>& c) { s.forget_account(id, c); });
                },
                window, a);
        });
        // Keyed by account id, so a row keeps its identity when the rows before it are removed.
        Button row = kit::button_cursor_style(Button::keyed(ui::ElementId(account.id.to_string())));
        row.flex()
            .flex_row()
            .items_center()
            .gap(ui::rems(0.5f))
            .w_full()
            .padding_x(ui::rems(0.5f))
            .padding_y(ui::rems(0.25f))
            .rounded(ui::rems(0.375f))
            .border(1)
            .border_color(theme.border.to_hsla())
            .child(ui::AnyElement(std::move(components::avatar::Avatar::of(account)
                                                .w(ui::rems(1.25f))
                                                .h(ui::rems(1.25f))
                                                .text_size(ui::rems(0.75f)))))
            .child(ui::AnyElement(ui::div()
                                      .flex_1()
                                      .font_weight(ui::FontWeight::medium())
                                      .text_size(ui::rems(0.875f))
                                      .child(ui::text(account.username))))
            .child(ui::AnyElement(std::move(kit::Badge(unlocked ? kit::BadgeVariant::Green : kit::BadgeVariant::Neutral)
                                                .child(ui::text(unlocked ? "Unlocked" : "Locked")))))
            .child(ui::AnyElement(std::move(remove)));
        // An empty result means there is no route to go to, and the screen stays as it is. Replace
        // is used, unlike the Push of the sign-up link, so this screen is not left behind the new
        // one in the history.
        row.on_click([account](const ui::ClickEvent&, ui::Window&, ui::App& a) {
            if (auto route = open_remembered_account(a, account)) {
                navigate_auth(a, *route, router::NavigationKind::Replace);
            }
        });
        section.child(ui::AnyElement(std::move(row)));
        // The spacer goes between rows only: with three accounts, indexes 0 and 1 pass the test (1
        // < 3, 2 < 3) and index 2 does not (3 < 3).
        if (index + 1 < accounts.size()) section.child(ui::AnyElement(ui::div().h(ui::rems(0.5f))));
    }
    return ui::AnyElement(std::move(section));
}

}  // namespace quorvane::screens::auth

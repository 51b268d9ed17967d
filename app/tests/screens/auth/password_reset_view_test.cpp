// The password reset dialog drawn in a headless window: the errors a submit brings keep to the lines kept for them,
// so the dialog's footer stays where the pointer pressed it.

#include <gtest/gtest.h>

#include "kit_fixture.hpp"
#include "quorvane/screens/auth/password_reset.hpp"
#include "quorvane/screens/auth/views.hpp"
#include "screens_support.hpp"
#include "ui_framework/elements/view.hpp"

namespace quorvane::screens::auth {
namespace {

using auth_screens_testing::error_of;
using auth_screens_testing::type;

// Keeps the dialog and its view alive for the whole test, so the form is edited through its entity
// while the result is measured in the drawn window. open() has to run first: form() and the draw
// callback dereference the optionals it fills.
class PasswordResetViewTest : public components::ui::testing::KitTest {
protected:
    void open() {
        dialog_ = PasswordResetDialog::create(app(), themed_input);
        // The form is an entity of its own, so the view observes it besides the dialog; errors set
        // on the form would otherwise not ask this view to redraw.
        view_ = app().make_entity<PasswordResetDialogView>([&](ui::Context<PasswordResetDialogView>& cx) {
            cx.observe(*dialog_, [](PasswordResetDialogView&, auto, auto& c) { c.notify(); }).detach();
            cx.observe(*dialog_->read(app()).form, [](PasswordResetDialogView&, auto, auto& c) {
                  c.notify();
              }).detach();
            return PasswordResetDialogView(*dialog_, {});
        });
        // The width is fixed, so a difference in height between two measurements comes from the
        // content and not from a new layout width.
        show([this](ui::Window&, ui::App&) {
            return ui::AnyElement(ui::div().w(ui::px(420)).child(ui::AnyElement(ui::view(*view_))));
        });
    }
    ui::Entity<PasswordResetForm> form() { return *dialog_->read(app()).form; }

    std::optional<ui::Entity<PasswordResetDialog>> dialog_;
    std::optional<ui::Entity<PasswordResetDialogView>> view_;
};

TEST_F(PasswordResetViewTest, ErrorsAppearingMoveNeitherTheDialogNorItsButtons) {
    open();
    const auto where = [&] {
        return std::pair{bounds(ui::ElementId("password-reset-dialog")),
                         bounds(ui::ElementId("password-reset-submit"))};
    };
    const auto before = where();
    ASSERT_TRUE(before.first && before.second);
    struct Case {
        const char* what;
        const char* token;
        const char* password;
        const char* confirmation;
        std::vector<PasswordResetField> with_errors;
    };
    // Both cases run in one dialog, so the second starts with the first one's errors showing.
    const Case cases[] = {
        {"every field empty",
         "",
         "",
         "",
         {PasswordResetField::Token, PasswordResetField::Password, PasswordResetField::ConfirmPassword}},
        {"a short password not confirmed",
         "token",
         "short",
         "other",
         {PasswordResetField::Password, PasswordResetField::ConfirmPassword}},
    };
    for (const Case& c : cases) {
        type(app(), form(), PasswordResetField::Token, c.token);
        type(app(), form(), PasswordResetField::Password, c.password);
        type(app(), form(), PasswordResetField::ConfirmPassword, c.confirmation);
        click(ui::ElementId("password-reset-submit"));
        // The frames are drawn before measuring, since bounds come from the last layout.
        frames();
        // Proves that the errors really appeared; without it the geometry checks would also pass
        // for a click that did nothing.
        for (PasswordResetField field : c.with_errors)
            EXPECT_NE(error_of(app(), form(), field), "") << c.what << ": " << name_of(field);
        const auto after = where();
        ASSERT_TRUE(after.first && after.second) << c.what;
        // Compared with the error-free dialog and not with the previous case, so small shifts
        // cannot add up unnoticed.
        EXPECT_EQ(after.first->size.height, before.first->size.height) << c.what << ": the dialog keeps its height";
        EXPECT_EQ(after.second->top(), before.second->top()) << c.what << ": \"Reset password\" stays put";
    }
}

}  // namespace
}  // namespace quorvane::screens::auth

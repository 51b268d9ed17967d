#include "quorvane/screens/app/keychain/identity_dialog_view.hpp"

#include <gtest/gtest.h>

#include "quorvane/components/ui/dialog.hpp"
#include "vault_window_fixture.hpp"

namespace quorvane::screens::app::keychain {
namespace {

namespace kit = quorvane::components::ui;

class IdentityDialogWindowTest : public testing::VaultWindowTest {
protected:
    void SetUp() override {
        VaultWindowTest::SetUp();
        show(
            [this](::ui::Window&, ::ui::App&) {
                return ::ui::AnyElement(::ui::div().size_full().child(
                    kit::app_dialog(handle_).content([this](::ui::Window&, ::ui::App& app) {
                        auto made = app.make_entity<IdentityDialog>(
                            [&](::ui::Context<IdentityDialog>& cx) { return IdentityDialog(handle_, editing_, cx); });
                        dialog_ = made;
                        return std::optional(made);
                    })));
            },
            {1280, 800});
    }
    void open() {
        handle_.show_internal(window(), app(), true);
        frames(3);
        ASSERT_TRUE(dialog_);
    }
    void type(IdentityFormField field, std::string_view text) {
        dialog_->read(app()).form().update(app(),
                                           [&](IdentityDialog::Form& form, ::ui::Context<IdentityDialog::Form>& cx) {
                                               form.handle_input_change(field, text, cx);
                                           });
        frames(2);
    }
    const IdentityDialog::Form& form() { return dialog_->read(app()).form().read(app()); }

    IdentityDialog::Handle handle_;
    EditingIdentity editing_{std::nullopt};
    std::optional<::ui::Entity<IdentityDialog>> dialog_;
};

TEST_F(IdentityDialogWindowTest, RowsFollowTheModeAndAFailedWriteKeepsTheDialogOpen) {
    open();
    const std::string none = drawn("identity-dialog");
    EXPECT_NE(none.find("Create profile"), std::string::npos);
    EXPECT_EQ(none.find("Password"), std::string::npos);

    type(IdentityFormField::Name, " ops ");
    type(IdentityFormField::Username, "root");
    type(IdentityFormField::AuthMode, "password");
    EXPECT_NE(drawn("identity-dialog").find("Password"), std::string::npos);
    click(::ui::ElementId("identity-dialog-save"));
    frames(2);
    EXPECT_NE(drawn("identity-dialog").find("Password is required for password profiles"), std::string::npos);

    type(IdentityFormField::AuthMode, "key");
    EXPECT_NE(drawn("identity-dialog").find("Password / Passphrase"), std::string::npos);
    click(::ui::ElementId("identity-dialog-save"));
    frames(2);
    EXPECT_NE(drawn("identity-dialog").find("Select an SSH key for this profile"), std::string::npos);
    // A blank passphrase is fine with a key.
    EXPECT_EQ(drawn("identity-dialog").find("Password is required"), std::string::npos);

    type(IdentityFormField::AuthMode, "password");
    type(IdentityFormField::Password, "hunter2");
    refuse_writes(true);
    click(::ui::ElementId("identity-dialog-save"));
    frames(3);
    EXPECT_TRUE(handle_.is_open());
    EXPECT_FALSE(form().submitting);
    EXPECT_NE(drawn("identity-dialog").find("disk full"), std::string::npos);
    EXPECT_EQ(drawn("identity-dialog").find("hunter2"), std::string::npos);

    refuse_writes(false);
    // A submitted masked field keeps no copy of what it held, so the password is typed again.
    type(IdentityFormField::Password, "hunter2");
    click(::ui::ElementId("identity-dialog-save"));
    advance(std::chrono::milliseconds(400));
    EXPECT_FALSE(handle_.is_open());
    const auto& saved = services::vault::vault_items(app()).ssh_identities;
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].content, (types::SshIdentity{"ops", "root", std::string("hunter2"), std::nullopt}));
}

// Errors appearing on a save take the line kept under each field: in every mode the dialog keeps its height and its
// buttons stay where the pointer is.
TEST_F(IdentityDialogWindowTest, ErrorsAppearingMoveNeitherTheDialogNorItsButtons) {
    const auto where = [&] {
        return std::pair{window().bounds_for_id(::ui::ElementId("identity-dialog")),
                         window().bounds_for_id(::ui::ElementId("identity-dialog-save"))};
    };
    for (const char* mode : {"", "password", "key"}) {
        SCOPED_TRACE(std::string("mode \"") + mode + "\"");
        open();
        if (*mode != 0) type(IdentityFormField::AuthMode, mode);
        const auto before = where();
        ASSERT_TRUE(before.first && before.second);
        click(::ui::ElementId("identity-dialog-save"));
        frames(2);
        std::size_t errors = 0;
        for (const auto& field : form().fields) errors += field.error.has_value();
        EXPECT_GE(errors, *mode != 0 ? 3u : 2u) << "the empty required fields have errors";
        const auto after = where();
        ASSERT_TRUE(after.first && after.second);
        EXPECT_EQ(after.first->size.height, before.first->size.height) << "the dialog keeps its height";
        EXPECT_EQ(after.second->top(), before.second->top()) << "the save button stays put";
        EXPECT_EQ(after.second->left(), before.second->left());
        handle_.hide(app());
        frames(3);
    }
}

}  // namespace
}  // namespace quorvane::screens::app::keychain

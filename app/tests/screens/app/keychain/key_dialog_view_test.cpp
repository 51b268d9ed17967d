#include "quorvane/screens/app/keychain/key_dialog_view.hpp"

#include <gtest/gtest.h>

#include <any>
#include <utility>

#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane_core/keys/key_data.hpp"
#include "vault_window_fixture.hpp"

namespace quorvane::screens::app::keychain {
namespace {

namespace kit = quorvane::components::ui;
using ui_primitives::input::SingleLineInput;
using ui_primitives::text_area::TextArea;

// The key dialog's anchor as the page places it.
class KeyDialogWindowTest : public testing::VaultWindowTest {
protected:
    void SetUp() override {
        VaultWindowTest::SetUp();
        show(
            [this](::ui::Window&, ::ui::App&) {
                return ::ui::AnyElement(::ui::div().size_full().child(
                    kit::app_dialog(handle_).content([this](::ui::Window&, ::ui::App& app) {
                        auto made = app.make_entity<KeyDialog>(
                            [&](::ui::Context<KeyDialog>& cx) { return KeyDialog(handle_, editing_, cx); });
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
    const KeyDialogModel& model() { return *dialog_->read(app()).model(); }
    ::ui::Entity<TextArea> key_area() {
        const auto& form = dialog_->read(app()).form().read(app());
        return std::any_cast<::ui::Entity<TextArea>>(form.registered_field(KeyFormField::PrivateKey).widget->as_any());
    }
    // What the user's paste into the private-key area does.
    void paste_private_key(const std::string& text) {
        key_area().update(app(), [&](TextArea& area, ::ui::Context<TextArea>&) {
            area.core.on_change(ui_primitives::text_input_core::SharedText(text), window(), app());
        });
        frames(2);
    }
    KeyDialog::Handle handle_;
    EditingKey editing_{std::nullopt};
    std::optional<::ui::Entity<KeyDialog>> dialog_;
};

TEST_F(KeyDialogWindowTest, GenerateThenImportAsDrawn) {
    open();
    EXPECT_NE(drawn("key-dialog-generate").find("Generate key pair"), std::string::npos);
    EXPECT_EQ(drawn("key-dialog-save"), "<absent>");
    // The private-key area tells the input method it holds a secret.
    EXPECT_TRUE(key_area().read(app()).sensitive_input);

    // A submit of the form has nothing to save yet.
    dialog_->read(app()).form().update(
        app(), [](KeyDialog::Form& form, ::ui::Context<KeyDialog::Form>& cx) { form.submit(cx); });
    frames(2);
    EXPECT_NE(drawn("key-dialog").find("Generate a key pair before saving"), std::string::npos);

    // Enter in the name field does what the footer's button offers: it generates the pair.
    const auto& form = dialog_->read(app()).form().read(app());
    const auto name =
        std::any_cast<::ui::Entity<SingleLineInput>>(form.registered_field(KeyFormField::Name).widget->as_any());
    const auto submit = name.read(app()).core.on_submit;
    ASSERT_TRUE(submit);
    submit(name.read(app()).core.content, window(), app());
    frames(3);
    ASSERT_FALSE(model().private_key.empty());
    EXPECT_EQ(drawn("key-dialog").find("Generate a key pair before saving"), std::string::npos);
    EXPECT_EQ(dialog_->read(app()).form().read(app()).values.private_key, model().private_key);
    // The generated key is pushed into the area silently.
    EXPECT_EQ(key_area().read(app()).core.content.str(), model().private_key);
    EXPECT_NE(drawn("key-dialog-save").find("Save key"), std::string::npos);
    EXPECT_NE(drawn("key-dialog-regenerate").find("Regenerate"), std::string::npos);
    // Secrets are concealed by default: the key sits behind Reveal; Reveal shows Hide.
    EXPECT_NE(drawn("key-dialog-reveal"), "<absent>");
    click(::ui::ElementId("key-dialog-reveal"));
    frames(2);
    EXPECT_NE(drawn("key-dialog-hide"), "<absent>");

    change_mode(app(), dialog_->read(app()).model(), KeyDialogMode::Import);
    frames(2);
    EXPECT_TRUE(model().private_key.empty());
    EXPECT_EQ(key_area().read(app()).core.content.str(), "");
    EXPECT_EQ(drawn("key-dialog-generate"), "<absent>");
    EXPECT_NE(drawn("key-dialog-save").find("Save key"), std::string::npos);

    // A pasted key in Import is never concealed and has no Hide, even revealed.
    const auto pair = quorvane_core::keys::generate_key_pair(quorvane_core::keys::SshKeyType::Ed25519);
    ASSERT_TRUE(pair);
    paste_private_key(pair->private_key);
    ASSERT_EQ(model().preview.public_key, pair->public_key);
    EXPECT_EQ(drawn("key-dialog-hide"), "<absent>");
    EXPECT_EQ(drawn("key-dialog-reveal"), "<absent>");
}

// A save tried before a key exists shows its errors (the name's, the key's) in the lines kept for them: the dialog
// keeps its size and its buttons stay where the pointer is.
TEST_F(KeyDialogWindowTest, ErrorsAppearingMoveNeitherTheDialogNorItsButtons) {
    open();
    const auto where = [&] {
        return std::pair{window().bounds_for_id(::ui::ElementId("key-dialog")),
                         window().bounds_for_id(::ui::ElementId("key-dialog-generate"))};
    };
    const auto before = where();
    ASSERT_TRUE(before.first && before.second);
    dialog_->read(app()).form().update(
        app(), [](KeyDialog::Form& form, ::ui::Context<KeyDialog::Form>& cx) { form.submit(cx); });
    frames(2);
    ASSERT_NE(drawn("key-dialog").find("Generate a key pair before saving"), std::string::npos);
    const auto after = where();
    ASSERT_TRUE(after.first && after.second);
    EXPECT_EQ(after.first->size.height, before.first->size.height) << "the dialog keeps its height";
    EXPECT_EQ(after.second->top(), before.second->top()) << "\"Generate\" stays put";
}

TEST_F(KeyDialogWindowTest, AFailedVaultWriteKeepsTheDrawnDialogOpenWithItsError) {
    open();
    change_mode(app(), dialog_->read(app()).model(), KeyDialogMode::Import);
    frames(2);
    const auto pair = quorvane_core::keys::generate_key_pair(quorvane_core::keys::SshKeyType::Ed25519);
    ASSERT_TRUE(pair);
    paste_private_key(pair->private_key);
    dialog_->read(app()).form().update(app(), [](KeyDialog::Form& form, ::ui::Context<KeyDialog::Form>& cx) {
        form.handle_input_change(KeyFormField::Name, "laptop", cx);
    });
    refuse_writes(true);
    click(::ui::ElementId("key-dialog-save"));
    frames(3);
    EXPECT_TRUE(handle_.is_open());
    const auto& form = dialog_->read(app()).form().read(app());
    EXPECT_FALSE(form.submitting);
    ASSERT_TRUE(form.form_error);
    EXPECT_NE(form.form_error->str().find("disk full"), std::string::npos);
    EXPECT_NE(drawn("key-dialog").find("disk full"), std::string::npos);
    EXPECT_TRUE(services::vault::vault_items(app()).ssh_keys.empty());

    refuse_writes(false);
    click(::ui::ElementId("key-dialog-save"));
    frames(3);
    advance(std::chrono::milliseconds(400));
    EXPECT_FALSE(handle_.is_open());
    ASSERT_EQ(services::vault::vault_items(app()).ssh_keys.size(), 1u);
    EXPECT_EQ(services::vault::vault_items(app()).ssh_keys[0].content.name, "laptop");
}

}  // namespace
}  // namespace quorvane::screens::app::keychain

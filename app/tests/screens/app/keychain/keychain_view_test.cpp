#include <gtest/gtest.h>

#include "quorvane/screens/app/keychain/view.hpp"
#include "vault_window_fixture.hpp"

namespace quorvane::screens::app::keychain {
namespace {

namespace vault = services::vault;

class KeychainViewTest : public testing::VaultWindowTest {
protected:
    void open_page() {
        show(
            [this](::ui::Window&, ::ui::App& app) {
                if (!page_) page_ = KeychainView::create(app);
                return ::ui::AnyElement(::ui::view(*page_));
            },
            {1280, 800});
    }
    types::Uuid upsert(types::VaultItemKind kind, types::JsonValue content) {
        std::vector<vault::VaultMutation> batch{vault::VaultMutation::upsert(kind, std::nullopt, std::move(content))};
        EXPECT_TRUE(vault::mutate_vault(app(), batch));
        frames(2);
        return *std::get<vault::VaultMutation::Upsert>(batch[0].change).id;
    }

    std::optional<::ui::Entity<KeychainView>> page_;
};

TEST_F(KeychainViewTest, SectionsCardsAndTheDialogsOpenFromThePage) {
    open_page();
    EXPECT_NE(drawn("keychain-empty").find("No profiles or keys yet"), std::string::npos);

    const types::Uuid profile =
        upsert(types::VaultItemKind::SshIdentity,
               types::to_content_value(types::SshIdentity{"ops", "root", std::nullopt, std::nullopt}));
    // A vault item change draws the page again: one profile, no section label.
    EXPECT_EQ(drawn("keychain-empty"), "<absent>");
    std::string page = drawn("keychain-page");
    EXPECT_NE(page.find("ops"), std::string::npos);
    EXPECT_EQ(page.find("Profiles"), std::string::npos);

    upsert(types::VaultItemKind::SshKey,
           types::to_content_value(types::SshKey{"deploy", types::SshKeyType::Ed25519, "k", "ssh-ed25519 AAAA",
                                                 std::nullopt, "SHA256:abc", false}));
    page = drawn("keychain-page");
    EXPECT_NE(page.find("Profiles"), std::string::npos);
    EXPECT_NE(page.find("SSH Keys"), std::string::npos);
    EXPECT_NE(page.find("SHA256:abc"), std::string::npos);
    EXPECT_NE(drawn(profile.to_string().c_str()).find("root"), std::string::npos);

    click(::ui::ElementId("keychain-create-key"));
    frames(2);
    EXPECT_NE(drawn("key-dialog").find("Create key"), std::string::npos);
    EXPECT_NE(drawn("key-dialog").find("Generate key pair"), std::string::npos);
    click(::ui::ElementId("key-dialog-cancel"));
    advance(std::chrono::milliseconds(400));
    EXPECT_EQ(drawn("key-dialog"), "<absent>");

    click(::ui::ElementId("keychain-create-profile"));
    frames(2);
    EXPECT_NE(drawn("identity-dialog").find("Create profile"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::screens::app::keychain

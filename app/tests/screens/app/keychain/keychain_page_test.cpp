/*
 * Checks the keychain page's logic without drawing a window. The fixture's helpers write real keys
 * and profiles into the open vault, and the tests then read them back through keychain_rows,
 * key_options and items(). Expected lists lean on the order in which a test creates its items, so
 * reordering those calls changes what the sort cases should give. The label and form tests work on
 * plain values and use no fixture. The two tests on deleting and failed saves look past the app's
 * memory as well, by reloading the vault or counting rows with SQL.
 */
#include <gtest/gtest.h>

#include "quorvane/screens/app/keychain/identity_dialog.hpp"
#include "quorvane/screens/app/keychain/key_dialog.hpp"
#include "quorvane/screens/app/keychain/key_option.hpp"
#include "quorvane/screens/app/keychain/view.hpp"
#include "quorvane/screens/app/shared/delete_item.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "vault_fixture.hpp"

namespace quorvane::screens::app::keychain {
namespace {

using types::SshIdentity;
using types::SshKey;
using types::Uuid;
using types::VaultItemKind;
namespace vault = services::vault;

class KeychainPageTest : public vault::testing::VaultFixture {
protected:
    Uuid key(std::string name, types::SshKeyType type, std::string fingerprint) {
        // The public key text holds SECRETPART so that the search test can query that word and
        // expect no match. Name, type and fingerprint are the parts a test chooses.
        SshKey content{std::move(name),        type, "k", "ssh-ed25519 AAAApublicSECRETPART", std::nullopt,
                       std::move(fingerprint), false};
        return upsert(VaultItemKind::SshKey, types::to_content_value(content));
    }
    // Saves through save_identity, the function the failed-write test also checks; passing no id
    // makes a new profile. A function that returns a value cannot use ASSERT, so a failed save
    // records a failure and hands back a default Uuid.
    Uuid identity(SshIdentity content) {
        auto id = save_identity(app(), std::nullopt, content);
        EXPECT_TRUE(id) << id.error().chain_text();
        return id ? *id : Uuid();
    }
    // The batch has to be a named vector: the mutation goes in without an id, and the id is read
    // back out of the same element after mutate_vault has run.
    Uuid upsert(VaultItemKind kind, types::JsonValue content) {
        std::vector<vault::VaultMutation> batch{vault::VaultMutation::upsert(kind, std::nullopt, std::move(content))};
        EXPECT_TRUE(vault::mutate_vault(app(), batch));
        return *std::get<vault::VaultMutation::Upsert>(batch[0].change).id;
    }
    // Puts profiles first and keys second, whatever their ages, as the page's sections do. The
    // column count of 3 plays no part in the result, because the card runs in rows.rows are not
    // read here.
    std::vector<std::string> names(std::string_view query, SortMode mode = SortMode::OldToNew) {
        const KeychainRows rows = keychain_rows(app(), query, mode, 3);
        std::vector<std::string> out;
        for (const auto& row : *rows.profiles) out.push_back(row.identity.name);
        for (const auto& row : *rows.keys) out.push_back(row.key.name);
        return out;
    }
};

// The first flag stands for a key and the second for a password. The wording counts beyond
// display, since the search test queries these labels as text.
TEST(AuthLabel, Table) {
    EXPECT_EQ(auth_label(true, true), "Key + password");
    EXPECT_EQ(auth_label(true, false), "Key only");
    EXPECT_EQ(auth_label(false, true), "Password only");
    EXPECT_EQ(auth_label(false, false), "No auth configured");
}

TEST_F(KeychainPageTest, SearchCoversNameUserAuthTypeAndFingerprint) {
    // Both keys are made before any profile, yet the expected lists start with the profiles: age
    // orders items inside a section and never mixes the two sections.
    const Uuid ed = key("deploy key", types::SshKeyType::Ed25519, "SHA256:abcDEF");
    key("big", types::SshKeyType::Rsa4096, "");
    identity({"alpha", "root", std::nullopt, ed});
    // An empty password is still a password that is present, so this profile reads "Password only"
    // and is found by that text. Only std::nullopt counts as having none.
    identity({"Beta", "ubuntu", std::string(), std::nullopt});
    // Its key was deleted elsewhere: it counts as having none.
    identity({"gamma", "", std::nullopt, Uuid::new_v7()});

    // Matching ignores letter case on both sides: sha256:abcdef finds the stored SHA256:abcDEF. A
    // profile is not found through the details of its key: alpha uses the Ed25519 key, yet the
    // query ED25519 lists only "deploy key".
    const struct {
        std::string_view query;
        std::vector<std::string> names;
    } cases[] = {
        {"", {"alpha", "Beta", "gamma", "deploy key", "big"}},
        {" ", {"alpha", "Beta", "gamma", "deploy key", "big"}},
        {"KEY ONLY", {"alpha"}},
        {"password only", {"Beta"}},
        {"no auth configured", {"gamma"}},
        {"rsa 4096", {"big"}},
        {"ED25519", {"deploy key"}},
        {"sha256:abcdef", {"deploy key"}},
        {"secretpart", {}},  // the public key is not searched
        {"UBUNTU", {"Beta"}},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        // All rows share one EXPECT line, so the trace is what tells which query failed.
        SCOPED_TRACE(c.query);
        EXPECT_EQ(names(c.query), c.names);
    }
    // Capitals sort before small letters, as 'B' is 0x42 and 'a' is 0x61, which puts Beta ahead of
    // alpha. The sort runs within each section, so "big" still comes after gamma.
    EXPECT_EQ(names("", SortMode::AlphabeticalAsc),
              (std::vector<std::string>{"Beta", "alpha", "gamma", "big", "deploy key"}));
    EXPECT_EQ(names("", SortMode::NewToOld), (std::vector<std::string>{"gamma", "Beta", "alpha", "big", "deploy key"}));
}

TEST_F(KeychainPageTest, SectionsAndCardRows) {
    using Kind = KeychainVirtualRow::Kind;
    // Seven divides evenly by neither 3 nor 6, so both layouts below end in a short run.
    for (int i = 0; i < 7; ++i) identity({"p" + std::to_string(i), "u", std::nullopt, std::nullopt});
    auto rows = keychain_rows(app(), "", SortMode::OldToNew, 3);
    // Profiles alone: no labels; 7 cards at 3 columns make runs of 3, 3 and 1.
    EXPECT_FALSE(rows.section_labels);
    // The two numbers are a half-open range into the profile list: {6, 7} holds the seventh
    // profile alone. The runs join without a gap or an overlap.
    EXPECT_EQ(rows.rows,
              (std::vector<KeychainVirtualRow>{
                  {Kind::ProfileCards, {}, 0, 3}, {Kind::ProfileCards, {}, 3, 6}, {Kind::ProfileCards, {}, 6, 7}}));

    // One key is enough to bring in the labels, since there are now two sections to tell apart. A
    // label row has the empty range 0, 0, and the key cards count from 0 again because their range
    // points into the key list.
    key("k", types::SshKeyType::Ed25519, "SHA256:x");
    rows = keychain_rows(app(), "", SortMode::OldToNew, 6);
    EXPECT_EQ(rows.rows, (std::vector<KeychainVirtualRow>{{Kind::SectionLabel, kProfilesLabel, 0, 0},
                                                          {Kind::ProfileCards, {}, 0, 6},
                                                          {Kind::ProfileCards, {}, 6, 7},
                                                          {Kind::SectionLabel, kKeysLabel, 0, 0},
                                                          {Kind::KeyCards, {}, 0, 1}}));
    // While searching, a section without matches goes with its label; the other keeps its label.
    rows = keychain_rows(app(), "p1", SortMode::OldToNew, 6);
    // The labels follow what the vault holds, not what the query leaves. Judged by the matches
    // alone, this page would look like the first case, profiles without keys, and would lose its
    // label.
    EXPECT_TRUE(rows.section_labels);
    EXPECT_EQ(rows.rows, (std::vector<KeychainVirtualRow>{{Kind::SectionLabel, kProfilesLabel, 0, 0},
                                                          {Kind::ProfileCards, {}, 0, 1}}));
}

TEST_F(KeychainPageTest, KeyOptionsListTheSavedKeysByTheirIdText) {
    const Uuid a = key("a", types::SshKeyType::Ed25519, "");
    const Uuid b = key("b", types::SshKeyType::Rsa2048, "");
    const auto options = key_options(app());
    ASSERT_EQ(options, (std::vector<KeyOption>{{"a", a}, {"b", b}}));
    // The option's display text is the key's id and not its name. A Uuid in text form is 32 hex
    // digits and 4 hyphens, hence 36 characters.
    EXPECT_EQ(display_text(options[1]), b.to_string());
    EXPECT_EQ(display_text(options[1]).size(), 36u);
}

TEST_F(KeychainPageTest, DeletingAKeyClearsItFromProfilesInTheSameWrite) {
    const Uuid k = key("k", types::SshKeyType::Ed25519, "");
    const Uuid p = identity({"p", "root", std::string("pw"), k});
    shared::delete_vault_item(app(), VaultItemKind::SshKey, k);
    EXPECT_TRUE(items().ssh_keys.empty());
    ASSERT_EQ(items().ssh_identities.size(), 1u);
    // The same id shows that the profile was changed in place and not replaced by a new item.
    EXPECT_EQ(items().ssh_identities[0].id, p);
    // The profile's password field held the key's passphrase: it goes with the key, never left as a login password.
    EXPECT_EQ(items().ssh_identities[0].content, (SshIdentity{"p", "root", std::nullopt, std::nullopt}));
    // What is stored says the same after a reload.
    open_app();
    // The items are loaded again before items() is read, so the checks below speak for the
    // database and not for what the delete left in memory.
    ASSERT_TRUE(vault::load_local_vault_items(app()));
    ASSERT_EQ(items().ssh_identities.size(), 1u);
    EXPECT_FALSE(items().ssh_identities[0].content.key_id);
    EXPECT_TRUE(items().ssh_keys.empty());
}

// Takes the messages in the order name, username, password, key, with {} for a field that has no
// error. The fields are views, so pass string literals, which outlive the table that holds them.
IdentityFieldErrors errors(std::optional<std::string_view> name, std::optional<std::string_view> username,
                           std::optional<std::string_view> password, std::optional<std::string_view> key) {
    IdentityFieldErrors out;
    out.name = name;
    out.username = username;
    out.password = password;
    out.key = key;
    return out;
}

TEST(IdentityForm, RulesAndTheSavedProfile) {
    const Uuid key_id = Uuid::new_v7();
    // Together the rows give the form's rules. Name and user are trimmed, so " ops " is saved as
    // "ops", while a password keeps its spaces. Whatever was typed for a mode that is not chosen
    // is dropped. A blank password is refused in password mode but kept in key mode, where it is
    // the key's passphrase.
    const struct {
        std::string_view what;
        IdentityFormValues values;
        IdentityFieldErrors errors;
        std::optional<SshIdentity> saved;  // none: the save is refused
    } cases[] = {
        {"none mode drops password and key",
         {" ops ", " root ", ProfileAuthMode::None, "typed", key_id.to_string()},
         {},
         SshIdentity{"ops", "root", std::nullopt, std::nullopt}},
        {"password mode keeps the password as typed",
         {"ops", "root", ProfileAuthMode::Password, " pw ", key_id.to_string()},
         {},
         SshIdentity{"ops", "root", std::string(" pw "), std::nullopt}},
        {"blank password refused",
         {"ops", "root", ProfileAuthMode::Password, "   ", ""},
         errors({}, {}, "Password is required for password profiles", {}),
         std::nullopt},
        {"key mode with blank passphrase keeps it as typed",
         {"ops", "root", ProfileAuthMode::Key, "   ", key_id.to_string()},
         {},
         SshIdentity{"ops", "root", std::string("   "), key_id}},
        {"key mode without a key",
         {"ops", "root", ProfileAuthMode::Key, "", ""},
         errors({}, {}, {}, "Select an SSH key for this profile"),
         std::nullopt},
        {"blank name and user",
         {" ", "", ProfileAuthMode::None, "", ""},
         errors("Name is required", "Username is required", {}, {}),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(identity_field_errors(c.values), c.errors);
        // A refused row is judged by its field errors alone; the profile is built only for rows
        // that expect one.
        if (c.saved) {
            auto built = identity_from_values(c.values);
            ASSERT_TRUE(built);
            EXPECT_EQ(*built, *c.saved);
        }
    }
    // Text that is there but is no Uuid fails while the profile is built, with a message of its
    // own, apart from the field error for an empty selection.
    auto bad = identity_from_values({"ops", "root", ProfileAuthMode::Key, "", "not-a-uuid"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "Select a valid SSH key.");

    // Opening: key before password before none; an empty stored password is password mode.
    EXPECT_EQ(initial_identity_values(SshIdentity{"a", "b", std::string("x"), key_id}).auth_mode, ProfileAuthMode::Key);
    EXPECT_EQ(initial_identity_values(SshIdentity{"a", "b", std::string(), std::nullopt}).auth_mode,
              ProfileAuthMode::Password);
    EXPECT_EQ(initial_identity_values(std::nullopt), IdentityFormValues{});
    // Each mode's text has to read back as the same mode, and empty text falls back to None.
    for (const auto mode : {ProfileAuthMode::None, ProfileAuthMode::Password, ProfileAuthMode::Key}) {
        EXPECT_EQ(auth_mode_from_text(auth_mode_text(mode)), mode);
    }
    EXPECT_EQ(auth_mode_from_text(""), ProfileAuthMode::None);
}

TEST_F(KeychainPageTest, AFailedProfileWriteIsReturnedAndLogged) {
    // The capture has to exist before the failing save, or the logged line would be missed.
    quorvane_testing::LogCapture logs("error");
    // The trigger aborts the insert inside SQLite, so the failure comes from the real write path,
    // and "disk full" marks the database's own words. They must still be found in the error's
    // chain text after save_identity returns it.
    ASSERT_TRUE(exec("CREATE TRIGGER refuse BEFORE INSERT ON vault_items BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    auto saved = save_identity(app(), std::nullopt, SshIdentity{"p", "u", std::string("hunter2"), std::nullopt});
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().chain_text().find("disk full"), std::string::npos);
    EXPECT_TRUE(logs.contains("failed to save identity: "));
    // The password is a marker: the log may tell that the save failed, but must not repeat the
    // profile's secret.
    EXPECT_EQ(logs.text().find("hunter2"), std::string::npos);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vault_items"), 0);
}

}  // namespace
}  // namespace quorvane::screens::app::keychain

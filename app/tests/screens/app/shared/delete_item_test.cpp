/*
 * Checks what a user reads before deleting a vault item and what the deletion then does to the
 * vault. The table test calls delete_confirmation directly with a kind and a subject. The fixture
 * tests store items through mutate_vault, call delete_vault_item and then compare items() with the
 * SQL tables, because a delete has to reach both and also queue a row in sync_outbox. A failure is
 * forced with an SQL trigger and observed through the captured log, since the tests get no result
 * back from delete_vault_item.
 */
#include "quorvane/screens/app/shared/delete_item.hpp"

#include <gtest/gtest.h>

#include "quorvane/services/vault/vault.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "vault_fixture.hpp"

namespace quorvane::screens::app::shared {
namespace {

namespace vault = services::vault;
namespace types = services::vault::types;

// A snippet called "{}" must come out verbatim, so the subject may not be treated as a format
// string. The 48 and 49 character subjects fix the limit: 48 'h' stay whole, 49 'y' become 48 and
// "...". The long known host ends up as 48 + 3 + 6 = 57 characters with its port, so a plain cut
// of the whole subject at 48 would fail that case.
TEST(DeleteConfirmation, TextsOfEachKind) {
    const struct {
        VaultItemKind kind;
        std::string subject;
        // Empty for kinds that have no confirmation, here host groups and user preferences.
        std::optional<DeleteConfirmation> expected;
    } cases[] = {
        {VaultItemKind::SshHost, "web",
         DeleteConfirmation{"Delete host?", "web will be removed from your vault. This action cannot be undone."}},
        {VaultItemKind::SshKnownHost, known_host_subject("example.com", 2222),
         DeleteConfirmation{"Delete known host?",
                            "example.com:2222 will be removed from your vault. This action cannot be undone."}},
        {VaultItemKind::SshIdentity, "deploy",
         DeleteConfirmation{"Delete identity?",
                            "deploy will be removed from your vault. Any hosts using this profile will be switched to "
                            "manual password authentication."}},
        {VaultItemKind::SshKey, "laptop",
         DeleteConfirmation{
             "Delete key?",
             "laptop will be removed from your vault. Any hosts or profiles using this key will be updated."}},
        {VaultItemKind::Snippet, "{}",
         DeleteConfirmation{"Delete snippet?", "{} will be removed from your vault. This action cannot be undone."}},
        // Long names are cut to 48 characters and "..." on every page; a known host's port is never cut.
        {VaultItemKind::Snippet, std::string(60, 's'),
         DeleteConfirmation{"Delete snippet?", std::string(48, 's') +
                                                   "... will be removed from your vault. This action cannot be "
                                                   "undone."}},
        {VaultItemKind::SshKnownHost, known_host_subject(std::string(49, 'k'), 65535),
         DeleteConfirmation{"Delete known host?", std::string(48, 'k') +
                                                      "...:65535 will be removed from your vault. This action cannot "
                                                      "be undone."}},
        {VaultItemKind::SshHost, std::string(48, 'h'),
         DeleteConfirmation{"Delete host?",
                            std::string(48, 'h') + " will be removed from your vault. This action cannot be undone."}},
        {VaultItemKind::SshKey, std::string(49, 'y'),
         DeleteConfirmation{"Delete key?", std::string(48, 'y') +
                                               "... will be removed from your vault. Any hosts or profiles using "
                                               "this key will be updated."}},
        {VaultItemKind::SshHostGroup, "group", std::nullopt},
        {VaultItemKind::UserPreferences, "prefs", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(types::to_string(c.kind));
        EXPECT_EQ(delete_confirmation(c.kind, c.subject), c.expected);
    }
}

class DeleteVaultItemTest : public vault::testing::VaultFixture {
protected:
    // Stores one new item and returns its id. The missing id in the upsert asks for a new item
    // rather than a change to an existing one.
    Uuid store(VaultItemKind kind, types::JsonValue content) {
        std::vector<vault::VaultMutation> batch{vault::VaultMutation::upsert(kind, std::nullopt, std::move(content))};
        auto done = vault::mutate_vault(app(), batch);
        EXPECT_TRUE(done) << done.error().chain_text();
        // mutate_vault fills the id into the batch it was given, so the batch has to be a named
        // vector that outlives the call. The id is read back from that same element.
        return *std::get<vault::VaultMutation::Upsert>(batch[0].change).id;
    }
};

TEST_F(DeleteVaultItemTest, DeletesExactlyThatItem) {
    const Uuid kept = store(VaultItemKind::Snippet, types::to_content_value(types::Snippet{"kept", "a"}));
    const Uuid gone = store(VaultItemKind::Snippet, types::to_content_value(types::Snippet{"gone", "b"}));
    // Empties the outbox after both stores, so that the counts below see only what the delete
    // queues.
    ASSERT_TRUE(exec("DELETE FROM sync_outbox"));
    // Taken after the stores for the same reason: a flush they caused must not count as the
    // delete's.
    const int flushes_before = flushes_;

    delete_vault_item(app(), VaultItemKind::Snippet, gone);

    ASSERT_EQ(items().snippets.size(), 1u);
    EXPECT_EQ(items().snippets[0].id, kept);
    // Read with the next check: one row in total and one row of kind 'delete' means that nothing
    // else was queued.
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE kind = 'delete'"), 1);
    // Filters on is_deleted, so the removed item may remain in the table as a flagged row. Two
    // stored less one deleted leaves 1.
    EXPECT_EQ(count("SELECT count(*) FROM vault_items WHERE is_deleted = 0"), 1);
    EXPECT_GT(flushes_, flushes_before) << "a sync pass was started";
}

TEST_F(DeleteVaultItemTest, AFailureIsLoggedWithTheKindAndLeavesTheItem) {
    const Uuid key =
        store(VaultItemKind::SshKey, types::to_content_value(types::SshKey{"laptop", types::SshKeyType::Ed25519,
                                                                           "PRIVATE", "", std::nullopt, "", false}));
    // Refuses the outbox insert while vault_items itself stays writable. The item must therefore
    // survive a failure that comes from queuing the change, not from the item's own row. The
    // trigger is created after store(), whose write has to succeed.
    ASSERT_TRUE(
        exec("CREATE TRIGGER refuse_outbox BEFORE INSERT ON sync_outbox BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    quorvane_testing::LogCapture log("error");

    delete_vault_item(app(), VaultItemKind::SshKey, key);

    ASSERT_EQ(items().ssh_keys.size(), 1u);
    // The line carries the kind as its stored name, ssh_key, and the next check wants the
    // database's own message in the same log.
    EXPECT_TRUE(log.contains("ERROR quorvane::screens::app::shared] failed to delete ssh_key: ")) << log.text();
    EXPECT_TRUE(log.contains("disk full")) << log.text();
    // "PRIVATE" is the key material stored above; an error report must not carry item content into
    // the log.
    EXPECT_EQ(log.text().find("PRIVATE"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::screens::app::shared

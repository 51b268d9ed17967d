/*
 * Drives sync conflicts from a stored row to a resolved one and checks every place a resolution
 * leaves a trace. A helper writes the row into sync_conflicts, refresh_vault_conflicts turns the
 * rows into the in-memory list and the sync status, and resolve_vault_conflict_inner applies one
 * choice. The tests then read back the vault_items row, the outbox row, the in-memory items and
 * the flush counter, which have to agree. Resolving works from the stored row, so most tests skip
 * the refresh; keeping a local deletion is the case that needs it first.
 */
#include "quorvane/services/vault/conflicts.hpp"

#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "vault_fixture.hpp"

namespace quorvane::services::vault {

namespace db = quorvane::shared::db;

namespace {

using testing::VaultFixture;
using types::SshCompanionPromptPolicy;
using types::SshHostAuth;

// Everything but the name and the hostname is fixed, so comparing whole hosts shows exactly which
// side's content survived and whether the name was changed.
SshHost web_host(std::string name, std::string hostname) {
    return SshHost{std::move(name),
                   std::move(hostname),
                   22,
                   std::nullopt,
                   std::nullopt,
                   SshCompanionPromptPolicy::Ask,
                   std::nullopt,
                   SshHostAuth{SshHostAuth::Password{"root", ""}},
                   std::nullopt,
                   false,
                   {}};
}

// The helpers read tables with SQL instead of going through the code under test, so a mistake in
// the in-memory lists cannot hide one in the database.
class ConflictsTest : public VaultFixture {
protected:
    // The vault id and the item id go into the encryption, so a blob opens only for the item it
    // was sealed for. The kind travels inside the encrypted payload, which is why a conflict's
    // kind has to be found by opening a blob.
    std::vector<std::uint8_t> seal(const Uuid& item_id, VaultItemKind kind, const JsonValue& content) {
        const std::string plaintext = *write_encrypted_vault_item_payload(kind, content);
        return *quorvane_core::crypto::encrypt_vault_item_bytes(
            vault(app()).key.span(), vault_id_.to_string(), item_id.to_string(), quorvane_core::as_bytes(plaintext));
    }

    // The local side of a conflict is kept in the outbox form, JSON text with the blob as an array
    // of numbers, while the remote side is stored as the bare sealed bytes.
    std::vector<std::uint8_t> payload_of(const std::vector<std::uint8_t>& blob) {
        const std::string text = *write_upsert_payload(blob);
        return {text.begin(), text.end()};
    }

    // Stores a conflict row as the push records one.
    void store_conflict(const Uuid& item_id, std::optional<std::vector<std::uint8_t>> local_blob,
                        std::optional<std::vector<std::uint8_t>> remote_blob, bool remote_deleted,
                        std::int64_t remote_version, std::string detected_at = "2025-01-31 23:59:58.123456+00:00") {
        // A missing local blob is bound as NULL and means that the item was deleted locally. The
        // remote side has its own deletion flag, so a deleted remote may still carry a blob.
        std::optional<std::vector<std::uint8_t>> payload;
        if (local_blob) payload = payload_of(*local_blob);
        // A failed ASSERT here returns from this helper only; the calling test records the failure
        // but runs on.
        ASSERT_TRUE(
            exec("INSERT INTO sync_conflicts (item_id, vault_id, local_payload, remote_blob, remote_is_deleted, "
                 "remote_version, detected_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                 item_id, vault_id_, payload, remote_blob, remote_deleted, remote_version, detected_at));
    }

    // A host stored locally, then edited locally while the server changed it too.
    Uuid host_in_conflict(std::string local_hostname = "local.example",
                          std::string remote_hostname = "remote.example") {
        // The scene ends with the row at version 3, the conflict at remote version 7 and an empty
        // outbox, so a later 7 or a queued row can only come from the resolution.
        const Uuid id = Uuid::new_v7();
        std::vector<VaultMutation> batch{
            VaultMutation::upsert(VaultItemKind::SshHost, id, to_content_value(web_host("Web", local_hostname)))};
        // Going through mutate_vault puts the host into both the table and the in-memory items. It
        // also requests one flush, which tests that look at flushes_ must reset or count in.
        EXPECT_TRUE(mutate_vault(app(), batch));
        // Neither this update nor the delete after it has a WHERE clause, so rows that a test
        // added earlier would be changed too. Call this helper before adding other items.
        EXPECT_TRUE(exec("UPDATE vault_items SET server_version = 3"));
        EXPECT_TRUE(exec("DELETE FROM sync_outbox"));
        // The local side is the very blob in the row, which lets KeepLocal be checked byte for
        // byte.
        store_conflict(id, blob_of(id),
                       seal(id, VaultItemKind::SshHost, to_content_value(web_host("Web", remote_hostname))), false, 7);
        return id;
    }

    // The row must exist, since the query result is dereferenced without a check.
    std::vector<std::uint8_t> blob_of(const Uuid& item_id) {
        return *db::db_conn(app())->query_row(
            "SELECT blob FROM vault_items WHERE vault_id = ?1 AND id = ?2",
            [](const db::Statement& row) { return row.column_blob(0); }, vault_id_, item_id);
    }

    // A failed query gives its error text instead of a row, so a test can compare against "Query
    // returned no rows" just as it compares against a version.
    std::string row_of(const Uuid& item_id) {
        auto text = db::db_conn(app())->query_row(
            "SELECT is_deleted, server_version FROM vault_items WHERE vault_id = ?1 AND id = ?2",
            [](const db::Statement& row) -> Result<std::string> {
                return fmt::format("deleted={} version={}", *row.column_int64(0), *row.column_int64(1));
            },
            vault_id_, item_id);
        return text ? *text : text.error().message();
    }

    // Works like row_of: an item with nothing queued yields the error text, so one string
    // comparison covers both the presence and the content of the queued change.
    std::string outbox_of(const Uuid& item_id) {
        auto text = db::db_conn(app())->query_row(
            "SELECT kind, base_version, payload FROM sync_outbox WHERE vault_id = ?1 AND item_id = ?2",
            [](const db::Statement& row) -> Result<std::string> {
                return fmt::format("{} base={}", *row.column_text(0), *row.column_int64(1));
            },
            vault_id_, item_id);
        return text ? *text : text.error().message();
    }

    // Unwraps the queued JSON back to sealed bytes, so they can be compared with the blob column.
    // No queued row gives nullopt, while a row that exists must hold a readable upsert payload.
    std::optional<std::vector<std::uint8_t>> outbox_payload_blob(const Uuid& item_id) {
        auto payload = db::db_conn(app())->query_row(
            "SELECT payload FROM sync_outbox WHERE vault_id = ?1 AND item_id = ?2",
            [](const db::Statement& row) { return row.column_blob(0); }, vault_id_, item_id);
        if (!payload) return std::nullopt;
        return read_upsert_payload(*payload)->blob;
    }
};

TEST_F(ConflictsTest, RefreshListsNewestFirstAndCountsIntoTheStatus) {
    const Uuid older = Uuid::new_v7();
    const Uuid newer = Uuid::new_v7();
    const auto snippet = to_content_value(Snippet{"s", "t"});
    // The older conflict is inserted first, so a list in insertion order would fail the test. The
    // two times differ by one second.
    store_conflict(older, seal(older, VaultItemKind::Snippet, snippet), std::nullopt, false, -1,
                   "2025-01-31 23:59:57+00:00");
    store_conflict(newer, seal(newer, VaultItemKind::Snippet, snippet), std::nullopt, false, -1,
                   "2025-01-31 23:59:58+00:00");
    ASSERT_TRUE(refresh_vault_conflicts(app()));
    const auto& listed = vault_conflicts(app()).conflicts;
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].item_id, newer);
    EXPECT_EQ(listed[1].item_id, older);
    EXPECT_EQ(sync_status(app()), (SyncStatus{SyncStatus::Conflicts{2}}));
}

TEST_F(ConflictsTest, LocalDeletionAgainstLiveServerCopy) {
    const Uuid id = Uuid::new_v7();
    const auto remote = to_content_value(web_host("Web", "remote"));
    // With no local payload the kind can only come from the remote blob, which is why SshHost is
    // expected below although the local side is empty.
    store_conflict(id, std::nullopt, seal(id, VaultItemKind::SshHost, remote), false, 4);
    ASSERT_TRUE(refresh_vault_conflicts(app()));
    const VaultConflict& conflict = vault_conflicts(app()).conflicts.at(0);
    EXPECT_FALSE(conflict.local);
    ASSERT_TRUE(conflict.remote);
    EXPECT_EQ(conflict.remote->content, remote);
    EXPECT_EQ(conflict.kind, VaultItemKind::SshHost);
    EXPECT_EQ(conflict.remote_version, 4);
}

// Walks through the places a kind can come from when neither side has live content: first the
// remote blob, then the item's own row, and last nothing at all, which is an error.
TEST_F(ConflictsTest, BothSidesDeletedTakeTheKindFromWhatStillOpens) {
    const Uuid from_remote = Uuid::new_v7();
    store_conflict(from_remote, std::nullopt, seal(from_remote, VaultItemKind::SshKey, JsonValue::object()), true, 2);
    ASSERT_TRUE(refresh_vault_conflicts(app()));
    EXPECT_EQ(vault_conflicts(app()).conflicts.at(0).kind, VaultItemKind::SshKey);
    // The blob of a deleted server copy gives up its kind but is not offered as remote content.
    EXPECT_FALSE(vault_conflicts(app()).conflicts.at(0).remote);

    const Uuid from_row = Uuid::new_v7();
    ASSERT_TRUE(
        exec("INSERT INTO vault_items (id, vault_id, blob, created_at, updated_at) VALUES (?1, ?2, ?3, 't', 't')",
             from_row, vault_id_, seal(from_row, VaultItemKind::Snippet, JsonValue::object())));
    // Both sides are empty here, so only the vault_items row can tell the kind. The February time
    // is later than the helper's default, which puts this conflict at index 0.
    store_conflict(from_row, std::nullopt, std::nullopt, true, 2, "2025-02-01 00:00:00+00:00");
    ASSERT_TRUE(refresh_vault_conflicts(app()));
    EXPECT_EQ(vault_conflicts(app()).conflicts.at(0).kind, VaultItemKind::Snippet);

    // The snapshot is taken with two conflicts listed, so that the failing refresh below can be
    // shown to replace neither the list nor the status.
    const VaultConflicts before = vault_conflicts(app());
    // Three bytes are no sealed blob and this id has no item row, so no source is left for the
    // kind. One such row fails the whole refresh instead of being left out.
    store_conflict(Uuid::new_v7(), std::nullopt, std::vector<std::uint8_t>{1, 2, 3}, true, 2);
    auto refreshed = refresh_vault_conflicts(app());
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error().message(), "conflict has no decryptable item kind");
    EXPECT_EQ(vault_conflicts(app()), before);
    // The table now holds three rows, yet the status still says 2, the count of the last refresh
    // that succeeded.
    EXPECT_EQ(sync_status(app()), (SyncStatus{SyncStatus::Conflicts{2}}));
}

TEST_F(ConflictsTest, UnreadableLocalPayloadFailsTheRefresh) {
    const Uuid id = Uuid::new_v7();
    // The payload is valid JSON with a number where the byte array belongs, so the error comes
    // from reading the field and not from parsing the text.
    ASSERT_TRUE(
        exec("INSERT INTO sync_conflicts (item_id, vault_id, local_payload, detected_at) VALUES (?1, ?2, "
             "CAST('{\"blob\":5}' AS BLOB), 't')",
             id, vault_id_));
    auto refreshed = refresh_vault_conflicts(app());
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error().message(), "field `blob`: invalid type: integer, expected a sequence");
}

TEST_F(ConflictsTest, KeepLocalQueuesTheLocalVersionOnTopOfTheServerVersion) {
    const Uuid id = host_in_conflict();
    const auto local_blob = blob_of(id);
    ASSERT_TRUE(refresh_vault_conflicts(app()));
    // Clears the flush that the mutation in host_in_conflict requested, so the final count of 1
    // belongs to the resolution alone.
    flushes_ = 0;
    ASSERT_TRUE(resolve_vault_conflict_inner(app(), id, ConflictChoice::KeepLocal, true));
    // Keeping the local side still takes over the server's version: the row goes from 3 to 7 and
    // the queued upsert names 7 as its base. With base 3 the change would rest on a version that
    // the server has already passed.
    EXPECT_EQ(row_of(id), "deleted=0 version=7");
    // The sealed bytes are reused as they are, both in the row and in the outbox, not encrypted
    // again.
    EXPECT_EQ(blob_of(id), local_blob);
    EXPECT_EQ(outbox_of(id), "upsert base=7");
    EXPECT_EQ(outbox_payload_blob(id), local_blob);
    EXPECT_EQ(find_item<SshHost>(items(), id)->content.hostname, "local.example");
    EXPECT_EQ(count("SELECT count(*) FROM sync_conflicts"), 0);
    EXPECT_TRUE(vault_conflicts(app()).conflicts.empty());
    EXPECT_EQ(sync_status(app()), (SyncStatus{SyncStatus::Synced{}}));
    EXPECT_EQ(flushes_, 1);
}

TEST_F(ConflictsTest, KeepLocalOfALocalDeletion) {
    const Uuid id = host_in_conflict();
    ASSERT_TRUE(exec("UPDATE sync_conflicts SET local_payload = NULL"));
    // A deletion has no local blob to open, so KeepLocal takes the kind from the refreshed list.
    // Without this call the resolution fails, as the next test shows.
    ASSERT_TRUE(refresh_vault_conflicts(app()));
    ASSERT_TRUE(resolve_vault_conflict_inner(app(), id, ConflictChoice::KeepLocal, false));
    EXPECT_EQ(row_of(id), "deleted=1 version=7");
    EXPECT_EQ(outbox_of(id), "delete base=7");
    EXPECT_EQ(find_item<SshHost>(items(), id), nullptr);
    EXPECT_EQ(flushes_, 1);  // only the mutation that set the scene started a pass
}

TEST_F(ConflictsTest, KeepLocalOfADeletionNeedsTheListedKind) {
    const Uuid id = host_in_conflict();
    ASSERT_TRUE(exec("UPDATE sync_conflicts SET local_payload = NULL"));
    // No refresh has run, so the conflict is stored but not listed. The resolution stops with an
    // error and leaves the row for a later try.
    auto resolved = resolve_vault_conflict_inner(app(), id, ConflictChoice::KeepLocal, true);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().message(), "missing conflict kind");
    EXPECT_EQ(count("SELECT count(*) FROM sync_conflicts"), 1);
}

TEST_F(ConflictsTest, KeepRemoteAppliesTheServerCopyWithoutQueueing) {
    const Uuid id = host_in_conflict();
    // No refresh is needed first, because the stored row holds a remote blob from which kind and
    // content can be read.
    ASSERT_TRUE(resolve_vault_conflict_inner(app(), id, ConflictChoice::KeepRemote, true));
    EXPECT_EQ(row_of(id), "deleted=0 version=7");
    EXPECT_EQ(find_item<SshHost>(items(), id)->content.hostname, "remote.example");
    EXPECT_EQ(outbox_of(id), "Query returned no rows");
    // The in-memory host was checked above; opening the stored blob shows that the table holds the
    // server's content as well.
    auto opened = decrypt_raw_vault_item(vault(app()).key.span(), vault_id_, id, blob_of(id));
    EXPECT_EQ(opened->content["hostname"], "remote.example");
}

TEST_F(ConflictsTest, KeepRemoteOfADeletedServerCopyRemovesTheItem) {
    const Uuid id = host_in_conflict();
    // The remote blob stays in the row, so this also shows that the deletion flag wins over a blob
    // that could still be opened.
    ASSERT_TRUE(exec("UPDATE sync_conflicts SET remote_is_deleted = 1"));
    ASSERT_TRUE(resolve_vault_conflict_inner(app(), id, ConflictChoice::KeepRemote, true));
    EXPECT_EQ(row_of(id), "deleted=1 version=7");
    EXPECT_EQ(find_item<SshHost>(items(), id), nullptr);
    // The server already knows about the deletion, so nothing has to be sent.
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 0);
}

TEST_F(ConflictsTest, DuplicateLocalKeepsTheServerHostAndAddsACopy) {
    const Uuid id = host_in_conflict();
    ASSERT_TRUE(resolve_vault_conflict_inner(app(), id, ConflictChoice::DuplicateLocal, true));
    ASSERT_EQ(items().ssh_hosts.size(), 2u);
    EXPECT_EQ(find_item<SshHost>(items(), id)->content, web_host("Web", "remote.example"));
    // The original keeps its place at index 0 with the server's content, and the new item is
    // appended behind it.
    const auto& copy = items().ssh_hosts[1];
    EXPECT_NE(copy.id, id);
    EXPECT_EQ(copy.id.version(), 7);
    EXPECT_EQ(copy.content, web_host("Web (Local Copy)", "local.example"));
    // The copy does not inherit the 7 of the conflict: row and queued upsert both start at -1, as
    // for an item without a server version.
    EXPECT_EQ(row_of(copy.id), "deleted=0 version=-1");
    EXPECT_EQ(outbox_of(copy.id), "upsert base=-1");
    EXPECT_EQ(outbox_payload_blob(copy.id), blob_of(copy.id));
    EXPECT_EQ(outbox_of(id), "Query returned no rows");
    // A blob opens only under its own item id, so success here proves that the local content was
    // sealed anew for the copy and not moved over as bytes.
    auto reopened = decrypt_raw_vault_item(vault(app()).key.span(), vault_id_, copy.id, blob_of(copy.id));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->content["name"], "Web (Local Copy)");
}

TEST_F(ConflictsTest, DuplicateLocalOfAKnownHostKeepsItsContent) {
    const Uuid id = Uuid::new_v7();
    const auto local = to_content_value(SshKnownHost{"h", 22, "ssh-ed25519", "SHA256:local"});
    const auto remote = to_content_value(SshKnownHost{"h", 22, "ssh-ed25519", "SHA256:remote"});
    // There is no vault_items row for this id beforehand, so both the server's entry and the copy
    // are added by the resolution.
    store_conflict(id, seal(id, VaultItemKind::SshKnownHost, local), seal(id, VaultItemKind::SshKnownHost, remote),
                   false, 1);
    ASSERT_TRUE(resolve_vault_conflict_inner(app(), id, ConflictChoice::DuplicateLocal, false));
    ASSERT_EQ(items().ssh_known_hosts.size(), 2u);
    // Unlike the host above, the copy carries no suffix; its content equals the local side
    // exactly.
    EXPECT_EQ(items().ssh_known_hosts[1].content, (SshKnownHost{"h", 22, "ssh-ed25519", "SHA256:local"}));
}

TEST_F(ConflictsTest, DuplicateLocalOfALocalDeletionOnlyAppliesTheServerSide) {
    const Uuid id = host_in_conflict();
    ASSERT_TRUE(exec("UPDATE sync_conflicts SET local_payload = NULL"));
    // The value 2 maps to DuplicateLocal. With the local payload NULL there is nothing to copy, so
    // the result is the same as keeping the remote side, with one row in the table.
    ASSERT_TRUE(resolve_vault_conflict_inner(app(), id, conflict_choice_from(2), true));
    ASSERT_EQ(items().ssh_hosts.size(), 1u);
    EXPECT_EQ(items().ssh_hosts[0].content.hostname, "remote.example");
    EXPECT_EQ(count("SELECT count(*) FROM vault_items"), 1);
}

TEST_F(ConflictsTest, ResolvingOneOfTwoKeepsTheCount) {
    const Uuid first = host_in_conflict();
    const Uuid second = Uuid::new_v7();
    store_conflict(second, seal(second, VaultItemKind::Snippet, to_content_value(Snippet{"s", "t"})), std::nullopt,
                   false, -1);
    ASSERT_TRUE(refresh_vault_conflicts(app()));
    // Resolving updates the list and the status itself: no second refresh is called before the
    // count is expected to drop from 2 to 1.
    ASSERT_TRUE(resolve_vault_conflict_inner(app(), first, ConflictChoice::KeepRemote, false));
    EXPECT_EQ(sync_status(app()), (SyncStatus{SyncStatus::Conflicts{1}}));
    EXPECT_EQ(vault_conflicts(app()).conflicts.at(0).item_id, second);
}

TEST_F(ConflictsTest, ResolvingWithoutAStoredConflictChangesNothing) {
    host_in_conflict();
    const VaultItems before = items();
    // The id is new and matches no stored conflict, so the lookup fails before anything is
    // written. The unrelated conflict and the items must come through unchanged.
    auto resolved = resolve_vault_conflict_inner(app(), Uuid::new_v7(), ConflictChoice::KeepLocal, true);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().message(), "Query returned no rows");
    EXPECT_EQ(items(), before);
    EXPECT_EQ(count("SELECT count(*) FROM sync_conflicts"), 1);
}

// A write of the choice fails: the conflict stays listed, and neither the server side nor the copy is half applied.
TEST_F(ConflictsTest, FailedResolutionLeavesEverythingAsItWas) {
    const Uuid id = host_in_conflict();
    ASSERT_TRUE(refresh_vault_conflicts(app()));
    // DuplicateLocal queues an upsert for the copy, so the trigger makes it fail at that insert.
    // KeepRemote would not hit it, as it queues nothing.
    ASSERT_TRUE(exec("CREATE TRIGGER refuse BEFORE INSERT ON sync_outbox BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const VaultItems before = items();
    const auto blob_before = blob_of(id);
    auto resolved = resolve_vault_conflict_inner(app(), id, ConflictChoice::DuplicateLocal, true);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().message(), "refused");
    EXPECT_EQ(items(), before);
    EXPECT_EQ(blob_of(id), blob_before);
    // Version 3 instead of 7 shows that applying the server's copy did not outlive the failed
    // insert.
    EXPECT_EQ(row_of(id), "deleted=0 version=3");
    EXPECT_EQ(count("SELECT count(*) FROM vault_items"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM sync_conflicts"), 1);
    EXPECT_EQ(vault_conflicts(app()).conflicts.size(), 1u);
}

TEST_F(ConflictsTest, KeepRemoteOfThePreferencesItemReappliesThem) {
    std::vector<AppSettingsDocument> applied;
    // The applier captures the list by reference and is stored in the app, so the list has to
    // outlive every call made through the app in this test.
    app().set_global<AppSettingsApplier>(AppSettingsApplier{[&](ui::App&, const AppSettingsDocument& document) {
        applied.push_back(document);
        return Result<void>();
    }});
    const Uuid id = types::user_preferences_item_id();
    const JsonValue remote{{"theme", "light"}};
    store_conflict(id, seal(id, VaultItemKind::UserPreferences, JsonValue{{"theme", "dark"}}),
                   seal(id, VaultItemKind::UserPreferences, remote), false, 9);
    ASSERT_TRUE(resolve_vault_conflict_inner(app(), id, ConflictChoice::KeepRemote, false));
    // Preferences are not held in the item lists, so being handed to the applier exactly once is
    // how the server's version takes effect.
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].content, remote);
    EXPECT_EQ(flushes_, 0);
}

TEST(SuffixDuplicateNameTest, AppendsToAStringNameOnly) {
    JsonValue named{{"name", "Web"}, {"hostname", "h"}};
    suffix_duplicate_name(named);
    // The second call appends again; a name that already has the suffix is not recognised, so
    // duplicates of duplicates get longer names.
    suffix_duplicate_name(named);
    EXPECT_EQ(named.dump(), R"json({"name":"Web (Local Copy) (Local Copy)","hostname":"h"})json");
    // A name that is a number, an object without a name, a bare string and null all pass through
    // untouched, so any kind of content can be handed in.
    for (JsonValue unchanged : {JsonValue{{"name", 5}}, JsonValue{{"title", "x"}}, JsonValue("Web"), JsonValue()}) {
        const JsonValue before = unchanged;
        suffix_duplicate_name(unchanged);
        EXPECT_EQ(unchanged, before);
    }
}

TEST(ConflictChoiceTest, EveryOtherValueDuplicates) {
    EXPECT_EQ(conflict_choice_from(0), ConflictChoice::KeepLocal);
    EXPECT_EQ(conflict_choice_from(1), ConflictChoice::KeepRemote);
    EXPECT_EQ(conflict_choice_from(2), ConflictChoice::DuplicateLocal);
    // Values outside the known range fall to the choice that keeps both contents, so an unexpected
    // number discards neither side.
    EXPECT_EQ(conflict_choice_from(200), ConflictChoice::DuplicateLocal);
}

}  // namespace
}  // namespace quorvane::services::vault

// How the sync steps judge what the server answers: malformed or inconsistent replies change nothing, a peer that
// does not advance cannot keep the client paging, and a reply that arrives after the session ended is dropped.

#include "quorvane_core/lib/encoding.hpp"
#include "sync_fixture.hpp"

namespace quorvane::sync_testing {
namespace {

class SyncRepliesTest : public SyncFixture {};

TEST_F(SyncRepliesTest, InconsistentPushRepliesChangeNothing) {
    bind();
    settle();
    const Uuid id = add_snippet("pending", "x");
    // Not settled yet: the outbox row exists; its op id is what a correct reply would name.
    auto op_id = db::db_conn(app())->query_row(
        "SELECT op_id FROM sync_outbox WHERE item_id = ?1", [](const db::Statement& row) { return row.column_uuid(0); },
        id);
    ASSERT_TRUE(op_id);
    struct Case {
        Json applied;
        std::string text;
    };
    // Names the right operation and item, so the duplicate case below fails only because the same
    // entry comes twice. The other cases change one thing each: no entry, a foreign op id, or a
    // foreign item id.
    const Json right = {{"op_id", op_id->to_string()}, {"item_id", id.to_string()}, {"version", 7}};
    const std::vector<Case> cases = {
        {Json::array(), "server push response did not match submitted outbox rows"},
        {Json::array({right, right}), "server push response contained duplicate applied operations"},
        {Json::array({{{"op_id", Uuid::new_v7().to_string()}, {"item_id", id.to_string()}, {"version", 7}}}),
         "server push response did not match submitted outbox rows"},
        {Json::array({{{"op_id", op_id->to_string()}, {"item_id", Uuid::new_v7().to_string()}, {"version", 7}}}),
         "server push response did not match submitted outbox rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.applied.dump());
        // Status 200 makes the reply look like a success, so only the comparison of its entries
        // with the submitted rows can reject it.
        fault({{"path", "vaults/push"}, {"status", 200}, {"body", {{"applied", c.applied}}}});
        sync::flush_vault(app());
        settle();
        EXPECT_EQ(status(), vault::SyncStatus{vault::SyncStatus::Error{c.text}});
        // The row must survive with its op id unchanged and the item without a version. The loop
        // relies on this as well, because the later cases are built from the op id read before it.
        EXPECT_EQ(outbox_count(), 1);
        EXPECT_EQ(server_version_of(id), -1);
    }
    // With an honest reply the same row is confirmed, so the rejected ones did no lasting harm.
    sync::flush_vault(app());
    settle();
    EXPECT_EQ(outbox_count(), 0);
}

TEST_F(SyncRepliesTest, PullThatDoesNotAdvanceStopsPaging) {
    bind();
    settle();
    // The page claims that more follows and that the vault is at version 5, yet its next version
    // is 0, the very version the client asked from. Following it would request the same page for
    // ever.
    const Json stuck = {{"items", Json::array()},
                        {"next_version", 0},
                        {"latest_version", 5},
                        {"has_more", true},
                        {"profile", {{"username", "ann"}, {"avatar_color", "blue"}}}};
    // Repeats for every pull, so a client that went on paging would be seen in the request count.
    fault({{"path", "vaults/pull/"}, {"status", 200}, {"body", stuck}, {"always", true}});
    clear_requests();
    sync::flush_vault(app());
    settle();
    ASSERT_TRUE(std::holds_alternative<vault::SyncStatus::Error>(status().state));
    EXPECT_EQ(std::get<vault::SyncStatus::Error>(status().state).message,
              "Server pull page did not advance (next version 0 after 0).");
    EXPECT_EQ(requests_to("/vaults/pull/"), 1u);
}

TEST_F(SyncRepliesTest, LockWhileRefreshOutstandingStoresNothing) {
    {
        // An issue time in 2023 is far more than a day old, so the pass begins with a token
        // refresh.
        auto connection = db::db_conn(app());
        ASSERT_TRUE(session::write_device_token_issued_at(*connection, account_id_,
                                                          UtcDateTime::from_unix_seconds(1700000000)));
    }
    hook_requests([this](const std::string& uri) {
        if (uri.ends_with("/auth/device/refresh")) app().defer([](ui::App& a) { session::lock_all(a); });
    });
    bind();
    settle();
    EXPECT_EQ(requests_to("/auth/device/refresh"), 1u);
    // The refresh comes first in the pass, and the lock ends it there, so no vault request may
    // follow.
    EXPECT_EQ(requests_to("/vaults/"), 0u);
    auto stored = shared::kv::read_secure<std::vector<std::uint8_t>>(shared::kv::device_token_entry(account_id_));
    ASSERT_TRUE(stored);
    // The read worked but found no entry, so the token in the late reply was not written. The
    // unchanged issue time below shows the same for the second value a refresh stores.
    EXPECT_FALSE(*stored);
    auto issued = session::load_device_token_issued_at(*db::db_conn(app()), account_id_);
    ASSERT_TRUE(issued);
    EXPECT_EQ(issued->unix_seconds(), 1700000000);
    EXPECT_EQ(session::DEVICE_TOKEN().load(), nullptr);
}

TEST_F(SyncRepliesTest, ConflictReportedAfterLockIsNotStored) {
    bind();
    settle();
    const Uuid id = add_snippet("shared", "v1");
    settle();
    // Moves the server one version ahead, so the local edit below is bound to be refused as a
    // conflict.
    ASSERT_TRUE(remote_upsert(id, server_version_of(id), "shared", "remote"));
    hook_requests([this](const std::string& uri) {
        if (uri.ends_with("/vaults/push")) app().defer([](ui::App& a) { session::lock_all(a); });
    });
    edit_snippet(id, "shared", "local");
    settle();
    // One push created the item, and the other is the refused edit whose reply arrives after the
    // lock.
    EXPECT_EQ(requests_to("/vaults/push"), 2u);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM sync_conflicts WHERE vault_id = ?1"), 0);
    // A recorded conflict would take the row out of the outbox. Here nothing is recorded, so the
    // edit must stay queued or it would be lost.
    EXPECT_EQ(outbox_count(), 1);
}

TEST_F(SyncRepliesTest, ConflictOnPreferencesKeepsTheServerCopy) {
    bind();
    settle();
    // The preferences have one fixed item id, so two devices always edit the same item.
    const Uuid preferences = vault::types::user_preferences_item_id();
    vault::JsonValue mine = vault::JsonValue::object();
    mine["theme"] = "mine";
    std::vector<vault::VaultMutation> first{
        vault::VaultMutation::upsert(vault::VaultItemKind::UserPreferences, preferences, mine)};
    ASSERT_TRUE(vault::mutate_vault(app(), first));
    settle();
    // Elsewhere the preferences change; here they change too, from the older version.
    auto payload = vault::write_encrypted_vault_item_payload(vault::VaultItemKind::UserPreferences,
                                                             vault::JsonValue{{"theme", "theirs"}});
    auto key = fixture_vault_key();
    auto blob = quorvane_core::crypto::encrypt_vault_item_bytes(
        key.span(), vault_id_.to_string(), preferences.to_string(), quorvane_core::as_bytes(*payload));
    // Built and sealed by hand, because the remote_upsert helper writes snippets. The base is the
    // version this client knows, so the server accepts the change and moves one version ahead of
    // it.
    Json op = {{"Upsert",
                {{"id", Uuid::new_v7().to_string()},
                 {"item_id", preferences.to_string()},
                 {"base_version", server_version_of(preferences)},
                 {"payload", {{"blob", *blob}}}}}};
    ASSERT_TRUE(
        server_->test_hook("POST", "test/vaults/" + account_.vault_id + "/push", Json{{"ops", Json::array({op})}}));
    vault::JsonValue later = vault::JsonValue::object();
    later["theme"] = "mine again";
    std::vector<vault::VaultMutation> second{
        vault::VaultMutation::upsert(vault::VaultItemKind::UserPreferences, preferences, later)};
    // No pull has taken place since the other side's change, so this edit still goes out with the
    // old base and is refused.
    ASSERT_TRUE(vault::mutate_vault(app(), second));
    settle();

    EXPECT_EQ(query_int("SELECT COUNT(*) FROM sync_conflicts WHERE vault_id = ?1"), 0);
    EXPECT_TRUE(vault::vault_conflicts(app()).conflicts.empty());
    // Unlike a snippet, the refused local preferences are dropped without a question: no conflict,
    // no queued row, and the server's theme in the database.
    EXPECT_EQ(outbox_count(), 0);
    auto stored = vault::refresh_app_settings(app());
    ASSERT_TRUE(stored) << stored.error().chain_text();
    ASSERT_TRUE(stored->content);
    EXPECT_EQ((*stored->content)["theme"], "theirs");
}

TEST_F(SyncRepliesTest, EditDuringPushStaysQueuedOnTheNewVersion) {
    bind();
    settle();
    const Uuid id = add_snippet("moving", "v1");
    settle();
    bool edited = false;
    hook_requests([&](const std::string& uri) {
        if (uri.ends_with("/vaults/push") && !edited) {
            edited = true;
            // Deferred so that the edit happens after the first push has left but before its reply
            // is handled. The queued row is then newer than the one being confirmed.
            app().defer([this, id](ui::App&) { edit_snippet(id, "moving", "v3 during push"); });
        }
    });
    edit_snippet(id, "moving", "v2");
    settle();
    ASSERT_TRUE(edited);
    // The newer change went out on top of the version the first push got, so it did not conflict.
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM sync_conflicts WHERE vault_id = ?1"), 0);
    EXPECT_EQ(outbox_count(), 0);
    auto remote = server_item(id);
    ASSERT_TRUE(remote);
    EXPECT_EQ(server_version_of(id), (*remote)["version"].get<std::int64_t>());
    // One push each for v1, v2 and v3. If the reply to v2 had cleared the newer row, the third
    // push would be missing and the last text would never reach the server.
    EXPECT_EQ(requests_to("/vaults/push"), 3u);
    EXPECT_EQ(snippet_text(id), "v3 during push");
}

TEST_F(SyncRepliesTest, RecordedConflictSides) {
    bind();
    settle();
    const Uuid pending = add_snippet("pending", "local");  // not settled: its outbox row stays
    const Uuid unqueued = Uuid::new_v7();
    // Marked deleted and numbered 42, so that both values can be recognised in the stored row.
    sync::ServerVaultItem remote{
        unqueued, seal_snippet(unqueued, "theirs", "remote"), true, 42, UtcDateTime::now(), UtcDateTime::now()};
    // Local side from the outbox, no server copy; then no outbox row, with a server copy.
    auto first = sync::record_push_conflict(app(), vault_id_, {"vault_sync_conflict", pending, std::nullopt});
    ASSERT_TRUE(first) << first.error().chain_text();
    auto second = sync::record_push_conflict(app(), vault_id_, {"vault_sync_conflict", unqueued, remote});
    ASSERT_TRUE(second) << second.error().chain_text();
    // A conflict for another vault than the open one is not stored.
    ASSERT_TRUE(sync::record_push_conflict(app(), Uuid::new_v7(), {"vault_sync_conflict", Uuid::new_v7(), remote}));

    // Reads back which sides of the conflict are present, without decrypting them.
    auto sides = [&](const Uuid& id) {
        return db::db_conn(app())->query_row(
            "SELECT local_payload IS NULL, remote_blob IS NULL, remote_is_deleted, remote_version FROM sync_conflicts "
            "WHERE vault_id = ?1 AND item_id = ?2",
            [](const db::Statement& row) -> Result<std::tuple<bool, bool, bool, std::int64_t>> {
                return std::tuple{*row.column_bool(0), *row.column_bool(1), *row.column_bool(2), *row.column_int64(3)};
            },
            vault_id_, id);
    };
    // The local payload came from the outbox row. With no server copy, the remote side is NULL,
    // not deleted, and has version -1.
    EXPECT_EQ(*sides(pending), std::make_tuple(false, true, false, std::int64_t{-1}));
    // The reverse: nothing was queued, so the local side is NULL and the remote columns repeat the
    // given copy.
    EXPECT_EQ(*sides(unqueued), std::make_tuple(true, false, true, std::int64_t{42}));
    // Three conflicts were reported, but the one for the other vault counts neither here nor in
    // the table.
    EXPECT_EQ(status(), vault::SyncStatus{vault::SyncStatus::Conflicts{2}});
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM sync_conflicts WHERE vault_id = ?1"), 2);
    // Recording the conflict also took the pending snippet's row out of the outbox.
    EXPECT_EQ(outbox_count(), 0);
}

TEST(SyncErrorTest, DisplayTexts) {
    using sync::SyncError;
    EXPECT_EQ(SyncError::session_expired().display(), "Session expired.");
    EXPECT_EQ(SyncError::access_denied().display(), "Access denied.");
    auto unreachable = SyncError::unreachable(quorvane_core::Error("refused").context("POST https://h/x failed"));
    // Only the outermost context is shown; the cause "refused" stays in the error chain.
    EXPECT_EQ(unreachable.display(), "POST https://h/x failed");
    EXPECT_EQ(SyncError::other(std::string("Request too large.")).display(), "Request too large.");
}

TEST(SyncErrorTest, NothingIsLockedWithoutLiveToken) {
    ui::TestApp test;
    int pushed = 0;
    test.app().set_global(toasts::ToastLayer{[&](ui::App&, toasts::AppToast) { ++pushed; }});
    test.app().set_global(session::AuthState{
        session::Account{Uuid::new_v7(), "ann", "blue", std::nullopt, {}, session::RememberedAccessState::Unlockable}});
    // The token belongs to the process and not to the application, so one left by an earlier test
    // has to be cleared first.
    session::DEVICE_TOKEN().clear();
    EXPECT_TRUE(sync::apply_sync_error(test.app(), sync::SyncError::session_expired()));
    EXPECT_TRUE(sync::apply_sync_error(test.app(), sync::SyncError::access_denied()));
    // Both errors would normally lock the account and show a toast. Without a live token there is
    // no session to end, so the account stays and no toast appears.
    EXPECT_EQ(pushed, 0);
    EXPECT_TRUE(test.app().has_global<session::AuthState>());
}

}  // namespace
}  // namespace quorvane::sync_testing

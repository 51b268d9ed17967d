// Sync passes against the real account server: push, pull, conflicts, compaction, forced locks, token refresh and
// the session checks that keep a locked session from applying anything.

#include "sync_fixture.hpp"

namespace quorvane::sync_testing {
namespace {

class SyncPassTest : public SyncFixture {};

// bind starts a first pass, which leaves the empty vault synced. The request log is then cleared
// so that the counts at the end cover only the pass for the new snippet. add_snippet starts that
// pass itself, which is why no flush_vault call follows it.
TEST_F(SyncPassTest, LocalChangeIsPushedAndConfirmed) {
    bind();
    settle();
    EXPECT_EQ(status(), vault::SyncStatus{vault::SyncStatus::Synced{}});
    clear_requests();

    const Uuid id = add_snippet("deploy", "make deploy");
    settle();

    EXPECT_EQ(outbox_count(), 0);
    auto remote = server_item(id);
    ASSERT_TRUE(remote);
    // Three records have to agree once a push is confirmed: the version stored with the local
    // item, the version on the server's copy, and the checkpoint, which must have reached the
    // vault's latest version.
    EXPECT_EQ(server_version_of(id), (*remote)["version"].get<std::int64_t>());
    EXPECT_EQ(checkpoint(), server_vault()["latest_version"].get<std::int64_t>());
    EXPECT_EQ(status(), vault::SyncStatus{vault::SyncStatus::Synced{}});
    // Every request of the pass was signed by this device and verified by the server.
    auto seen = requests();
    ASSERT_FALSE(seen.empty());
    for (const auto& r : seen) {
        EXPECT_EQ(r["device_id"], account_.device_id) << r.dump();
        EXPECT_EQ(r["client"], "desktop");
        EXPECT_EQ(r["client_version"], "0.1.1");
        EXPECT_EQ(r["client_protocol"], "3");
    }
    EXPECT_EQ(requests_to("/vaults/push"), 1u);
    EXPECT_EQ(requests_to("/vaults/ack"), 1u);
}

TEST_F(SyncPassTest, SecondDeviceChangesArePulledPageByPage) {
    // With two items to a page, five items arrive as pages of 2, 2 and 1. That gives the three
    // pulls expected below, and each page is acknowledged on its own, so there are three acks as
    // well.
    ASSERT_TRUE(server_->test_hook("POST", "test/config", Json{{"page_size", 2}}));
    std::vector<Uuid> ids;
    for (int i = 0; i < 5; ++i) {
        ids.push_back(Uuid::new_v7());
        // A base version of -1 stands for an item the server does not hold yet. The vault is empty
        // at first, so the five upserts take versions 1 to 5 and the checkpoint ends at 5.
        ASSERT_TRUE(remote_upsert(ids.back(), -1, "remote " + std::to_string(i), "echo " + std::to_string(i)));
    }
    bind();
    settle();

    for (int i = 0; i < 5; ++i) EXPECT_EQ(snippet_text(ids[i]), "echo " + std::to_string(i));
    EXPECT_EQ(checkpoint(), 5);
    EXPECT_EQ(requests_to("/vaults/pull/"), 3u);
    EXPECT_EQ(requests_to("/vaults/ack"), 3u);
    EXPECT_EQ(server_vault()["acks"][account_.device_id]["version"], 5);
    // The pages were committed without waiting for the disk; the connection's other writes flush in full again.
    auto flush_level = db::db_conn(app())->query_row("PRAGMA synchronous",
                                                     [](const db::Statement& row) { return row.column_int64(0); });
    ASSERT_TRUE(flush_level);
    // SQLite reports this setting as a number, where 2 is FULL and 1 is NORMAL. A level lowered
    // for the pages and not put back would show up here.
    EXPECT_EQ(*flush_level, 2);

    // A deletion elsewhere removes the item here and keeps its row, marked deleted.
    ASSERT_TRUE(remote_delete(ids[0], 1));
    // A change made on the server does not start anything on this client, so the pass has to be
    // requested.
    sync::flush_vault(app());
    settle();
    EXPECT_FALSE(snippet_text(ids[0]));
    // The item is gone from the loaded items, but its row must stay in the table with the deletion
    // mark; exactly one of the five rows carries it.
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM vault_items WHERE vault_id = ?1 AND is_deleted = 1"), 1);
}

TEST_F(SyncPassTest, ConcurrentEditIsRecordedAsConflictAndConvergesAfterResolution) {
    bind();
    settle();
    const Uuid id = add_snippet("shared", "v1");
    settle();
    // Read before the other device writes. The remote edit takes the server to base + 1 while this
    // client still works from base, and that gap is what makes the later push conflict.
    const std::int64_t base = server_version_of(id);

    // The other device edits first; this device's later edit is based on the old version.
    ASSERT_TRUE(remote_upsert(id, base, "shared", "remote edit"));
    edit_snippet(id, "shared", "local edit");
    settle();

    // A conflicting change does not stay queued: its outbox row is gone and one row in
    // sync_conflicts holds the matter until the user chooses.
    EXPECT_EQ(outbox_count(), 0);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM sync_conflicts WHERE vault_id = ?1"), 1);
    ASSERT_EQ(vault::vault_conflicts(app()).conflicts.size(), 1u);
    const auto& conflict = vault::vault_conflicts(app()).conflicts[0];
    EXPECT_EQ(conflict.item_id, id);
    EXPECT_EQ(conflict.remote_version, base + 1);
    EXPECT_EQ(status(), vault::SyncStatus{vault::SyncStatus::Conflicts{1}});
    // The pulled copy does not overwrite the local edit while the conflict is open.
    EXPECT_EQ(snippet_text(id), "local edit");
    // The server is still at the other device's version, so the refused push has added nothing.
    EXPECT_EQ((*server_item(id))["version"], base + 1);

    // Keeping the local side queues it on top of the server's version; the next pass converges both sides.
    ASSERT_TRUE(vault::resolve_vault_conflict_inner(app(), id, vault::ConflictChoice::KeepLocal, true));
    // With base 1, the other device's edit made version 2 and the kept local side, pushed on top
    // of it, makes version 3. Had the choice been queued on the old base, this pass would run into
    // the same conflict again.
    settle();
    EXPECT_EQ(outbox_count(), 0);
    EXPECT_TRUE(vault::vault_conflicts(app()).conflicts.empty());
    EXPECT_EQ(status(), vault::SyncStatus{vault::SyncStatus::Synced{}});
    auto remote = server_item(id);
    ASSERT_TRUE(remote);
    EXPECT_EQ((*remote)["version"], base + 2);
    EXPECT_EQ(server_version_of(id), base + 2);
    EXPECT_EQ(snippet_text(id), "local edit");
}

// A client whose checkpoint lies before the retained history cannot be brought up to date by
// increments. The pull from its checkpoint is refused as compacted, and the same pass then has to
// start over from the beginning and still end as synced.
TEST_F(SyncPassTest, CompactedHistoryForcesFullPull) {
    bind();
    settle();
    const Uuid kept = Uuid::new_v7();
    const Uuid dropped = Uuid::new_v7();
    // The vault is empty, so these two upserts take versions 1 and 2. The later edit of the first
    // item and the deletion of the second take 3 and 4, which is why the checkpoint must end at 4.
    ASSERT_TRUE(remote_upsert(kept, -1, "kept", "a"));
    ASSERT_TRUE(remote_upsert(dropped, -1, "dropped", "b"));
    sync::flush_vault(app());
    settle();
    ASSERT_EQ(checkpoint(), 2);

    // Elsewhere: one more change, a deletion, then compaction past this device's checkpoint.
    ASSERT_TRUE(remote_upsert(kept, 1, "kept", "a2"));
    ASSERT_TRUE(remote_delete(dropped, 2));
    ASSERT_TRUE(server_->test_hook("POST", "test/vaults/" + account_.vault_id + "/compact"));
    ASSERT_TRUE(server_->test_hook("POST", "test/vaults/" + account_.vault_id + "/compact"));
    // A start version this server never numbered is also answered as compacted.
    ASSERT_TRUE(db::db_conn(app())->execute("UPDATE sync_checkpoints SET last_pulled_version = 1 WHERE vault_id = ?1",
                                            vault_id_));
    // Cleared last, so that the list of pulls collected below holds only those of the recovering
    // pass.
    clear_requests();

    sync::flush_vault(app());
    settle();

    EXPECT_EQ(snippet_text(kept), "a2");
    EXPECT_EQ(checkpoint(), 4);
    EXPECT_EQ(status(), vault::SyncStatus{vault::SyncStatus::Synced{}});
    std::vector<std::string> pulls;
    for (const auto& r : requests()) {
        if (r["target"].get<std::string>().starts_with("/vaults/pull/")) pulls.push_back(r["target"]);
    }
    ASSERT_EQ(pulls.size(), 2u);
    // The last path segment is the version to pull from: first the stored checkpoint 1, which is
    // refused, then -1 for a pull of the whole vault.
    EXPECT_TRUE(pulls[0].ends_with("/1"));
    EXPECT_TRUE(pulls[1].ends_with("/-1"));
}

TEST_F(SyncPassTest, ExpiredSessionOnPullLocksWithPersistentToast) {
    bind();
    settle();
    // A fault set this way answers one matching request and is then used up.
    fault({{"path", "vaults/pull/"}, {"status", 401}});
    sync::flush_vault(app());
    settle();

    // A forced lock has to remove all three: the signed-in account, the open vault with its key,
    // and the process-wide token. If the token stayed, a later flush could still start a pass.
    EXPECT_FALSE(app().has_global<session::AuthState>());
    EXPECT_FALSE(app().has_global<vault::Vault>());
    EXPECT_EQ(session::DEVICE_TOKEN().load(), nullptr);
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_EQ(toasts_[0].id, "vault-session-expired");
    EXPECT_EQ(toasts_[0].title, "Session expired");
    EXPECT_EQ(toasts_[0].description, "Sign in again to continue syncing this vault.");
    EXPECT_EQ(toasts_[0].kind, toasts::ToastKind::Error);
    EXPECT_TRUE(toasts_[0].persistent);
    auto state = db::db_conn(app())->query_row(
        "SELECT remembered_access_state FROM accounts WHERE id = ?1",
        [](const db::Statement& row) { return row.column_text(0); }, account_id_);
    ASSERT_TRUE(state);
    // The stored state is what remains after the lock. It must no longer say that the account can
    // be unlocked locally, because the server has ended the session.
    EXPECT_EQ(*state, "full_login_required");
}

TEST_F(SyncPassTest, RevokedDeviceLocksAndRepeatedCauseReplacesToast) {
    bind();
    settle();
    ASSERT_TRUE(server_->test_hook("POST", "test/devices/" + account_.device_id + "/revoke"));
    // The revocation alone is not noticed here; the client learns of it from the answer to its
    // next request, which this change brings about.
    add_snippet("after revoke", "x");
    settle();

    EXPECT_FALSE(app().has_global<session::AuthState>());
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_EQ(toasts_[0].id, "vault-access-revoked");
    EXPECT_EQ(toasts_[0].title, "Vault access revoked");
    EXPECT_EQ(toasts_[0].description, "Access to this vault has been revoked.");
    // The access state is not touched by a withdrawal.
    auto state = db::db_conn(app())->query_row(
        "SELECT remembered_access_state FROM accounts WHERE id = ?1",
        [](const db::Statement& row) { return row.column_text(0); }, account_id_);
    EXPECT_EQ(*state, "unlockable");

    // A new session with the same revoked device is refused and locked again. The second toast
    // carries the same id as the first, so it takes its place and the count stays at one.
    bind();
    settle();
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_FALSE(app().has_global<session::AuthState>());
}

TEST_F(SyncPassTest, UnreachableServerKeepsOutboxAndNextPassCompletes) {
    bind();
    settle();
    ASSERT_TRUE(server_->stop());
    const Uuid id = add_snippet("offline", "queued");
    settle();
    EXPECT_EQ(status(), vault::SyncStatus{vault::SyncStatus::Unreachable{}});
    // A failed connection must leave the row in the outbox, since that row is what the next pass
    // sends.
    EXPECT_EQ(outbox_count(), 1);

    ASSERT_TRUE(server_->restart());
    // Asked for directly, so the test does not have to wait for the retry timer.
    sync::flush_vault(app());
    settle();
    EXPECT_EQ(outbox_count(), 0);
    EXPECT_TRUE(server_item(id));
    EXPECT_EQ(status(), vault::SyncStatus{vault::SyncStatus::Synced{}});
}

TEST_F(SyncPassTest, QueuedChangesAreRetriedOnAGrowingBackOffUntilTheServerIsBack) {
    bind();
    settle();
    std::size_t pushes = 0;
    // Pushes are counted as the client sends them. A stopped server cannot log a request, so the
    // server's own request list would miss every attempt made in this phase.
    hook_requests([&](const std::string& uri) { pushes += uri.ends_with("/vaults/push") ? 1 : 0; });
    ASSERT_TRUE(server_->stop());
    const Uuid first = add_snippet("offline", "queued");
    settle();
    ASSERT_EQ(pushes, 1u);
    ASSERT_EQ(outbox_count(), 1);

    // 2 s, then 4 s, then 8 s after each failure, with no edit to start them.
    struct Step {
        std::chrono::seconds advance;
        std::size_t pushes;
    };
    // Each pair of steps first stops one second short of the timer and then reaches it. Running
    // time and pushes are 1 s: 1, 2 s: 2, 5 s: 2, 6 s: 3, 13 s: 3 and 14 s: 4, so the retries come
    // at 2, 2 + 4 and 2 + 4 + 8 seconds.
    std::chrono::seconds elapsed{0};
    for (const Step& step : std::vector<Step>{{std::chrono::seconds(1), 1u},
                                              {std::chrono::seconds(1), 2u},
                                              {std::chrono::seconds(3), 2u},
                                              {std::chrono::seconds(1), 3u},
                                              {std::chrono::seconds(7), 3u},
                                              {std::chrono::seconds(1), 4u}}) {
        test_app_->advance_clock(step.advance);
        elapsed += step.advance;
        EXPECT_EQ(pushes, step.pushes) << "after " << elapsed.count() << " s";
    }
    EXPECT_EQ(status(), vault::SyncStatus{vault::SyncStatus::Unreachable{}});
    // An edit made while a retry is pending joins the queue, and both rows have to leave with the
    // retry that succeeds.
    const Uuid second = add_snippet("offline too", "queued as well");
    settle();
    EXPECT_EQ(outbox_count(), 2);

    // The server comes back: the next retry (16 s after the last failure) sends everything once, and none follows.
    ASSERT_TRUE(server_->restart());
    // The first delay is 2 s, so this advances 32 s in one go, enough for the pending retry to
    // fire.
    test_app_->advance_clock(sync::kFirstRetryDelay * 16);
    EXPECT_EQ(outbox_count(), 0);
    EXPECT_TRUE(server_item(first));
    EXPECT_TRUE(server_item(second));
    EXPECT_EQ(status(), vault::SyncStatus{vault::SyncStatus::Synced{}});
    // The global exists only while a retry is armed, and a pass that gets through removes it.
    EXPECT_FALSE(app().has_global<sync::SyncRetry>());
    const std::size_t sent = pushes;
    // No delay exceeds the cap, so a retry that was wrongly left armed would fire within this span
    // and raise the count.
    test_app_->advance_clock(sync::kMaxRetryDelay * 2);
    EXPECT_EQ(pushes, sent);

    // The delay starts over after a success, and never grows past its cap.
    ASSERT_TRUE(server_->stop());
    add_snippet("offline again", "queued");
    settle();
    ASSERT_TRUE(app().has_global<sync::SyncRetry>());
    EXPECT_EQ(app().global<sync::SyncRetry>().armed_delay, sync::kFirstRetryDelay);
    // The armed delay is read anew in each round, so each step is just long enough to fire one
    // retry, which fails and arms the next. Doubling 2 s ten times would give 2048 s, so the check
    // below shows that the cap holds.
    for (int i = 0; i < 10; ++i) test_app_->advance_clock(app().global<sync::SyncRetry>().armed_delay);
    EXPECT_EQ(app().global<sync::SyncRetry>().armed_delay, sync::kMaxRetryDelay);
    EXPECT_EQ(outbox_count(), 1);
}

TEST_F(SyncPassTest, ServerRestartDuringPushLosesNothing) {
    bind();
    settle();
    // Limits the restart to the first push; without it the push of the next pass would restart the
    // server again.
    bool restarted = false;
    hook_requests([&](const std::string& uri) {
        if (uri.ends_with("/vaults/push") && !restarted) {
            restarted = true;
            // Inside the lambda a failed ASSERT_TRUE returns only from the lambda, not from the
            // test. The flag is checked again after settle to show that the hook really ran.
            ASSERT_TRUE(server_->restart());
        }
    });
    const Uuid id = add_snippet("during restart", "kept");
    settle();
    ASSERT_TRUE(restarted);
    // Whether the push landed before the server went down or not, the next pass brings both sides together.
    sync::flush_vault(app());
    settle();
    EXPECT_EQ(outbox_count(), 0);
    auto remote = server_item(id);
    ASSERT_TRUE(remote);
    EXPECT_EQ(server_version_of(id), (*remote)["version"].get<std::int64_t>());
    // The item's version is also the vault's latest one, so nothing was written after it: the
    // change did not land a second time under a higher number.
    EXPECT_EQ(server_vault()["latest_version"], (*remote)["version"]);
    EXPECT_EQ(snippet_text(id), "kept");
    EXPECT_EQ(status(), vault::SyncStatus{vault::SyncStatus::Synced{}});
}

TEST_F(SyncPassTest, LostPushReplyIsRetriedWithoutDuplicates) {
    bind();
    settle();
    // The server carries out the push and only the reply is lost. The client cannot tell this from
    // a push that never arrived, so it reports the server as unreachable and keeps the row.
    fault({{"path", "vaults/push"}, {"drop", "after"}});
    const Uuid id = add_snippet("lost reply", "once");
    settle();
    EXPECT_EQ(status(), vault::SyncStatus{vault::SyncStatus::Unreachable{}});
    EXPECT_EQ(outbox_count(), 1);
    // Taken from the server after the lost reply, which proves that the push was applied there.
    const auto version = (*server_item(id))["version"].get<std::int64_t>();

    sync::flush_vault(app());
    settle();
    EXPECT_EQ(outbox_count(), 0);
    EXPECT_EQ(server_version_of(id), version);
    // Sending the same row again must not create a new version. The client adopts the one the
    // first attempt made, and the vault's latest version stays where it was.
    EXPECT_EQ(server_vault()["latest_version"], version);
}

// A push the server applied but whose reply was lost, then a restart and an edit of the items before that push goes
// out again: the server's copy of an item is this device's own earlier version, which must never come back as a
// conflict. A second client instance over the same database files plays the restart. An item another device changed
// after the lost push is still a conflict.
TEST_F(SyncPassTest, OwnPushWithLostReplyIsNeverAConflict) {
    bind();
    settle();
    const Uuid own = add_snippet("own", "1");
    const Uuid shared = add_snippet("shared", "1");
    settle();
    ASSERT_EQ(outbox_count(), 0);

    // Both items change in one mutate_vault call, so they are queued together and one dropped
    // reply affects both.
    auto edit_both = [&](const std::string& text) {
        std::vector<vault::VaultMutation> batch{
            vault::VaultMutation::upsert(vault::VaultItemKind::Snippet, own, snippet("own", text)),
            vault::VaultMutation::upsert(vault::VaultItemKind::Snippet, shared, snippet("shared", text))};
        auto done = vault::mutate_vault(app(), batch);
        ASSERT_TRUE(done) << done.error().chain_text();
    };
    fault({{"path", "vaults/push"}, {"drop", "after"}});
    edit_both("2");
    settle();
    EXPECT_EQ(status(), vault::SyncStatus{vault::SyncStatus::Unreachable{}});
    EXPECT_EQ(outbox_count(), 2);
    // The versions made by the push whose reply was lost. The client does not know them yet; it
    // still holds the versions from before.
    const std::int64_t own_lost = (*server_item(own))["version"].get<std::int64_t>();
    const std::int64_t shared_lost = (*server_item(shared))["version"].get<std::int64_t>();
    // This edit is based on the version of the lost push, so the server accepts it. From here on,
    // only the first item's server copy is still this client's own work.
    ASSERT_TRUE(remote_upsert(shared, shared_lost, "shared", "other device"));
    const std::int64_t shared_remote = (*server_item(shared))["version"].get<std::int64_t>();

    // The restart: a new client over the same files. Its first pass does not get through either, so the edit below
    // replaces the rows before they are sent again.
    restart_client();
    // Dropped before the server acts on it, so the server's versions stay as they were and both
    // rows are still waiting when the next edit replaces their contents.
    fault({{"path", "vaults/push"}, {"drop", "before"}});
    bind();
    settle();
    EXPECT_EQ(status(), vault::SyncStatus{vault::SyncStatus::Unreachable{}});
    ASSERT_EQ(snippet_text(own), "2");
    edit_both("3");
    settle();

    // Both rows have left the outbox in different ways: one was pushed on top of the lost version,
    // the other was moved into the recorded conflict.
    EXPECT_EQ(outbox_count(), 0);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM sync_conflicts WHERE vault_id = ?1"), 1);
    ASSERT_EQ(vault::vault_conflicts(app()).conflicts.size(), 1u);
    EXPECT_EQ(vault::vault_conflicts(app()).conflicts[0].item_id, shared);
    EXPECT_EQ(vault::vault_conflicts(app()).conflicts[0].remote_version, shared_remote);

    // The own item went on from the version the lost push made, and the server holds the latest edit.
    auto remote = server_item(own);
    ASSERT_TRUE(remote);
    EXPECT_GT((*remote)["version"].get<std::int64_t>(), own_lost);
    EXPECT_EQ(server_version_of(own), (*remote)["version"].get<std::int64_t>());
    // The version alone would not show which edit the server holds, so its copy is decrypted with
    // the vault key and the text is compared.
    auto opened = vault::decrypt_raw_vault_item(fixture_vault_key().span(), vault_id_, own,
                                                (*remote)["blob"].get<std::vector<std::uint8_t>>());
    ASSERT_TRUE(opened) << opened.error().chain_text();
    EXPECT_EQ(opened->content["text"], "3");
    EXPECT_EQ(snippet_text(own), "3");
}

TEST_F(SyncPassTest, ServerErrorsBecomeSyncStatusText) {
    struct Case {
        Json fault;
        std::string status_text;
    };
    // Faults are placed on each of the three requests of a pass. For server errors the text takes
    // the reply's message, and the code only if there is no message at all: code E2 alone gives
    // "Server error (502). E2", while E1 with an empty message gives "Server error (500). " with
    // nothing after it.
    const std::vector<Case> cases = {
        {{{"path", "vaults/push"}, {"status", 413}}, "Request too large."},
        {{{"path", "vaults/push"}, {"status", 503}, {"body", {{"message", "maintenance"}}}},
         "Server error (503). maintenance"},
        {{{"path", "vaults/push"}, {"status", 409}, {"body", "not json"}},
         "Conflict. The remote has changed since your last pull."},
        {{{"path", "vaults/pull/"}, {"status", 409}, {"body", {{"code", "other"}}}},
         "Sync conflict. Review the blocked vault changes."},
        // The 409 replies are read by the strict rules like every other reply: a repeated member is an error.
        {{{"path", "vaults/push"},
          {"status", 409},
          {"raw_body", R"({"code":"vault_sync_conflict","item_id":"0191a3b4-0000-7000-8000-000000000001",)"
                       R"("item_id":"0191a3b4-0000-7000-8000-000000000002","item":null})"}},
         "duplicate field `item_id`"},
        {{{"path", "vaults/pull/"},
          {"status", 409},
          {"raw_body",
           R"({"code":"vault_history_compacted","min_retained_version":1,"min_retained_version":2,"latest_version":3})"}},
         "duplicate field `min_retained_version`"},
        {{{"path", "vaults/pull/"},
          {"status", 409},
          {"raw_body",
           R"({"code":"other","code":"vault_history_compacted","min_retained_version":1,"latest_version":3})"}},
         "duplicate field `code`"},
        {{{"path", "vaults/ack"}, {"status", 500}, {"body", {{"code", "E1"}, {"message", ""}}}},
         "Server error (500). "},
        {{{"path", "vaults/ack"}, {"status", 502}, {"body", {{"code", "E2"}}}}, "Server error (502). E2"},
    };
    bind();
    settle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault.dump());
        fault(c.fault);
        // Gives each round something to push; with an empty outbox the push faults would have no
        // request to act on.
        add_snippet("s", c.status_text);
        settle();
        EXPECT_EQ(status(), vault::SyncStatus{vault::SyncStatus::Error{c.status_text}});
        ASSERT_TRUE(server_->test_hook("DELETE", "test/faults"));
        // A clean pass after each case shows that the error was not lasting, and empties the
        // outbox so that the next case starts from the same state.
        sync::flush_vault(app());
        settle();
        EXPECT_EQ(outbox_count(), 0);
    }
}

TEST_F(SyncPassTest, MalformedOutboxRowFailsPushBeforeSending) {
    bind();
    settle();
    // An Upsert row needs a payload, and this one has none. The row cannot be turned into a
    // request, so the error arises before anything is sent.
    ASSERT_TRUE(db::db_conn(app())->execute(
        "INSERT INTO sync_outbox (item_id, vault_id, op_id, kind, base_version, payload, created_at) "
        "VALUES (?1, ?2, ?3, 'Upsert', -1, NULL, '2025-01-01 00:00:00+00:00')",
        Uuid::new_v7(), vault_id_, Uuid::new_v7()));
    clear_requests();
    sync::flush_vault(app());
    settle();
    EXPECT_EQ(status(), vault::SyncStatus{vault::SyncStatus::Error{"Matching variant not found"}});
    EXPECT_EQ(requests_to("/vaults/push"), 0u);
    // The push step comes before the pull, and its failure ends the pass, so no pull may be seen
    // either.
    EXPECT_EQ(requests_to("/vaults/pull"), 0u);
}

TEST_F(SyncPassTest, LockDuringPullRequestAppliesNothing) {
    bind();
    settle();
    const Uuid id = Uuid::new_v7();
    ASSERT_TRUE(remote_upsert(id, -1, "remote", "not for a locked session"));

    // The lock lands right after the pull request went out, while its reply is outstanding.
    hook_requests([this](const std::string& uri) {
        // Deferred rather than called directly, so that the lock runs once the hook has returned
        // and the request is on its way, not in the middle of sending it.
        if (uri.find("/vaults/pull/") != std::string::npos) app().defer([](ui::App& a) { session::lock_all(a); });
    });
    clear_requests();

    sync::flush_vault(app());
    settle();

    EXPECT_EQ(requests_to("/vaults/pull/"), 1u);
    EXPECT_EQ(requests_to("/vaults/ack"), 0u);
    // The lock has dropped the loaded items, so the database is asked as well: the pulled item
    // must have left neither a row nor a higher checkpoint. A checkpoint moved without the row
    // would make later pulls skip the item.
    EXPECT_FALSE(app().has_global<vault::VaultItems>());
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM vault_items WHERE vault_id = ?1"), 0);
    EXPECT_EQ(checkpoint(), 0);
    // The abandoned pass must still release the flag. Left set, it would make later calls only
    // note a rerun instead of starting a pass.
    EXPECT_FALSE(sync::FLUSHING.load());
}

TEST_F(SyncPassTest, FlushWithoutLiveTokenStartsNothing) {
    sync::flush_vault(app());
    // Checked before settle, because the call itself must back out; neither flag may stay behind
    // to hold up the pass of a later session.
    EXPECT_FALSE(sync::FLUSHING.load());
    EXPECT_FALSE(sync::RERUN_NEEDED.load());
    settle();
    EXPECT_EQ(requests_to("/vaults/"), 0u);
    // A later call with a session starts a pass.
    bind();
    // Also read before settle, while the pass started by bind is still under way.
    EXPECT_TRUE(sync::FLUSHING.load());
    settle();
    EXPECT_FALSE(sync::FLUSHING.load());
    EXPECT_EQ(requests_to("/vaults/pull/"), 1u);
}

TEST_F(SyncPassTest, RequestsDuringPassCauseOneMoreCycle) {
    bind();
    settle();
    clear_requests();
    int pushes = 0;
    hook_requests([&](const std::string& uri) {
        if (uri.ends_with("/vaults/push") && ++pushes == 1) {
            // Calls made during a pass start nothing of their own; they only set the flag. Ten
            // calls therefore cost one more cycle, and the two pulls expected below would be
            // eleven if each were honoured singly.
            for (int i = 0; i < 10; ++i) sync::flush_vault(app());
            EXPECT_TRUE(sync::RERUN_NEEDED.load());
        }
    });
    add_snippet("first", "1");
    settle();
    // One cycle for the change, one more for all ten requests made while it was pushing.
    EXPECT_EQ(requests_to("/vaults/pull/"), 2u);
    EXPECT_FALSE(sync::FLUSHING.load());
}

// Sets the age of the stored token before bind, since the pass looks at it before it sends any
// vault request. The limit is one day, 86400 s.
class DeviceTokenRefreshTest : public SyncFixture {
protected:
    void set_issued_at(std::chrono::seconds ago) {
        auto connection = db::db_conn(app());
        // The age is added as a negative duration, which puts the issue time in the past.
        ASSERT_TRUE(session::write_device_token_issued_at(*connection, account_id_,
                                                          UtcDateTime::now() + (-std::chrono::nanoseconds(ago))));
    }
};

TEST_F(DeviceTokenRefreshTest, DayOldTokenIsRenewedAndUsedAtOnce) {
    // Exactly at the limit, which already counts as due; the time that passes until the check only
    // makes the token older.
    set_issued_at(std::chrono::seconds(86400));
    bind();
    settle();
    EXPECT_EQ(requests_to("/auth/device/refresh"), 1u);
    auto live = session::DEVICE_TOKEN().load();
    ASSERT_TRUE(live);
    // The renewed token has to reach three places: the live token that signs requests, the secure
    // storage that survives a restart, and the entry of the unlocked session. One left behind
    // would bring the old token back later.
    EXPECT_NE(*live, token_);
    auto stored = shared::kv::read_secure<std::vector<std::uint8_t>>(shared::kv::device_token_entry(account_id_));
    // The outer check is for a read that worked, the inner one for an entry that exists.
    ASSERT_TRUE(stored && *stored);
    EXPECT_TRUE(std::equal(live->begin(), live->end(), (*stored)->begin(), (*stored)->end()));
    EXPECT_EQ(app().global<session::UnlockedSessions>().sessions.at(account_id_).device_token, *live);
    EXPECT_EQ(status(), vault::SyncStatus{vault::SyncStatus::Synced{}});

    // The next pass signs with the new token and makes no further refresh.
    clear_requests();
    add_snippet("after refresh", "x");
    settle();
    EXPECT_EQ(requests_to("/auth/device/refresh"), 0u);
    EXPECT_EQ(outbox_count(), 0);
}

TEST_F(DeviceTokenRefreshTest, YoungerTokenIsKept) {
    // 86339 s is 61 s below the limit, so even a slow run does not let the token reach a day
    // before the pass checks it.
    set_issued_at(std::chrono::seconds(86399 - 60));
    bind();
    settle();
    EXPECT_EQ(requests_to("/auth/device/refresh"), 0u);
    EXPECT_EQ(*session::DEVICE_TOKEN().load(), token_);
}

TEST_F(DeviceTokenRefreshTest, MissingIssueTimeIsShownAndSendsNothing) {
    // Without an issue time the token's age is unknown. The pass must then stop with an error,
    // neither treating the token as fresh nor sending vault requests with it.
    ASSERT_TRUE(shared::kv::delete_with_conn_scoped(*db::db_conn(app()), "device_token_issued_at", account_id_));
    clear_requests();
    bind();
    settle();
    EXPECT_TRUE(std::holds_alternative<vault::SyncStatus::Error>(status().state));
    EXPECT_EQ(requests_to("/vaults/"), 0u);
}

TEST_F(DeviceTokenRefreshTest, FailedRefreshReplyStatuses) {
    struct Case {
        Json body;
        int status;
        std::optional<std::string> text;  // none: the account is locked
    };
    const std::vector<Case> cases = {
        {{{"message", "maintenance"}}, 503, "Device session refresh failed (503). maintenance"},
        {Json::object(), 502, "Device session refresh failed (502). "},
        {{{"device_token", std::vector<int>(31, 1)}, {"expires_at", "2030-01-01T00:00:00Z"}}, 200, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.dump());
        // 90000 s is 25 hours, so a refresh is due in each round. The time is written again per
        // case so that no round depends on what the one before it left behind.
        set_issued_at(std::chrono::seconds(90000));
        fault({{"path", "auth/device/refresh"}, {"status", c.status}, {"body", c.body}});
        bind();
        settle();
        ASSERT_TRUE(std::holds_alternative<vault::SyncStatus::Error>(status().state));
        const std::string message = std::get<vault::SyncStatus::Error>(status().state).message;
        if (c.text) {
            EXPECT_EQ(message, *c.text);
        } else {
            // Here the status is 200, but the token has only 31 elements, so the reply is refused
            // while it is parsed. Only the start of the message is compared, as the rest is left
            // to the parser.
            EXPECT_TRUE(message.starts_with("parse JSON response: field `device_token`: invalid length 31")) << message;
        }
        // Whatever went wrong, the old token must stay live; a partly read reply may not replace
        // it.
        EXPECT_EQ(*session::DEVICE_TOKEN().load(), token_);
    }
}

}  // namespace
}  // namespace quorvane::sync_testing

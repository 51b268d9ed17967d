// The authentication shell's first route and removing a remembered account, over a real database and the file key
// chain: what is read, what is deleted or marked, and what stays.

#include <gtest/gtest.h>

#include "local_app_fixture.hpp"
#include "quorvane/screens/auth/route.hpp"
#include "quorvane/screens/auth/signin.hpp"
#include "quorvane/services/session/device_signer.hpp"
#include "quorvane/services/session/device_token.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_testing/files.hpp"
#include "screens_support.hpp"

namespace quorvane::screens::auth {
namespace {

namespace kv = quorvane::shared::kv;
namespace db = quorvane::shared::db;
namespace session = quorvane::services::session;
using auth_screens_testing::FaultyStore;
using quorvane_core::UtcDateTime;

// Base for the route and removal tests. The helpers read state back through the same database and
// key chain calls the application uses. When such a read fails they record the failure with EXPECT
// and return a fallback, so the test keeps running instead of dereferencing an error.
class StartRouteTest : public local_testing::LocalAppFixture {
protected:
    void SetUp() override {
        LocalAppFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the store would be installed on a fixture that is half set up.
        if (HasFatalFailure()) return;
        store_ = auth_screens_testing::install_faulty_store(temp_->path() / "secure-store.json");
    }

    // An account this device can unlock offline: its row, device token and its issue time, the device signing key,
    // and the active-account entry naming it.
    Uuid unlockable_account(const std::string& name) {
        const Uuid id = insert_account(name);
        session::DeviceToken token{};
        quorvane_core::fill_secure_random(token);
        EXPECT_TRUE(kv::write_secure(kv::device_token_entry(id), token));
        // The assertions here look at whether this entry exists, not at what it holds, so 64
        // filler characters do.
        EXPECT_TRUE(kv::write_secure(kv::account_enc_key_entry(id), std::string(64, 'a')));
        // The signing key belongs to the device, not to an account: its entry name takes no id, so
        // a second unlockable account reuses the first one's key. value_or folds a failed load
        // into "no key".
        if (!session::load_device_signer().value_or(std::nullopt)) {
            EXPECT_TRUE(session::create_device_signer());
        }
        auto connection = db::db_conn(app());
        EXPECT_TRUE(session::write_device_token_issued_at(*connection, id, UtcDateTime::now()));
        // There is a single active-account entry, so the last account made this way is the active
        // one: after bob and then ada, it names ada.
        EXPECT_TRUE(kv::write_with_conn(*connection, kv::kActiveAccountKey, id));
        return id;
    }

    std::optional<Uuid> active_entry() {
        auto connection = db::db_conn(app());
        auto active = kv::read_with_conn<Uuid>(*connection, kv::kActiveAccountKey);
        EXPECT_TRUE(active);
        // The read yields a result around an optional. No entry and a failed read both come back
        // as nullopt, but the failed read has already failed the EXPECT above.
        return active ? *active : std::nullopt;
    }
    // The access state as text; the empty string after a failed load equals none of the expected
    // states.
    std::string access_state(const Uuid& id) {
        auto account = session::load_account(app(), id);
        EXPECT_TRUE(account);
        return account ? std::string(session::to_string(account->remembered_access_state)) : "";
    }
    // Reads the raw text, so an entry counts as present whatever its content. The read goes
    // through the installed store, so a `fails` predicate that matches it makes this helper fail
    // too.
    bool has_secure(const std::string& entry) {
        auto text = kv::detail::read_secure_text(entry);
        EXPECT_TRUE(text);
        return text && *text;
    }
    // Runs a COUNT query whose single parameter, ?1, is the id. A failed query gives -1, which no
    // count can equal.
    std::int64_t count(std::string_view sql, const Uuid& id) {
        auto n = db::db_conn(app())->query_row(
            sql, [](const db::Statement& row) { return row.column_int64(0); }, id);
        EXPECT_TRUE(n) << n.error().chain_text();
        return n ? *n : -1;
    }

    // Kept by the test so that it can set `fails` while the application uses the store. The
    // predicate gets the operation and the entry name, and returning true makes that operation
    // fail.
    std::shared_ptr<FaultyStore> store_;
};

TEST_F(StartRouteTest, NoStoredActiveAccountOpensSignInAndWritesNothing) {
    // A remembered row exists but no entry names it, so the route depends on the entry and not on
    // which accounts are stored.
    const Uuid id = insert_account("ada");
    EXPECT_EQ(decide_start_route(app()), AuthRoute::signin());
    EXPECT_EQ(access_state(id), "unlockable");
    EXPECT_EQ(active_entry(), std::nullopt);
}

TEST_F(StartRouteTest, UnlockableAccountOpensItsUnlockScreen) {
    const Uuid id = unlockable_account("ada");
    const AuthRoute route = decide_start_route(app());
    EXPECT_EQ(route, AuthRoute::unlock(id));
    // The tag is compared as a literal number, so renumbering the routes fails here.
    EXPECT_EQ(route.tag(), 2);
    EXPECT_EQ(route.unlock_account(), id);
    // Equality covers the account as well as the kind of route: unlock routes for two ids differ.
    EXPECT_NE(route, AuthRoute::unlock(Uuid::new_v7()));
    EXPECT_EQ(active_entry(), id);
}

// What each missing or failing piece leads to: always the sign-in screen, with the active-account entry forgotten and
// the account marked exactly in the cases that call for it.
TEST_F(StartRouteTest, MissingOrFailingPiecesOpenSignIn) {
    // The outcomes fall into three groups. A missing token forgets the entry without marking the
    // account; a missing signing key or an unusable issue time does both; a key chain that cannot
    // be read, or a mark that cannot be written, leaves entry and account as they were.
    const struct {
        const char* name;
        std::function<void(ui::App&, FaultyStore&, const Uuid&)> break_it;
        bool entry_kept;
        const char* state;
    } cases[] = {
        {"device token missing",
         [](ui::App&, FaultyStore&, const Uuid& id) { ASSERT_TRUE(kv::delete_secure(kv::device_token_entry(id))); },
         false, "unlockable"},
        {"signing key missing",
         [](ui::App&, FaultyStore&, const Uuid&) { ASSERT_TRUE(kv::delete_secure(session::kDeviceSigningKeyEntry)); },
         false, "full_login_required"},
        {"token issue time missing",
         [](ui::App& app, FaultyStore&, const Uuid& id) {
             ASSERT_TRUE(kv::delete_with_conn_scoped(*db::db_conn(app), kv::kDeviceTokenIssuedAtKey, id));
         },
         false, "full_login_required"},
        {"token issue time unreadable",
         [](ui::App& app, FaultyStore&, const Uuid& id) {
             // Text that is not a time, stored where a UtcDateTime is expected; the outcome must
             // match that of a missing issue time.
             ASSERT_TRUE(kv::write_with_conn_scoped(*db::db_conn(app), kv::kDeviceTokenIssuedAtKey, id,
                                                    std::string("yesterday")));
         },
         false, "full_login_required"},
        {"key chain locked when the token is read",
         [](ui::App&, FaultyStore& store, const Uuid&) {
             // A failed read says nothing about whether the token exists, unlike the deleted token
             // in the first case, so nothing may be forgotten or marked.
             store.fails = [](std::string_view op, std::string_view entry) {
                 return op == "get" && entry.starts_with("device_token:");
             };
         },
         true, "unlockable"},
        {"key chain locked when the signing key is read",
         [](ui::App&, FaultyStore& store, const Uuid&) {
             // The token still reads normally here, so the failure comes from the signing key
             // alone.
             store.fails = [](std::string_view op, std::string_view entry) {
                 return op == "get" && entry == session::kDeviceSigningKeyEntry;
             };
         },
         true, "unlockable"},
        {"marking fails",
         [](ui::App& app, FaultyStore&, const Uuid&) {
             // The missing key calls for a mark, and the trigger aborts the UPDATE that would
             // write it. The entry must then survive too: it may not be forgotten while the
             // account still reads as unlockable.
             ASSERT_TRUE(kv::delete_secure(session::kDeviceSigningKeyEntry));
             ASSERT_TRUE(db::db_conn(app)->execute_batch(
                 "CREATE TRIGGER no_marks BEFORE UPDATE ON accounts BEGIN SELECT RAISE(ABORT, 'read-only'); END"));
         },
         true, "unlockable"},
    };
    // The cases share one database and one store, so each uses its own account and its damage is
    // undone before the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // `c` is a reference into the array, so the pointer difference is its index and the names
        // run from acct0 to acct6.
        const Uuid id = unlockable_account(std::string("acct") + std::to_string(&c - cases));
        c.break_it(app(), *store_, id);
        EXPECT_EQ(decide_start_route(app()), AuthRoute::signin());
        // Cleared before anything is read back. With the signing key predicate still set, the load
        // at the end of the loop would fail, look like a missing key and lead to creating another
        // one.
        store_->fails = nullptr;
        EXPECT_EQ(active_entry() == std::optional<Uuid>(id), c.entry_kept);
        EXPECT_EQ(access_state(id), c.state);
        // Whatever the outcome, choosing a route must not delete the account's encryption key
        // entry.
        EXPECT_TRUE(has_secure(kv::account_enc_key_entry(id)));
        (void)db::db_conn(app())->execute_batch("DROP TRIGGER IF EXISTS no_marks");
        // The next case starts with the signing key in place again.
        if (!session::load_device_signer().value_or(std::nullopt)) {
            ASSERT_TRUE(session::create_device_signer());
        }
    }
}

TEST_F(StartRouteTest, ActiveAccountWithoutRowOpensSignInAndKeepsTheEntry) {
    const Uuid id = unlockable_account("ada");
    ASSERT_TRUE(db::db_conn(app())->execute("DELETE FROM accounts WHERE id = ?1", id));
    // Its token issue time went with the row; put one back so that only the row is missing.
    const Uuid other = unlockable_account("bob");
    // Setting up bob made him the active account, so the entry is pointed back at the id without a
    // row.
    ASSERT_TRUE(kv::write_with_conn(*db::db_conn(app()), kv::kActiveAccountKey, id));
    // The issue time is stored under an account that no longer exists, which the foreign key would
    // refuse. SQLite keeps this setting per connection, and it is turned on again right after the
    // write.
    ASSERT_TRUE(db::db_conn(app())->execute_batch("PRAGMA foreign_keys = OFF"));
    ASSERT_TRUE(session::write_device_token_issued_at(*db::db_conn(app()), id, UtcDateTime::now()));
    ASSERT_TRUE(db::db_conn(app())->execute_batch("PRAGMA foreign_keys = ON"));
    session::DeviceToken token{};
    ASSERT_TRUE(kv::write_secure(kv::device_token_entry(id), token));

    EXPECT_EQ(decide_start_route(app()), AuthRoute::signin());
    // A missing row leaves the entry in place, unlike a missing token or key. Bob, who could be
    // unlocked, is neither opened instead nor marked.
    EXPECT_EQ(active_entry(), id);
    EXPECT_EQ(access_state(other), "unlockable");
}

TEST_F(StartRouteTest, NavigationsReachOnlyTheRouterOfTheLatestShell) {
    using ui_primitives::router::NavigationKind;
    // Both routers stay alive, but the second installation takes over: the navigations below must
    // leave the first on its initial route.
    auto first = install_auth_router(app(), AuthRoute::signin());
    auto second = install_auth_router(app(), AuthRoute::signin());
    EXPECT_EQ(second.read(app()).default_transition(), std::optional<ui::Duration>(std::chrono::milliseconds(200)));
    navigate_auth(app(), AuthRoute::signup(), NavigationKind::Push);
    EXPECT_EQ(second.read(app()).current_route(), AuthRoute::signup());
    EXPECT_EQ(second.read(app()).back_stack(), std::vector<AuthRoute>{AuthRoute::signin()});
    EXPECT_EQ(first.read(app()).current_route(), AuthRoute::signin());

    const Uuid id = Uuid::new_v7();
    // Replace swaps out the sign-up route without stacking it, so the back stack still holds just
    // the sign-in route.
    navigate_auth(app(), AuthRoute::unlock(id), NavigationKind::Replace);
    navigate_auth(app(), AuthRoute::unlock(id), NavigationKind::Push);  // the current route: nothing happens
    EXPECT_EQ(second.read(app()).current_route(), AuthRoute::unlock(id));
    EXPECT_EQ(second.read(app()).back_stack(), std::vector<AuthRoute>{AuthRoute::signin()});
}

TEST_F(StartRouteTest, BackToVaultPrefersTheActiveAccountWhileItIsUnlocked) {
    EXPECT_EQ(back_to_vault_target(app()), std::nullopt);
    const Uuid ada = insert_account("ada");
    const Uuid bob = insert_account("bob");
    make_live(ada, "ada");
    // Made live last, bob is the active account while both are unlocked.
    make_live(bob, "bob");
    EXPECT_EQ(back_to_vault_target(app()), bob);
    // Taking bob's session out directly, without locking him, leaves ada as the one unlocked
    // account to go back to.
    session::ensure_sessions(app()).sessions.erase(bob);
    EXPECT_EQ(back_to_vault_target(app()), ada);
}

// ---- Removing a remembered account.

class RemoveAccountTest : public StartRouteTest {
protected:
    // A vault of the account with one operation waiting to be pushed.
    void add_unsynced_change(const Uuid& account_id) {
        // The outbox row carries no account id and reaches its account through the vault, so the
        // vault is inserted first. Its one-byte name and key are filler.
        const Uuid vault_id = Uuid::new_v7();
        auto connection = db::db_conn(app());
        ASSERT_TRUE(connection->execute("INSERT INTO vaults (id, account_id, name, key) VALUES (?1, ?2, x'00', x'00')",
                                        vault_id, account_id));
        ASSERT_TRUE(
            connection->execute("INSERT INTO sync_outbox (item_id, vault_id, op_id, base_version, kind, created_at) "
                                "VALUES (?1, ?2, ?3, 0, 'upsert', '2025-01-01 00:00:00+00:00')",
                                Uuid::new_v7(), vault_id, Uuid::new_v7()));
    }
    std::int64_t rows(const Uuid& id) { return count("SELECT COUNT(*) FROM accounts WHERE id = ?1", id); }
};

TEST_F(RemoveAccountTest, RemovesRowEntryAndKeyChainEntries) {
    // The order matters: ada is created second and so holds the active-account entry.
    const Uuid bob = unlockable_account("bob");
    const Uuid ada = unlockable_account("ada");  // the active one
    add_unsynced_change(ada);
    EXPECT_TRUE(has_unsynced_changes(app(), ada));
    EXPECT_FALSE(has_unsynced_changes(app(), bob));
    EXPECT_EQ(removal_confirmation_message("ada", true),
              "ada will be removed from your remembered accounts. Its unsynced changes will be lost.");
    EXPECT_EQ(removal_confirmation_message("bob", false), "bob will be removed from your remembered accounts.");

    ASSERT_TRUE(remove_remembered_account(app(), ada));
    EXPECT_EQ(rows(ada), 0);
    // Vaults and scoped entries, the token's issue time among them, have to go along with the
    // account row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM vaults WHERE account_id = ?1", ada), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM scoped_kv_store WHERE account_id = ?1", ada), 0);
    // The key chain lies outside the database, so these entries need a deletion of their own.
    EXPECT_FALSE(has_secure(kv::device_token_entry(ada)));
    EXPECT_FALSE(has_secure(kv::account_enc_key_entry(ada)));
    EXPECT_EQ(active_entry(), std::nullopt);
    // Asking about an account that is gone answers "no unsynced changes".
    EXPECT_FALSE(has_unsynced_changes(app(), ada));

    // Another account's removal leaves the active-account entry naming someone else alone.
    ASSERT_TRUE(kv::write_with_conn(*db::db_conn(app()), kv::kActiveAccountKey, bob));
    // Cyd has a row and nothing in the key chain, so the removal must also succeed with no entries
    // to delete.
    const Uuid cyd = insert_account("cyd");
    ASSERT_TRUE(remove_remembered_account(app(), cyd));
    EXPECT_EQ(active_entry(), bob);
    EXPECT_EQ(rows(bob), 1);
    EXPECT_TRUE(has_secure(kv::device_token_entry(bob)));
}

TEST_F(RemoveAccountTest, DatabaseFailureChangesNothingAndIsLogged) {
    const auto log_file = temp_->path() / "removal.log";
    ASSERT_TRUE(quorvane_core::log::configure({"error", log_file, false}));
    const Uuid ada = unlockable_account("ada");
    // The trigger's text, 'kept', is the database error that must turn up at the end of the logged
    // line.
    ASSERT_TRUE(db::db_conn(app())->execute_batch(
        "CREATE TRIGGER keep_accounts BEFORE DELETE ON accounts BEGIN SELECT RAISE(ABORT, 'kept'); END"));

    EXPECT_FALSE(remove_remembered_account(app(), ada));
    // The active-account entry was deleted in the same transaction as the row, so it is back.
    EXPECT_EQ(active_entry(), ada);
    EXPECT_EQ(rows(ada), 1);
    // The key chain cannot be rolled back with the transaction, so its entries may be deleted only
    // once the database part has succeeded.
    EXPECT_TRUE(has_secure(kv::device_token_entry(ada)));
    EXPECT_TRUE(has_secure(kv::account_enc_key_entry(ada)));
    // Written out first, so that the line is in the file when it is read.
    quorvane_core::log::flush();
    EXPECT_NE(quorvane_testing::read_file(log_file).find("Failed to remove remembered account: kept"),
              std::string::npos);
    (void)quorvane_core::log::configure({});
}

TEST_F(RemoveAccountTest, KeyChainFailureAfterTheCommitStillRemovesTheAccount) {
    const Uuid ada = unlockable_account("ada");
    // Matches every delete whatever the entry, while reads and writes keep working.
    store_->fails = [](std::string_view op, std::string_view) { return op == "delete"; };
    // The committed database change decides the result; a key chain failure after it does not turn
    // success into false.
    EXPECT_TRUE(remove_remembered_account(app(), ada));
    store_->fails = nullptr;
    EXPECT_EQ(rows(ada), 0);
    EXPECT_EQ(active_entry(), std::nullopt);
    // The token stays behind in the key chain although its account row is gone.
    EXPECT_TRUE(has_secure(kv::device_token_entry(ada)));
}

TEST_F(RemoveAccountTest, UnlockedAccountIsLockedAfterItsRemoval) {
    // These accounts do not come from unlockable_account, so the device signing key is created
    // here.
    ASSERT_TRUE(session::create_device_signer());
    const Uuid ada = insert_account("ada");
    const Uuid bob = insert_account("bob");
    make_live(ada, "ada");
    make_live(bob, "bob");
    // Bob was made live last, so this removes the account in use and not just an unlocked one in
    // the background.
    ASSERT_TRUE(remove_remembered_account(app(), bob));
    EXPECT_FALSE(session::is_account_unlocked(app(), bob));
    // The live one handed over to the other unlocked account.
    EXPECT_TRUE(session::is_account_unlocked(app(), ada));
    ASSERT_TRUE(app().has_global<session::AuthState>());
    EXPECT_EQ(session::account(app()).id, ada);
}

TEST_F(RemoveAccountTest, FailedRemovalWithTwoUnlockedAccountsChangesNothing) {
    ASSERT_TRUE(session::create_device_signer());
    const Uuid ada = insert_account("ada");
    const Uuid bob = insert_account("bob");
    make_live(ada, "ada");
    make_live(bob, "bob");
    session::DeviceToken token{};
    quorvane_core::fill_secure_random(token);
    // insert_account and make_live are not relied on for these entries; they are written here so
    // that their survival can be checked.
    ASSERT_TRUE(kv::write_secure(kv::device_token_entry(bob), token));
    ASSERT_TRUE(kv::write_secure(kv::account_enc_key_entry(bob), std::string(64, 'b')));
    ASSERT_TRUE(app().has_global<session::AuthState>());
    // Noted before the attempt, to show afterwards that the failed removal did not switch
    // accounts.
    const Uuid active = session::account(app()).id;
    ASSERT_TRUE(db::db_conn(app())->execute_batch(
        "CREATE TRIGGER keep_accounts BEFORE DELETE ON accounts BEGIN SELECT RAISE(ABORT, 'kept'); END"));

    EXPECT_FALSE(remove_remembered_account(app(), bob));
    EXPECT_EQ(rows(ada), 1);
    EXPECT_EQ(rows(bob), 1);
    EXPECT_TRUE(has_secure(kv::device_token_entry(bob)));
    EXPECT_TRUE(has_secure(kv::account_enc_key_entry(bob)));
    EXPECT_TRUE(session::is_account_unlocked(app(), ada));
    // Locking belongs to a removal that succeeded: after a failed one bob's session must still be
    // open.
    EXPECT_TRUE(session::is_account_unlocked(app(), bob));
    EXPECT_EQ(session::account(app()).id, active);
}

TEST_F(RemoveAccountTest, ScreenListLosesTheRemovedAccount) {
    // No server is involved in this test, so the global client handle is set with a null client
    // before the screen is created.
    app().set_global(shared::http_client::HttpClientHandle{nullptr});
    const Uuid ada = insert_account("ada");
    const Uuid bob = insert_account("bob");
    auto screen = SigninScreen::create(app());
    ASSERT_EQ(screen.read(app()).remembered_accounts.size(), 2u);
    ASSERT_TRUE(remove_remembered_account(app(), ada));
    // The screen holds its own list of accounts, so after the removal from the database it is told
    // to drop the row.
    screen.update(app(), [&](SigninScreen& s, ui::Context<SigninScreen>& cx) { s.forget_account(ada, cx); });
    ASSERT_EQ(screen.read(app()).remembered_accounts.size(), 1u);
    EXPECT_EQ(screen.read(app()).remembered_accounts[0].id, bob);

    // A locked row opens its unlock route; nothing is switched.
    EXPECT_EQ(open_remembered_account(app(), screen.read(app()).remembered_accounts[0]), AuthRoute::unlock(bob));
    EXPECT_FALSE(app().has_global<session::AuthState>());
}

TEST_F(RemoveAccountTest, UnlockedRowSwitchesToItsAccount) {
    ASSERT_TRUE(session::create_device_signer());
    const Uuid ada = insert_account("ada");
    const Uuid bob = insert_account("bob");
    make_live(ada, "ada");
    make_live(bob, "bob");
    // Ada is unlocked but not active, since bob was made live after her.
    auto account = session::load_account(app(), ada);
    ASSERT_TRUE(account);
    // No route comes back because there is nothing to unlock: the call itself makes ada the active
    // account.
    EXPECT_EQ(open_remembered_account(app(), *account), std::nullopt);
    EXPECT_EQ(session::account(app()).id, ada);
}

}  // namespace
}  // namespace quorvane::screens::auth

// Accounts made live, unlocked again offline, switched and locked, against the real account server: sign-up and
// sign-in go over OPAQUE to it, and every request of a live session is device-signed and verified there.

#include <algorithm>

#include "auth_fixture.hpp"
#include "hooked_client.hpp"
#include "quorvane/services/device_privacy/biometrics.hpp"
#include "quorvane/services/device_privacy/settings.hpp"
#include "quorvane/services/device_privacy/state.hpp"
#include "quorvane/services/session/offline_unlock.hpp"
#include "quorvane/services/session/session_view.hpp"
#include "quorvane/services/vault/sync/pass.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/lib/encoding.hpp"

namespace quorvane::auth_testing {
namespace {

namespace db = quorvane::shared::db;
namespace kv = quorvane::shared::kv;
namespace vault = quorvane::services::vault;
namespace privacy = quorvane::services::device_privacy;
using quorvane_core::SecureBytes;
using quorvane_core::Uuid;
using session::SessionRoute;

// A signed-up account as the tests need to recognise it.
struct Signed {
    Uuid id;
    Uuid vault_id;
    session::DeviceToken token{};
    // Kept so that a test can encrypt items as another device of the account would.
    SecureBytes vault_key;
};

// Runs real sign-ups and sign-ins and records what the session does to the view. The HTTP client
// is wrapped so that a test can step in while a request is under way, and the view hooks append
// each route to routes_, where the tests mostly look at the last one.
class LiveSessionTest : public AuthFlowFixture {
protected:
    void SetUp() override {
        AuthFlowFixture::SetUp();
        if (HasFatalFailure()) return;
        // Installed before the first sign-in, so that the request signer the session wraps around the transport
        // sees every request through it.
        hooked_ = std::make_shared<sync_testing::HookedClient>();
        // The current client is taken before the global is replaced; read afterwards, the global
        // would be the wrapper itself and it would forward to itself.
        hooked_->inner = app().global<http_client::HttpClientHandle>().client;
        app().set_global(http_client::HttpClientHandle{hooked_});
        // Just the route hook is given; the other three are left null.
        app().set_global(session::SessionViewHooks{
            [this](ui::App&, SessionRoute route, session::RouteTransition) { routes_.push_back(route); }, nullptr,
            nullptr, nullptr});
    }
    void TearDown() override {
        // The authenticator is installed for the whole process, so a fake one left behind would
        // offer biometrics to the next test.
        privacy::install_biometric_authenticator(nullptr);
        AuthFlowFixture::TearDown();
    }

    // Signs up and stores the login: the account is live afterwards.
    Signed sign_up_live(const std::string& name, const std::string& password) {
        auto signed_up = sign_up(name, name + "@example.test", password);
        // EXPECT and an early return, because ASSERT works only in functions that return void.
        // After a failure the caller gets an empty Signed, which live() does not accept.
        EXPECT_TRUE(signed_up) << signed_up.error().chain_text();
        if (!signed_up) return {};
        // Everything is copied out before store_login() takes signed_up by move; afterwards it
        // could not be read.
        Signed out{signed_up->response.user_id, signed_up->response.vault.id, signed_up->response.device_token,
                   vault_key_of(*signed_up)};
        store_login(std::move(*signed_up));
        return out;
    }

    // Lets the queued work run out. Checks on the server's data or on the result of a sync come
    // after it, while the switch of the session itself can be checked without it.
    void settle() { test_app_->run_until_parked(); }

    // The account, the vault and the device token have to belong to the same account, so a switch
    // that moved only some of them is caught. The has_global tests stand before the reads that
    // need those globals.
    bool live(const Signed& account) {
        // Loaded once, so that the null check and the comparison look at the same token.
        const auto token = session::DEVICE_TOKEN().load();
        return app().has_global<session::AuthState>() && session::account(app()).id == account.id &&
               app().has_global<vault::Vault>() && vault::vault(app()).id == account.vault_id && token &&
               *token == account.token;
    }
    // Stronger than the opposite of live(): the items, the signer and the sessions held in the
    // background have to be gone too. The registry may be absent altogether or present and empty.
    bool everything_locked() {
        const auto* registry = app().try_global<session::UnlockedSessions>();
        return !app().has_global<session::AuthState>() && !app().has_global<vault::Vault>() &&
               !app().has_global<vault::VaultItems>() && session::DEVICE_TOKEN().load() == nullptr &&
               session::DEVICE_SIGNER().load() == nullptr && (registry == nullptr || registry->sessions.empty());
    }
    // Gives the state as stored in the row, which the listing may report differently. A failed
    // load is recorded and yields an empty text, so the caller's comparison fails as well.
    std::string access_state(const Uuid& id) {
        auto account = session::load_account(app(), id);
        EXPECT_TRUE(account) << account.error().chain_text();
        return account ? std::string(session::to_string(account->remembered_access_state)) : "";
    }

    // An item of the account's vault pushed by another of its devices.
    void remote_snippet(const Signed& account, const Uuid& item_id, const std::string& text) {
        vault::JsonValue content = vault::JsonValue::object();
        content["name"] = "remote";
        content["text"] = text;
        auto payload = vault::write_encrypted_vault_item_payload(vault::VaultItemKind::Snippet, content);
        ASSERT_TRUE(payload);
        // The vault id and the item id go into the encryption along with the key, and the push
        // below uses the same two.
        auto blob =
            quorvane_core::crypto::encrypt_vault_item_bytes(account.vault_key.span(), account.vault_id.to_string(),
                                                            item_id.to_string(), quorvane_core::as_bytes(*payload));
        ASSERT_TRUE(blob);
        Json op = {{"Upsert",
                    {{"id", Uuid::new_v7().to_string()},
                     {"item_id", item_id.to_string()},
                     {"base_version", -1},
                     {"payload", {{"blob", *blob}}}}}};
        // Sent through the server's test hook and not by the app, so this client learns of the
        // item at its next pull.
        hook("POST", "test/vaults/" + account.vault_id.to_string() + "/push", Json{{"ops", Json::array({op})}});
    }

    std::shared_ptr<sync_testing::HookedClient> hooked_;
    std::vector<SessionRoute> routes_;
};

TEST_F(LiveSessionTest, LockedAccountUnlocksOfflineWithItsPasswordOnly) {
    const Signed ada = sign_up_live("ada", "analytical engine");
    ASSERT_TRUE(live(ada));
    // A new account's vault has no items yet: the syncing screen waits for the first sync.
    EXPECT_EQ(routes_.back(), SessionRoute::Syncing);

    // Locking drops what is in memory; the stored material stays, which is what makes the unlock
    // below possible.
    session::lock_all(app());
    settle();
    EXPECT_TRUE(everything_locked());
    EXPECT_EQ(routes_.back(), SessionRoute::AuthenticationShell);
    // The unlock screen is offered for the last live account.
    EXPECT_EQ(*kv::read_with_conn<Uuid>(*db::db_conn(app()), kv::kActiveAccountKey), ada.id);
    EXPECT_EQ(session::list_remembered_accounts(app()).front().remembered_access_state,
              session::RememberedAccessState::Unlockable);

    // Empties the server's record, so that what is found after the wrong password was caused by
    // that attempt.
    clear_requests();
    auto wrong = run(session::verify_password_and_unlock(app(), ada.id, secret("difference engine")));
    ASSERT_TRUE(wrong) << wrong.error().chain_text();
    // A wrong password is an answer and not a failure: the Result succeeds and says so. Errors are
    // left for an unlock that could not be carried out.
    EXPECT_EQ(*wrong, session::PasswordUnlock::IncorrectPassword);
    EXPECT_TRUE(everything_locked());
    // The password was judged on the device, without a request.
    EXPECT_TRUE(requests().empty());

    auto right = run(session::verify_password_and_unlock(app(), ada.id, secret("analytical engine")));
    ASSERT_TRUE(right) << right.error().chain_text();
    EXPECT_EQ(*right, session::PasswordUnlock::Unlocked);
    EXPECT_TRUE(live(ada));
    EXPECT_EQ(vault::vault(app()).name, "Personal");
    // Checked before settle(), so the main shell is shown before the first sync has had a chance
    // to run.
    EXPECT_EQ(routes_.back(), SessionRoute::MainShell);
    settle();
    // The unlock asked the server nothing; what followed is the session's own sync, signed with the device's key.
    const auto seen = requests();
    // Without this the loop would pass on an empty list and prove nothing.
    ASSERT_FALSE(seen.empty());
    for (const auto& request : seen) {
        // A target under /auth/ would mean that the unlock had gone online after all.
        const std::string target = request["target"];
        EXPECT_FALSE(target.starts_with("/auth/")) << target;
        EXPECT_FALSE(request["device_id"].is_null()) << target;
    }
}

TEST_F(LiveSessionTest, TwoAccountsSwitchAndLockingTheLiveOneLandsOnTheOther) {
    const Signed ada = sign_up_live("ada", "engine");
    // Opens the way to a second sign-in without locking the first account, as the two checks of
    // is_account_unlocked confirm.
    session::begin_add_account(app(), std::nullopt);
    const Signed grace = sign_up_live("grace", "compiler");
    ASSERT_TRUE(live(grace));
    ASSERT_TRUE(session::is_account_unlocked(app(), ada.id));
    ASSERT_TRUE(session::is_account_unlocked(app(), grace.id));

    ASSERT_TRUE(session::switch_account(app(), ada.id));
    settle();
    EXPECT_TRUE(live(ada));
    // The account switched away from keeps its own token in the registry, so it can be made live
    // again without a password.
    EXPECT_EQ(app().global<session::UnlockedSessions>().sessions.at(grace.id).device_token, grace.token);
    // Switching counts as use: grace signed in last, yet ada now leads the list.
    EXPECT_EQ(session::list_remembered_accounts(app()).front().id, ada.id);
    // The switched-to session is a working one: a change reaches its own vault on the server.
    std::vector<vault::VaultMutation> batch{vault::VaultMutation::upsert(
        vault::VaultItemKind::Snippet, std::nullopt, vault::JsonValue{{"name", "n"}, {"text", "ada's"}})};
    // The change is made locally first; settle() then gives the push time to reach the server.
    ASSERT_TRUE(vault::mutate_vault(app(), batch));
    settle();
    EXPECT_EQ(hook("GET", "test/vaults/" + ada.vault_id.to_string())["items"].size(), 1u);
    // The account in the background got nothing, so the change did not follow the session that was
    // live before.
    EXPECT_EQ(hook("GET", "test/vaults/" + grace.vault_id.to_string())["items"].size(), 0u);

    // With grace still unlocked, locking the live account moves to her instead of to the sign-in
    // screen.
    session::lock_account(app(), ada.id);
    settle();
    EXPECT_TRUE(live(grace));
    EXPECT_FALSE(session::is_account_unlocked(app(), ada.id));
    EXPECT_EQ(app().global<session::UnlockedSessions>().sessions.size(), 1u);
    EXPECT_EQ(routes_.back(), SessionRoute::MainShell);

    // Nobody is left to move to, so this one locks everything. The result is checked at once,
    // without settle().
    session::lock_account(app(), grace.id);
    EXPECT_TRUE(everything_locked());
    EXPECT_EQ(routes_.back(), SessionRoute::AuthenticationShell);
}

TEST_F(LiveSessionTest, SyncPassOfALockedAccountAppliesNothingToTheAccountAfterIt) {
    const Signed ada = sign_up_live("ada", "engine");
    session::begin_add_account(app(), std::nullopt);
    const Signed grace = sign_up_live("grace", "compiler");
    // Ada is live with grace unlocked behind her, which is the arrangement where a late reply for
    // ada could land in grace's vault.
    ASSERT_TRUE(session::switch_account(app(), ada.id));
    settle();
    const Uuid item = Uuid::new_v7();
    // Gives the coming pull something to apply; with an empty reply the test would pass whatever
    // the code did.
    remote_snippet(ada, item, "for ada only");
    // The inner SELECT with COALESCE yields a row even when the vault has no checkpoint, so that
    // case reads as -1 and not as a failed query.
    const auto checkpoint = [&](const Uuid& vault_id) {
        return db::db_conn(app())->query_row(
            "SELECT COALESCE((SELECT last_pulled_version FROM sync_checkpoints WHERE vault_id = ?1), -1)",
            [](const db::Statement& row) { return row.column_int64(0); }, vault_id);
    };
    // Taken once earlier syncs have settled, so any later difference comes from the interrupted
    // pull.
    const auto ada_checkpoint = checkpoint(ada.vault_id);
    ASSERT_TRUE(ada_checkpoint);

    // Ada is locked while her pull's reply is on its way; Grace becomes live.
    hooked_->on_sent = [&](const std::string& uri) {
        // The address is matched down to ada's vault id, so the pushes and the pulls of grace's
        // vault pass by untouched.
        if (uri.find("/vaults/pull/" + ada.vault_id.to_string()) != std::string::npos) {
            hooked_->on_sent = nullptr;
            // Deferred, so the lock runs from the app and not inside the client's send. The id is
            // copied because the lambda runs after this hook has returned.
            app().defer([id = ada.id](ui::App& a) { session::lock_account(a, id); });
        }
    };
    vault::sync::flush_vault(app());
    settle();

    EXPECT_TRUE(live(grace));
    // Looked at in two places: the items held in memory for grace, and below the table, where the
    // row must be missing for every vault.
    EXPECT_EQ(vault::vault_items(app()).size(), 0u);
    auto stored = db::db_conn(app())->query_row(
        "SELECT COUNT(*) FROM vault_items WHERE id = ?1", [](const db::Statement& row) { return row.column_int64(0); },
        item);
    EXPECT_EQ(*stored, 0);
    // Neither checkpointed nor (as that comes first) acknowledged.
    EXPECT_EQ(*checkpoint(ada.vault_id), *ada_checkpoint);
    // A pass that is given up has to clear the flag as well; left set, it would claim that a flush
    // is still running.
    EXPECT_FALSE(vault::sync::FLUSHING.load());
}

TEST_F(LiveSessionTest, SigningInAgainUpdatesTheRememberedAccountAndKeepsItsCreationTime) {
    const Signed ada = sign_up_live("ada", "engine");
    // Returns the creation time as the raw stored text, so the comparison after the second sign-in
    // catches even a rewrite of the same moment in another form.
    auto created_text = [&] {
        return *db::db_conn(app())->query_row(
            "SELECT created_at, avatar_url IS NULL FROM accounts WHERE id = ?1",
            [](const db::Statement& row) -> Result<std::pair<std::string, bool>> {
                return std::pair{*row.column_text(0), *row.column_bool(1)};
            },
            ada.id);
    };
    const auto first = created_text();
    EXPECT_TRUE(first.second);  // no avatar: NULL
    ASSERT_TRUE(session::parse_account_time(first.first));
    std::vector<vault::VaultMutation> batch{vault::VaultMutation::upsert(
        vault::VaultItemKind::Snippet, std::nullopt, vault::JsonValue{{"name", "n"}, {"text", "kept"}})};
    // With an item on the device, the second sign-in can go straight to the main shell; an empty
    // vault would show the syncing screen, as after a first sign-up.
    ASSERT_TRUE(vault::mutate_vault(app(), batch));
    settle();
    // Put in the worse state on purpose, so that "unlockable" further down shows that the sign-in
    // restored it.
    ASSERT_TRUE(session::mark_account_full_login_with_conn(*db::db_conn(app()), ada.id));
    session::lock_all(app());

    auto login = signed_in(sign_in("ada", "engine"));
    ASSERT_TRUE(login);
    store_login(std::move(*login));
    EXPECT_EQ(session::account(app()).id, ada.id);
    EXPECT_EQ(created_text().first, first.first);
    EXPECT_EQ(access_state(ada.id), "unlockable");
    // With items on this device the main shell follows at once.
    EXPECT_EQ(vault::vault_items(app()).size(), 1u);
    EXPECT_EQ(routes_.back(), SessionRoute::MainShell);
}

TEST_F(LiveSessionTest, VaultKeyThatDoesNotOpenStoresNothing) {
    auto signed_up = sign_up("ada", "ada@example.test", "engine");
    ASSERT_TRUE(signed_up);
    // The account key is replaced by a random one, so the vault key in the reply cannot be opened
    // with it.
    signed_up->crypto_params.enc_key = SecureBytes::random(32);
    // Called directly because the error itself is wanted here.
    auto stored = session::handle_login_success(app(), signed_up->response, signed_up->crypto_params);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().message(), quorvane_core::crypto::kBlobDecryptFailure);
    // The three counts are added up, and as none can be negative, a sum of 0 means that all three
    // tables are empty. An account row without a usable vault would otherwise be offered for
    // unlocking.
    auto rows = db::db_conn(app())->query_row(
        "SELECT (SELECT COUNT(*) FROM accounts) + (SELECT COUNT(*) FROM vaults) + (SELECT COUNT(*) FROM kv_store)",
        [](const db::Statement& row) { return row.column_int64(0); });
    EXPECT_EQ(*rows, 0);
    EXPECT_FALSE(app().has_global<session::AuthState>());
}

TEST_F(LiveSessionTest, OfflineUnlockNeedsTheDeviceMaterial) {
    const Signed ada = sign_up_live("ada", "engine");
    session::lock_all(app());
    const auto token_entry = kv::device_token_entry(ada.id);

    // No device token: refused, and the account stays unlockable (the token may come back with a sign-in).
    ASSERT_TRUE(kv::delete_secure(token_entry));
    // This step takes no password, so its outcome depends on the stored device material alone.
    auto no_token = session::complete_local_unlock(app(), ada.id);
    ASSERT_FALSE(no_token);
    EXPECT_EQ(no_token.error().message(), session::kNoDeviceToken);
    EXPECT_EQ(access_state(ada.id), "unlockable");
    // Put back so that the next case fails for its own reason and not for the missing token.
    ASSERT_TRUE(kv::write_secure(token_entry, ada.token));

    // An issue time that does not read: only an online sign-in brings the account back.
    ASSERT_TRUE(kv::write_with_conn_scoped(*db::db_conn(app()), kv::kDeviceTokenIssuedAtKey, ada.id,
                                           std::string("last tuesday")));
    auto bad_time = session::complete_local_unlock(app(), ada.id);
    ASSERT_FALSE(bad_time);
    EXPECT_EQ(bad_time.error().message(), session::kSignInAgain);
    // Unlike the missing token, this changes the stored state, so the account is no longer offered
    // for an offline unlock.
    EXPECT_EQ(access_state(ada.id), "full_login_required");
    // A readable time again, which leaves the missing key as the one thing wrong in the next case.
    ASSERT_TRUE(session::write_device_token_issued_at(*db::db_conn(app()), ada.id, quorvane_core::UtcDateTime::now()));

    // The device's signing key was removed: the same, and the next sign-in makes a new key.
    ASSERT_TRUE(kv::delete_secure(session::kDeviceSigningKeyEntry));
    auto keyless = session::complete_local_unlock(app(), ada.id);
    ASSERT_FALSE(keyless);
    EXPECT_EQ(keyless.error().message(), session::kSignInAgain);
    // None of the three refused attempts left a part of a session behind.
    EXPECT_TRUE(everything_locked());

    auto login = signed_in(sign_in("ada", "engine"));
    ASSERT_TRUE(login);
    store_login(std::move(*login));
    EXPECT_EQ(session::account(app()).id, ada.id);
    EXPECT_EQ(access_state(ada.id), "unlockable");
    // The key deleted above is there again, made during the sign-in.
    auto key = session::load_device_signer();
    ASSERT_TRUE(key && *key);
}

// A stand-in for the platform's owner check.
struct FakeBiometrics final : privacy::BiometricAuthenticator {
    // What the next check returns: true for the owner, false for a refusal, an error when the
    // check itself failed.
    quorvane_core::Result<bool> answer = true;
    std::string reason;
    bool can_evaluate() override { return true; }
    // Differs from the "Touch ID" shown with nothing installed, so the label can be seen to follow
    // the authenticator.
    privacy::BiometryType biometry_type() override { return privacy::BiometryType::FaceId; }
    quorvane_core::Result<bool> evaluate(std::string_view asked) override {
        // Copied into a string because the view may not outlive the call.
        reason = asked;
        return answer;
    }
};

TEST_F(LiveSessionTest, BiometricUnlockFollowsTheOwnerCheck) {
    // This system has no biometric owner check: nothing is offered and an attempt unlocks nothing.
    EXPECT_FALSE(privacy::biometric_available());
    EXPECT_EQ(privacy::biometric_label(), "Touch ID");
    const Signed ada = sign_up_live("ada", "engine");
    session::lock_all(app());
    auto none = run(session::unlock_with_biometrics(app(), ada.id, std::string(privacy::biometric_label())));
    ASSERT_TRUE(none);
    // Having no authenticator is reported as false and not as an error.
    EXPECT_FALSE(*none);
    EXPECT_TRUE(everything_locked());

    auto fake = std::make_shared<FakeBiometrics>();
    privacy::install_biometric_authenticator(fake);
    EXPECT_TRUE(privacy::biometric_available());
    EXPECT_EQ(privacy::biometric_label(), "Face ID");
    // Each refusal comes with a piece of the expected error text. An empty piece means that the
    // result is a plain false: the owner was turned away, but nothing broke.
    const std::vector<std::pair<quorvane_core::Result<bool>, std::string>> refusals = {
        {false, ""}, {quorvane_core::fail("Biometric authentication failed (code -1)"), "code -1"}};
    for (const auto& [answer, error] : refusals) {
        fake->answer = answer;
        auto refused = run(session::unlock_with_biometrics(app(), ada.id, "Face ID"));
        // A plain false has a value and an empty text, a failed check has neither, so both sides
        // agree in both cases.
        EXPECT_EQ(refused.has_value(), error.empty());
        if (!refused) {
            EXPECT_NE(refused.error().message().find(error), std::string::npos);
        }
        // Checked after each refusal, as neither kind may leave a session behind.
        EXPECT_TRUE(everything_locked());
    }
    fake->answer = true;
    auto unlocked = run(session::unlock_with_biometrics(app(), ada.id, "Face ID"));
    ASSERT_TRUE(unlocked) << unlocked.error().chain_text();
    EXPECT_TRUE(*unlocked);
    // The prompt shown to the owner is built from the label passed in, here "Face ID".
    EXPECT_EQ(fake->reason, "Unlock Quorvane with Face ID");
    EXPECT_TRUE(live(ada));
}

TEST_F(LiveSessionTest, IdleLockFiresAfterTheConfiguredMinutesOnTheTestClock) {
    // Set up before the sign-up, so that the privacy state is in place when the account goes live.
    privacy::initialize(app());
    const Signed ada = sign_up_live("ada", "engine");
    privacy::AccountPrivacySettings settings;
    settings.auto_lock_idle = true;
    settings.auto_lock_idle_minutes = 1;
    ASSERT_TRUE(privacy::save_account_settings(app(), ada.id, settings));

    // One minute is 60 seconds of idling. At 59 the account is still live, and one more second
    // reaches the limit exactly, which is enough to lock. The test clock is moved by hand, so
    // nothing really waits.
    test_app_->advance_clock(std::chrono::seconds(59));
    EXPECT_TRUE(live(ada));
    test_app_->advance_clock(std::chrono::seconds(1));
    EXPECT_TRUE(everything_locked());
}

}  // namespace
}  // namespace quorvane::auth_testing

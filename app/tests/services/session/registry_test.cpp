// The registry of unlocked accounts and the transitions between them, on this device alone: what a fresh process
// answers, what capturing and adding an account leave behind, and the edges of switching and locking.

#include "local_app_fixture.hpp"
#include "quorvane/shared/kv/kv_store.hpp"

namespace quorvane::local_testing {
namespace {

namespace kv = quorvane::shared::kv;
using session::SessionRoute;

class RegistryTest : public LocalAppFixture {
protected:
    std::optional<Uuid> remembered_active_account() {
        auto stored = kv::read_with_conn<Uuid>(*db::db_conn(app()), kv::kActiveAccountKey);
        EXPECT_TRUE(stored);
        return stored ? *stored : std::nullopt;
    }
    Uuid live_account() { return session::account(app()).id; }
    std::size_t unlocked_count() { return app().global<session::UnlockedSessions>().sessions.size(); }
};

TEST_F(RegistryTest, QuestionsDoNotCreateTheRegistry) {
    const Uuid id = Uuid::new_v7();
    EXPECT_FALSE(session::is_account_unlocked(app(), id));
    EXPECT_EQ(session::active_account_id(app()), std::nullopt);
    EXPECT_FALSE(app().has_global<session::UnlockedSessions>());

    // Without a registry the live account of `AuthState` is the active one.
    app().set_global(session::AuthState{unlocked(id, "ada").account});
    EXPECT_EQ(session::active_account_id(app()), id);
    // A changed profile finds no entry to copy into; the registry now exists, empty.
    session::sync_active_account_profile(app());
    ASSERT_TRUE(app().has_global<session::UnlockedSessions>());
    EXPECT_EQ(unlocked_count(), 0u);
}

TEST_F(RegistryTest, CaptureNeedsAccountVaultAndLiveToken) {
    const Uuid id = insert_account("ada");
    make_live(id, "ada");
    const auto token = *session::DEVICE_TOKEN().load();
    ASSERT_EQ(app().global<session::UnlockedSessions>().sessions.at(id).device_token, token);

    // A refreshed token replaces the entry's; there is still one entry.
    session::DeviceToken refreshed = token;
    refreshed[0] ^= 0xff;
    session::DEVICE_TOKEN().store(std::make_shared<const session::DeviceToken>(refreshed));
    session::account_mut(app(), [](session::Account& a) { a.username = "ada l."; });
    session::capture_active_into_registry(app());
    EXPECT_EQ(unlocked_count(), 1u);
    EXPECT_EQ(app().global<session::UnlockedSessions>().sessions.at(id).device_token, refreshed);
    EXPECT_EQ(app().global<session::UnlockedSessions>().sessions.at(id).account.username, "ada l.");

    // Without a live token nothing is written.
    session::DEVICE_TOKEN().clear();
    session::account_mut(app(), [](session::Account& a) { a.username = "changed"; });
    session::capture_active_into_registry(app());
    EXPECT_EQ(app().global<session::UnlockedSessions>().sessions.at(id).account.username, "ada l.");
    // The profile copy needs no token.
    session::sync_active_account_profile(app());
    EXPECT_EQ(app().global<session::UnlockedSessions>().sessions.at(id).account.username, "changed");
}

TEST_F(RegistryTest, AddingAnAccountKeepsTheLiveOneUnlockedAndReleasesIt) {
    const Uuid id = insert_account("ada");
    make_live(id, "ada");
    routes_.clear();
    const auto generation = session::SESSION_GENERATION.load();

    session::begin_add_account(app(), std::string("grace@example.test"));
    EXPECT_EQ(session::SESSION_GENERATION.load(), generation + 1);
    EXPECT_EQ(session::DEVICE_TOKEN().load(), nullptr);
    EXPECT_EQ(session::DEVICE_SIGNER().load(), nullptr);
    EXPECT_EQ(remembered_active_account(), std::nullopt);
    EXPECT_EQ(app().global<session::PendingSigninIdentifier>().identifier, "grace@example.test");
    EXPECT_EQ(routes_, std::vector<SessionRoute>{SessionRoute::AuthenticationShell});
    // The account stays unlocked and named; its globals stay until another account is bound.
    EXPECT_TRUE(session::is_account_unlocked(app(), id));
    EXPECT_EQ(app().global<session::UnlockedSessions>().active, id);
    EXPECT_TRUE(app().has_global<session::AuthState>());
    EXPECT_TRUE(app().has_global<vault::Vault>());

    // Again: the capture finds no token, the identifier is replaced, the generation bumped once more.
    session::begin_add_account(app(), std::nullopt);
    EXPECT_EQ(session::SESSION_GENERATION.load(), generation + 2);
    EXPECT_EQ(app().global<session::PendingSigninIdentifier>().identifier, std::nullopt);
    EXPECT_EQ(unlocked_count(), 1u);

    // The way back: a full switch to the account `active` names.
    ASSERT_TRUE(session::create_device_signer());
    ASSERT_TRUE(session::switch_account(app(), id));
    EXPECT_NE(session::DEVICE_TOKEN().load(), nullptr);
    EXPECT_EQ(session::SESSION_GENERATION.load(), generation + 3);
    EXPECT_EQ(remembered_active_account(), id);
    EXPECT_EQ(routes_.back(), SessionRoute::MainShell);
}

TEST_F(RegistryTest, SwitchingEdges) {
    const Uuid ada = insert_account("ada");
    const Uuid grace = insert_account("grace");
    make_live(ada, "ada");
    make_live(grace, "grace");
    ASSERT_EQ(unlocked_count(), 2u);
    const auto generation = session::SESSION_GENERATION.load();

    auto unknown = session::switch_account(app(), Uuid::new_v7());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "account is not unlocked");
    // The device's signing key is gone: no switch.
    auto keyless = session::switch_account(app(), ada);
    ASSERT_FALSE(keyless);
    EXPECT_EQ(keyless.error().message(), "No device signing key found");
    EXPECT_EQ(live_account(), grace);
    EXPECT_EQ(session::SESSION_GENERATION.load(), generation);

    // The live account itself: only the route.
    routes_.clear();
    ASSERT_TRUE(session::switch_account(app(), grace));
    EXPECT_EQ(session::SESSION_GENERATION.load(), generation);
    EXPECT_EQ(routes_, std::vector<SessionRoute>{SessionRoute::MainShell});

    ASSERT_TRUE(session::create_device_signer());
    ASSERT_TRUE(session::switch_account(app(), ada));
    EXPECT_EQ(live_account(), ada);
    EXPECT_EQ(vault::vault(app()).name, "ada's vault");
    EXPECT_EQ(remembered_active_account(), ada);
    // Both stay unlocked; the one left keeps its own token.
    EXPECT_EQ(unlocked_count(), 2u);
    EXPECT_NE(app().global<session::UnlockedSessions>().sessions.at(grace).device_token,
              *session::DEVICE_TOKEN().load());
}

TEST_F(RegistryTest, LockingAnAccountThatIsNotLiveLeavesTheLiveOne) {
    const Uuid ada = insert_account("ada");
    const Uuid grace = insert_account("grace");
    make_live(ada, "ada");
    make_live(grace, "grace");
    const auto token = *session::DEVICE_TOKEN().load();
    routes_.clear();

    session::lock_account(app(), ada);
    EXPECT_FALSE(session::is_account_unlocked(app(), ada));
    EXPECT_EQ(live_account(), grace);
    EXPECT_EQ(*session::DEVICE_TOKEN().load(), token);
    EXPECT_TRUE(routes_.empty());
    // An id nothing knows: nothing happens.
    session::lock_account(app(), Uuid::new_v7());
    EXPECT_EQ(live_account(), grace);
}

TEST_F(RegistryTest, FailedSwitchAfterLockingTheLiveAccountLocksEverything) {
    const Uuid ada = insert_account("ada");
    const Uuid grace = insert_account("grace");
    make_live(ada, "ada");
    make_live(grace, "grace");
    // No device signing key: the switch to the other account fails.
    session::lock_account(app(), grace);
    EXPECT_FALSE(app().has_global<session::AuthState>());
    EXPECT_EQ(unlocked_count(), 0u);
    EXPECT_EQ(session::DEVICE_TOKEN().load(), nullptr);
    EXPECT_EQ(routes_.back(), SessionRoute::AuthenticationShell);
}

TEST_F(RegistryTest, LockAllWithNothingUnlockedStillResets) {
    // The applier stays installed after the test body, and the fixture's tear-down locks everything again: the
    // count it writes to is shared, not a local of this body.
    auto resets = std::make_shared<int>(0);
    app().set_global(vault::AppSettingsApplier{nullptr, [resets](ui::App&) { ++*resets; }});
    session::lock_all(app());
    EXPECT_EQ(*resets, 1);
    EXPECT_EQ(routes_, std::vector<SessionRoute>{SessionRoute::AuthenticationShell});
}

TEST_F(RegistryTest, LockAllKeepsTheRememberedAccountAndThePendingIdentifier) {
    const Uuid ada = insert_account("ada");
    make_live(ada, "ada");
    app().set_global(session::PendingSigninIdentifier{"grace"});
    const auto generation = session::SESSION_GENERATION.load();
    session::lock_all(app());
    EXPECT_EQ(session::SESSION_GENERATION.load(), generation + 1);
    for (bool present : {app().has_global<session::AuthState>(), app().has_global<vault::Vault>(),
                         app().has_global<vault::VaultItems>(), app().has_global<vault::VaultConflicts>(),
                         app().has_global<vault::SyncStatus>()}) {
        EXPECT_FALSE(present);
    }
    EXPECT_EQ(session::DEVICE_SIGNER().load(), nullptr);
    EXPECT_EQ(remembered_active_account(), ada);
    EXPECT_EQ(app().global<session::PendingSigninIdentifier>().identifier, "grace");
}

}  // namespace
}  // namespace quorvane::local_testing

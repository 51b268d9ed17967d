// The password reset dialog's work against the stand-in server, a real database and the file key chain: a failure
// at each local step leaves the rows and the key chain as they were (or as the combined message says), a success
// lets offline unlock take the new password, and what the reset is for is fixed when it is submitted.

#include "quorvane/screens/auth/password_reset.hpp"

#include <gtest/gtest.h>

#include "auth_fixture.hpp"
#include "hooked_client.hpp"
#include "quorvane/services/session/offline_unlock.hpp"
#include "quorvane/services/session/session_view.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "screens_support.hpp"

namespace quorvane::screens::auth {
namespace {

using auth_screens_testing::FaultyStore;
using auth_screens_testing::form_error_of;
using auth_screens_testing::submit;
using auth_screens_testing::type;
using quorvane_core::Result;
using quorvane_core::Uuid;
namespace session = quorvane::services::session;
namespace kv = quorvane::shared::kv;
namespace db = quorvane::shared::db;

// What a reset changes locally.
struct Stored {
    // Salt and verifier come from the account's row, the vault key as stored in the vault's row,
    // and the account key from the key chain. A reset must change them together, or the password,
    // the rows and the key chain no longer fit.
    std::vector<std::uint8_t> salt;
    std::vector<std::uint8_t> verifier;
    std::vector<std::uint8_t> vault_key;
    // Empty when the key chain has no entry for the account, which one failure case sets up on
    // purpose.
    std::optional<std::string> account_key;
    // Lets a test state in one comparison that nothing at all changed for an account.
    bool operator==(const Stored&) const = default;
};

class PasswordResetTest : public auth_testing::AuthFlowFixture {
protected:
    void SetUp() override {
        AuthFlowFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the lines below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        store_ = auth_screens_testing::install_faulty_store(temp_->path() / "secure-store.json");
        hooked_ = std::make_shared<sync_testing::HookedClient>();
        // Wraps the client already installed. It has to be read before the next line replaces the
        // global, or the hooked client would end up with itself as inner.
        hooked_->inner = app().global<shared::http_client::HttpClientHandle>().client;
        app().set_global(shared::http_client::HttpClientHandle{hooked_});
        app().set_global(session::SessionViewHooks{[](ui::App&, session::SessionRoute, session::RouteTransition) {},
                                                   nullptr, nullptr, nullptr});
        // Signing up comes last, so that the account's key is written through the faulty store,
        // where later cases can make access to it fail.
        turing_ = sign_up_live("turing");
    }

    struct Live {
        Uuid id;
        Uuid vault_id;
    };
    // Creates the account on the server and logs it in here, which makes it the live one. The ids
    // are copied out first because store_login takes the sign-up result over. A failed sign-up is
    // reported and gives back a default Live.
    Live sign_up_live(const std::string& name) {
        auto signed_up = sign_up(name, name + "@example.test", "first-password");
        EXPECT_TRUE(signed_up) << signed_up.error().chain_text();
        if (!signed_up) return {};
        Live live{signed_up->response.user_id, signed_up->response.vault.id};
        store_login(std::move(*signed_up));
        return live;
    }

    // Asks the server's test route for a token that belongs to this account; the token decides
    // whose password the server resets.
    std::string token_for(const Live& account) {
        return hook("POST", "test/accounts/" + account.id.to_string() + "/reset-token")["token"];
    }

    Stored stored(const Live& account) {
        Stored out;
        auto connection = db::db_conn(app());
        connection->query_row(
            "SELECT kdf_salt, verification_blob FROM accounts WHERE id = ?1",
            [&](const db::Statement& s) -> Result<void> {
                // The blobs are copied into out while the row is current.
                out.salt = *s.column_blob(0);
                out.verifier = *s.column_blob(1);
                return {};
            },
            account.id);
        out.vault_key = connection
                            ->query_row(
                                "SELECT key FROM vaults WHERE id = ?1",
                                [](const db::Statement& s) { return s.column_blob(0); }, account.vault_id)
                            .value_or(std::vector<std::uint8_t>{});
        // Two levels: the outer result says whether the key chain could be read, the inner
        // optional whether the entry exists. Because of this read, a store set to fail on "get"
        // must be repaired before calling stored().
        auto key = kv::detail::read_secure_text(kv::account_enc_key_entry(account.id));
        EXPECT_TRUE(key);
        out.account_key = key ? *key : std::nullopt;
        return out;
    }

    // Fills the dialog's form and submits it; the form-level error afterwards.
    std::string reset(const ui::Entity<PasswordResetDialog>& dialog, const std::string& token,
                      const std::string& password) {
        // A handle to the form is copied out, and the same password goes into both fields so the
        // form's own rules pass.
        auto form = *dialog.read(app()).form;
        type(app(), form, PasswordResetField::Token, token);
        type(app(), form, PasswordResetField::Password, password);
        type(app(), form, PasswordResetField::ConfirmPassword, password);
        submit(app(), form);
        settle();
        // The form must be released after failures as well as successes, or the user could not try
        // again.
        EXPECT_FALSE(form.read(app()).submitting);
        return form_error_of(app(), form);
    }

    // Unlocks from what is stored on this device, so it shows whether the salt, verifier and keys
    // fit one another. A wrong password is an ordinary value in the result, not an error.
    Result<session::PasswordUnlock> unlock_with(const Live& account, const std::string& password) {
        return run(session::verify_password_and_unlock(app(), account.id, auth_testing::secret(password)));
    }

    std::shared_ptr<FaultyStore> store_;
    std::shared_ptr<sync_testing::HookedClient> hooked_;
    Live turing_;
};

// Three rules are broken at once: a token of blanks, a password of 7 characters where 8 are
// needed, and a confirmation that differs in its last digit. No message shows until the first
// submit.
TEST_F(PasswordResetTest, FormRulesComeFirst) {
    auto dialog = PasswordResetDialog::create(app());
    auto form = *dialog.read(app()).form;
    type(app(), form, PasswordResetField::Token, "   ");
    type(app(), form, PasswordResetField::Password, "seven77");
    type(app(), form, PasswordResetField::ConfirmPassword, "seven78");
    EXPECT_EQ(auth_screens_testing::error_of(app(), form, PasswordResetField::Token), "");
    clear_requests();
    submit(app(), form);
    settle();
    EXPECT_EQ(auth_screens_testing::error_of(app(), form, PasswordResetField::Token), "Reset token is required");
    EXPECT_EQ(auth_screens_testing::error_of(app(), form, PasswordResetField::Password),
              "Password must be at least 8 characters");
    EXPECT_EQ(auth_screens_testing::error_of(app(), form, PasswordResetField::ConfirmPassword),
              "Passwords do not match");
    // After the first submit, typing alone refreshes the message: 257 characters are one over the
    // limit, and no second submit is made.
    type(app(), form, PasswordResetField::Password, std::string(257, 'x'));
    EXPECT_EQ(auth_screens_testing::error_of(app(), form, PasswordResetField::Password),
              "Password must be 256 characters or fewer");
    EXPECT_TRUE(request_lines().empty());
}

// A failure injected at each step after validation: the message shown, and what stays of the rows and key chain.
TEST_F(PasswordResetTest, FailureAtEachStepLeavesRowsAndKeyChainConsistent) {
    // The fatal assertion inside ends just this lambda, not the test that calls it.
    const auto executed = [this](const char* sql) { ASSERT_TRUE(db::db_conn(app())->execute_batch(sql)) << sql; };
    // The trigger adds a row that points to an account id that does not exist. The reference is
    // deferred, so the vault update itself succeeds and the failure appears at commit, after the
    // new key has reached the key chain.
    const char* kBreakCommit =
        "CREATE TRIGGER break_commit AFTER UPDATE ON vaults BEGIN INSERT INTO commit_breaker VALUES (x'00'); END;";
    const std::string enc_entry = kv::account_enc_key_entry(turing_.id);
    // The cases follow the order of the work: service, key-chain read, account row, vault row,
    // key-chain write, commit. The last three all fail at commit and differ in what happens to the
    // key afterwards.
    const struct {
        const char* name;
        std::function<void()> inject;
        std::string error;       // the start of the form-level error
        bool key_removed_first;  // no previous key in the key chain
        bool new_key_left;       // only when the restore failed too
    } cases[] = {
        {"service", [] {}, "The reset token is not valid or has expired.", false, false},
        {"key-chain read",
         [&] {
             // Fails on reads of this one entry, leaving other operations and entries working.
             store_->fails = [&](std::string_view op, std::string_view e) { return op == "get" && e == enc_entry; };
         },
         "Quorvane couldn't access secure storage", false, false},
        {"account update",
         [&] { executed("CREATE TRIGGER t BEFORE UPDATE ON accounts BEGIN SELECT RAISE(ABORT, 'no account'); END"); },
         "no account", false, false},
        {"vault update",
         [&] { executed("CREATE TRIGGER t BEFORE UPDATE ON vaults BEGIN SELECT RAISE(ABORT, 'no vault'); END"); },
         "no vault", false, false},
        {"key-chain write",
         [&] {
             store_->fails = [&](std::string_view op, std::string_view e) { return op == "set" && e == enc_entry; };
         },
         "Quorvane couldn't access secure storage", false, false},
        {"commit, previous key restored", [&] { executed(kBreakCommit); }, "FOREIGN KEY constraint failed", false,
         false},
        {"commit, no previous key", [&] { executed(kBreakCommit); }, "FOREIGN KEY constraint failed", true, false},
        {"commit, restore failing too",
         [&] {
             executed(kBreakCommit);
             auto writes = std::make_shared<int>(0);
             // Lets the first write of the entry through, which stores the new key, and fails from
             // the second on, which is the attempt to put the old one back. The counter is shared
             // by copy because this function is called long after inject has returned.
             store_->fails = [&, writes](std::string_view op, std::string_view e) {
                 return op == "set" && e == enc_entry && ++*writes > 1;
             };
         },
         "failed to commit password reset after updating secure key: ", false, true},
    };
    // Created once for the whole test; it does nothing until a case adds the trigger that fills
    // it.
    executed("CREATE TABLE commit_breaker (account BLOB REFERENCES accounts(id) DEFERRABLE INITIALLY DEFERRED)");
    // Kept for putting the key back after each case, since some cases remove or replace it.
    const auto original_key = stored(turing_).account_key;
    ASSERT_TRUE(original_key);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With no earlier key there is nothing to restore, so undoing the write has to mean
        // removing the new entry.
        if (c.key_removed_first) {
            ASSERT_TRUE(kv::delete_secure(enc_entry));
        }
        // Taken before the fault is injected, because this snapshot reads the key chain too and
        // would trip over a failing "get".
        const Stored before = stored(turing_);
        // The first case is recognised by its address, which works because the loop variable is a
        // reference into the array; a copy would never match.
        const std::string token = &c == &cases[0] ? "not-a-token" : token_for(turing_);
        c.inject();
        auto dialog = PasswordResetDialog::create(app());
        const std::string error = reset(dialog, token, "second-password");
        // The faults are lifted before the state is read again, so the checks below see what was
        // left behind and not the fault itself.
        store_->fails = nullptr;
        executed("DROP TRIGGER IF EXISTS t; DROP TRIGGER IF EXISTS break_commit; DELETE FROM commit_breaker");
        // Compares the start only, because the message may carry further detail after it.
        EXPECT_TRUE(error.starts_with(c.error)) << error;
        EXPECT_FALSE(dialog.read(app()).succeeded());
        const Stored after = stored(turing_);
        // The rows must be unchanged in each case, including the one where the key chain could not
        // be put back.
        EXPECT_EQ(after.salt, before.salt);
        EXPECT_EQ(after.verifier, before.verifier);
        EXPECT_EQ(after.vault_key, before.vault_key);
        if (c.new_key_left) {
            // The one case where rows and key chain disagree: the old rows stand beside the new
            // key, and the message has to name both failures.
            EXPECT_NE(error.find("; additionally failed to restore previous secure key: "), std::string::npos);
            ASSERT_TRUE(after.account_key);
            EXPECT_NE(after.account_key, before.account_key);
        } else {
            EXPECT_EQ(after.account_key, before.account_key);
        }
        if (c.key_removed_first) {
            EXPECT_EQ(after.account_key, std::nullopt);
        }
        // The next case starts from the stored key again.
        ASSERT_TRUE(kv::detail::write_secure_text(enc_entry, *original_key));
    }
}

TEST_F(PasswordResetTest, SuccessIsCommittedOnceAndOfflineUnlockTakesTheNewPassword) {
    const Stored before = stored(turing_);
    auto dialog = PasswordResetDialog::create(app());
    // The blanks around the token are dropped, so a pasted token with stray spaces is accepted.
    EXPECT_EQ(reset(dialog, "  " + token_for(turing_) + " ", "second-password"), "");
    EXPECT_TRUE(dialog.read(app()).succeeded());
    const Stored after = stored(turing_);
    EXPECT_NE(after.salt, before.salt);
    EXPECT_NE(after.vault_key, before.vault_key);
    ASSERT_TRUE(after.account_key);
    EXPECT_EQ(after.account_key->size(), 66u);  // 64 hexadecimal digits as a JSON string

    // Further submits, by the button or Enter, send nothing.
    clear_requests();
    // The dialog still holds its filled form, so this submit is stopped because the reset has
    // already succeeded, not by an empty field.
    auto form = *dialog.read(app()).form;
    submit(app(), form);
    settle();
    EXPECT_TRUE(request_lines().empty());
    EXPECT_FALSE(form.read(app()).submitting);
    EXPECT_EQ(stored(turing_), after);

    // Locks everything first, so that unlocking has to work from the stored rows and key chain
    // instead of the session in memory.
    session::lock_all(app());
    settle();
    auto old = unlock_with(turing_, "first-password");
    ASSERT_TRUE(old) << old.error().chain_text();
    EXPECT_EQ(*old, session::PasswordUnlock::IncorrectPassword);
    auto fresh = unlock_with(turing_, "second-password");
    ASSERT_TRUE(fresh) << fresh.error().chain_text();
    EXPECT_EQ(*fresh, session::PasswordUnlock::Unlocked);
}

// Locking everything while the server works on the reset: the commit completes for the account it was made for.
TEST_F(PasswordResetTest, LockAllDuringTheServiceCallStillCommitsForTheCapturedAccount) {
    const Stored before = stored(turing_);
    // Runs when the finishing request has been sent, in the middle of the reset: the session is
    // gone by the time the local commit is made.
    hooked_->on_sent = [this](const std::string& uri) {
        if (uri.ends_with("auth/password-reset/finish")) session::lock_all(app());
    };
    auto dialog = PasswordResetDialog::create(app());
    EXPECT_EQ(reset(dialog, token_for(turing_), "second-password"), "");
    hooked_->on_sent = nullptr;
    // Shows that the lock really took effect and that the reset did not sign anyone in again, so
    // the account can't have been read from the session at commit.
    EXPECT_FALSE(app().has_global<session::AuthState>());
    const Stored after = stored(turing_);
    EXPECT_NE(after.salt, before.salt);
    EXPECT_NE(after.account_key, before.account_key);
    auto fresh = unlock_with(turing_, "second-password");
    ASSERT_TRUE(fresh) << fresh.error().chain_text();
    EXPECT_EQ(*fresh, session::PasswordUnlock::Unlocked);
}

// The dialog closed while the reset runs: the reset still completes locally, and nothing is left to show it.
TEST_F(PasswordResetTest, ClosingTheDialogDoesNotStopTheReset) {
    const Stored before = stored(turing_);
    {
        // The inner block ends before settle(), so the handles to the dialog and its form are
        // released while the reset is still under way. The steps of reset() are spelled out here
        // because that helper settles before it returns.
        auto dialog = PasswordResetDialog::create(app());
        auto form = *dialog.read(app()).form;
        type(app(), form, PasswordResetField::Token, token_for(turing_));
        type(app(), form, PasswordResetField::Password, "second-password");
        type(app(), form, PasswordResetField::ConfirmPassword, "second-password");
        submit(app(), form);
    }
    settle();
    const Stored after = stored(turing_);
    EXPECT_NE(after.salt, before.salt);
    EXPECT_NE(after.account_key, before.account_key);
}

// Switching to another account meanwhile: that account's rows and key chain are not touched.
TEST_F(PasswordResetTest, SwitchDuringTheServiceCallLeavesTheOtherAccountAlone) {
    const Live hopper = sign_up_live("hopper");  // live now; turing stays unlocked
    // Both accounts are recorded, since the test has to show one unchanged and the other changed.
    const Stored turing_before = stored(turing_);
    const Stored hopper_before = stored(hopper);
    hooked_->on_sent = [this](const std::string& uri) {
        if (uri.ends_with("auth/password-reset/finish")) {
            // Makes turing the live account between the request and the commit; this works without
            // a password because turing is still unlocked.
            auto switched = session::switch_account(app(), turing_.id);
            EXPECT_TRUE(switched) << switched.error().chain_text();
        }
    };
    // Created and submitted while hopper is live, which is what ties the reset to hopper.
    auto dialog = PasswordResetDialog::create(app());
    EXPECT_EQ(reset(dialog, token_for(hopper), "second-password"), "");
    hooked_->on_sent = nullptr;
    EXPECT_EQ(session::account(app()).id, turing_.id);
    // Compares the whole record, so a salt, verifier, vault key or account key written to the
    // wrong account would show.
    EXPECT_EQ(stored(turing_), turing_before);
    const Stored hopper_after = stored(hopper);
    EXPECT_NE(hopper_after.salt, hopper_before.salt);
    EXPECT_NE(hopper_after.vault_key, hopper_before.vault_key);
    EXPECT_NE(hopper_after.account_key, hopper_before.account_key);
}

}  // namespace
}  // namespace quorvane::screens::auth

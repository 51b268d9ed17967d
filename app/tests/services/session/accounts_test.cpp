// The accounts remembered on this device and the stored device material of each: how rows read back, which rows
// make a listing unreadable, the order of the listing, and the issue time of device tokens.

#include "quorvane/services/session/accounts.hpp"

#include "local_app_fixture.hpp"
#include "quorvane/services/session/device_token.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "quorvane/shared/kv/secure_store.hpp"

namespace quorvane::local_testing {
namespace {

namespace kv = quorvane::shared::kv;
using std::chrono::milliseconds;

// Unwraps the parse result without a check, so pass it only literals that are known to parse.
UtcDateTime at(std::string_view rfc3339) { return *UtcDateTime::parse_rfc3339(rfc3339); }

TEST(AccountTimeTest, TextFormAndTheFormsReadBack) {
    // The written form has a space between date and time and the offset +00:00 in place of Z. A
    // fraction appears when there is one: 250 milliseconds become ".250".
    EXPECT_EQ(session::account_time_text(at("2025-03-01T09:30:15Z")), "2025-03-01 09:30:15+00:00");
    EXPECT_EQ(session::account_time_text(at("2025-03-01T09:30:15Z") + milliseconds(250)),
              "2025-03-01 09:30:15.250+00:00");
    struct Case {
        std::string text;
        std::optional<std::string> utc;  // none: unreadable
    };
    // The reader is wider than the writer: it takes T or a space, up to microseconds here, and a
    // missing offset as UTC. Another offset is converted, so 10:30:15+01:00 becomes 09:30:15Z. A
    // bare number is not taken as a time.
    const std::vector<Case> cases = {
        {"2025-03-01 09:30:15.250+00:00", "2025-03-01T09:30:15.250Z"},
        {"2025-03-01T09:30:15+00:00", "2025-03-01T09:30:15Z"},
        {"2025-03-01 09:30:15", "2025-03-01T09:30:15Z"},
        {"2025-03-01 09:30:15.123456", "2025-03-01T09:30:15.123456Z"},
        {"2025-03-01 10:30:15+01:00", "2025-03-01T09:30:15Z"},
        {"1740821415", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = session::parse_account_time(c.text);
        // Stops the test on a mismatch, so that parsed is dereferenced below only when it holds a
        // value.
        ASSERT_EQ(parsed.has_value(), c.utc.has_value()) << c.text;
        if (c.utc) {
            EXPECT_EQ(parsed->to_rfc3339(), *c.utc) << c.text;
        }
    }
}

class AccountsStoreTest : public LocalAppFixture {};

TEST_F(AccountsStoreTest, ListingIsLastUsedFirstThenLaterCreatedFirst) {
    // Without a signing key the listing would report FullLoginRequired, and the last expectation
    // of this test would fail.
    ASSERT_TRUE(session::create_device_signer());
    const UtcDateTime t = at("2025-03-01T09:00:00Z");
    // The two times are the creation and the last use, in that order.
    const Uuid old_one = insert_account("old", t, t);
    const Uuid recent = insert_account("recent", t, t + std::chrono::hours(2));
    // Used at the same time as "old", but created later.
    const Uuid newer = insert_account("newer", t + std::chrono::minutes(1), t);

    const auto accounts = session::list_remembered_accounts(app());
    ASSERT_EQ(accounts.size(), 3u);
    // "recent" was used at 11:00 and leads. The other two tie at 09:00, and there the creation at
    // 09:01 goes before the one at 09:00. The rows went in as old, recent, newer, so neither
    // insertion order nor its reverse would pass.
    EXPECT_EQ(accounts[0].id, recent);
    EXPECT_EQ(accounts[1].id, newer);
    EXPECT_EQ(accounts[2].id, old_one);
    EXPECT_EQ(accounts[0].created_at, t);
    EXPECT_EQ(accounts[0].remembered_access_state, session::RememberedAccessState::Unlockable);
}

// No signing key is created here. The rows themselves still say unlockable; it is the listing that
// lowers the state, and it keeps the accounts visible so that the user can pick one to sign in to.
TEST_F(AccountsStoreTest, WithoutSigningKeyEveryAccountNeedsOnlineSignInAndIsStillListed) {
    insert_account("ada");
    insert_account("grace");
    const auto accounts = session::list_remembered_accounts(app());
    ASSERT_EQ(accounts.size(), 2u);
    for (const auto& account : accounts) {
        EXPECT_EQ(account.remembered_access_state, session::RememberedAccessState::FullLoginRequired);
    }
}

TEST_F(AccountsStoreTest, UnreadableRowFailsItsLoadAndEmptiesTheListing) {
    ASSERT_TRUE(session::create_device_signer());
    struct Case {
        std::string column;
        // A complete SQL literal with its own quotes, so a case can store a number as well as
        // text.
        std::string sql_value;
    };
    // The state has to match exactly: a capital letter or a trailing space is enough to make the
    // row unreadable. The two time cases cover a number and a text that is no time.
    const std::vector<Case> cases = {
        {"remembered_access_state", "'Unlockable'"},
        {"remembered_access_state", "'unlockable '"},
        {"created_at", "1740821415"},
        {"created_at", "'soon'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column + " = " + c.sql_value);
        const Uuid readable = insert_account("readable");
        const Uuid broken = insert_account("broken");
        // Column and literal are formatted into the statement because a column name cannot be a
        // bound parameter; the id is bound as usual.
        ASSERT_TRUE(db::db_conn(app())->execute(
            fmt::format("UPDATE accounts SET {} = {} WHERE id = ?1", c.column, c.sql_value), broken));
        // Damage stays with its row when accounts are loaded one at a time, but the listing is all
        // or nothing: a single bad row hides the readable account too, and the caller gets an
        // empty list instead of an error.
        EXPECT_FALSE(session::load_account(app(), broken));
        EXPECT_TRUE(session::load_account(app(), readable));
        EXPECT_TRUE(session::list_remembered_accounts(app()).empty());
        // Both rows go before the next round; a broken row left over would empty the next listing
        // by itself and hide a case that no longer fails.
        ASSERT_TRUE(db::db_conn(app())->execute("DELETE FROM accounts"));
    }
    const Uuid state = insert_account("state");
    ASSERT_TRUE(db::db_conn(app())->execute("UPDATE accounts SET remembered_access_state = 'x' WHERE id = ?1", state));
    auto failed = session::load_account(app(), state);
    ASSERT_FALSE(failed);
    // The message has to name the column, so that a damaged row can be traced to the value at
    // fault.
    EXPECT_NE(failed.error().message().find("remembered_access_state"), std::string::npos) << failed.error().message();
}

TEST_F(AccountsStoreTest, MarkingAndForgettingMaterial) {
    const Uuid id = insert_account("ada");
    auto connection = db::db_conn(app());
    // Nothing written yet, or no such row: success, nothing changed.
    EXPECT_TRUE(session::delete_account_auth_material(*connection, id));
    EXPECT_TRUE(session::mark_account_full_login_with_conn(*connection, Uuid::new_v7()));
    // The row is read as stored. This test has no signing key either, yet the state is Unlockable,
    // because loading a single account does not apply the check that the listing makes.
    EXPECT_EQ(session::load_account_with_conn(*connection, id)->remembered_access_state,
              session::RememberedAccessState::Unlockable);
    ASSERT_TRUE(session::mark_account_full_login_with_conn(*connection, id));
    EXPECT_EQ(session::load_account_with_conn(*connection, id)->remembered_access_state,
              session::RememberedAccessState::FullLoginRequired);

    // Three pieces are put in place, two in the secure store and one in the database, so that the
    // deletion below has something to remove in both. The 64 characters have the length of a
    // 32-byte key in hex.
    ASSERT_TRUE(kv::write_secure(kv::account_enc_key_entry(id), std::string(64, 'a')));
    ASSERT_TRUE(kv::write_secure(kv::device_token_entry(id), session::DeviceToken{}));
    ASSERT_TRUE(session::write_device_token_issued_at(*connection, id, UtcDateTime::now()));

    ASSERT_TRUE(session::delete_account_auth_material(*connection, id));
    // The outer star unwraps the Result and the optional inside is empty: a missing entry in the
    // secure store reads as a success without a value.
    EXPECT_FALSE(*kv::read_secure<std::string>(kv::account_enc_key_entry(id)));
    EXPECT_FALSE(*kv::read_secure<session::DeviceToken>(kv::device_token_entry(id)));
    auto issued = session::load_device_token_issued_at(*connection, id);
    // A missing issue time, by contrast, is an error, and its message is the one that asks for a
    // new sign-in.
    ASSERT_FALSE(issued);
    EXPECT_EQ(issued.error().message(), session::kSignInAgain);
}

TEST_F(AccountsStoreTest, DeviceTokenIssueTimeIsWrittenInUtcAndReadFromAnyOffset) {
    const Uuid id = insert_account("ada");
    auto connection = db::db_conn(app());
    // Reads the raw column text past the typed reader, which is why the expected values carry the
    // quotes of a JSON string.
    auto stored_text = [&] { return *kv::detail::read_text_scoped(*connection, kv::kDeviceTokenIssuedAtKey, id); };

    ASSERT_TRUE(session::write_device_token_issued_at(*connection, id, at("2025-03-01T09:30:15Z")));
    EXPECT_EQ(stored_text(), "\"2025-03-01T09:30:15Z\"");
    ASSERT_TRUE(session::write_device_token_issued_at(*connection, id, at("2025-03-01T09:30:15Z") + milliseconds(250)));
    EXPECT_EQ(stored_text(), "\"2025-03-01T09:30:15.250Z\"");

    struct Case {
        std::string stored;
        std::optional<std::string> utc;
    };
    // An offset is converted on reading, so 09:30:15+01:00 becomes 08:30:15Z, and a space may
    // stand for the T. A JSON string that is no time and a JSON number are both errors.
    const std::vector<Case> cases = {
        {"\"2025-03-01T09:30:15+01:00\"", "2025-03-01T08:30:15Z"},
        {"\"2025-03-01 09:30:15Z\"", "2025-03-01T09:30:15Z"},
        {"\"not a time\"", std::nullopt},
        {"1740821415", std::nullopt},
    };
    for (const auto& c : cases) {
        // Written as raw text because the typed writer produces UTC alone. Each write replaces the
        // value of the round before, under the same key and account.
        ASSERT_TRUE(kv::detail::write_text_scoped(*connection, kv::kDeviceTokenIssuedAtKey, id, c.stored));
        auto issued = session::load_device_token_issued_at(*connection, id);
        ASSERT_EQ(issued.has_value(), c.utc.has_value()) << c.stored;
        if (c.utc) {
            EXPECT_EQ(issued->to_rfc3339(), *c.utc) << c.stored;
        }
    }
}

}  // namespace
}  // namespace quorvane::local_testing

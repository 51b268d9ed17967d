// Sign-up, sign-in, the TOTP step and the password reset against the real account server.

#include <fmt/format.h>

#include "auth_fixture.hpp"
#include "quorvane/shared/crypto.hpp"
#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/crypto/kdf_costs.hpp"
#include "quorvane_core/lib/encoding.hpp"

namespace quorvane::auth_testing {
namespace {

namespace crypto = quorvane_core::crypto;
using quorvane_core::SecureBytes;

// The vault key a login success carries, opened with the flow's account key.
bool opens_unlock_verifier(const signin::CryptoParams& params) {
    // The label is part of what must match, so a wrong key or a wrong label leaves `opened`
    // without a value. The test of `opened` comes first because the bytes may be read only after a
    // successful decryption.
    auto opened = crypto::decrypt_protected_bytes(params.enc_key.span(), shared::crypto::kUnlockVerificationLabel,
                                                  params.verification_blob);
    return opened && std::string(opened->begin(), opened->end()) == shared::crypto::kUnlockVerifierText;
}

// Every form in which a password's bytes could travel in a JSON body: as text, JSON-escaped, and as a byte array.
std::vector<std::string> password_forms(const std::string& password) {
    std::string array;
    // The separator goes before each number but the first, so "ab" becomes "97,98", the inside of
    // a byte array as compact JSON writes it.
    for (unsigned char c : password) array += fmt::format("{}{}", array.empty() ? "" : ",", static_cast<int>(c));
    return {password, Json(password).dump(), array};
}

// One sign-up and two sign-ins run with request bodies captured, and the checks on the traffic
// come last, over all three flows together.
TEST_F(AuthFlowFixture, SignUpThenSignInNeverSendsThePassword) {
    const std::string password = " Tr0ub4dor&3 with spaces ";
    // Capture has to be on before the first request, since the loop over the requests below
    // asserts that each one has a "body".
    hook("POST", "test/requests/bodies", {{"capture", true}});
    clear_requests();

    auto signed_up = sign_up("  Ada Lovelace  ", "  Ada@Example.TEST ", password);
    ASSERT_TRUE(signed_up) << signed_up.error().chain_text();
    EXPECT_EQ(signed_up->response.username, "Ada Lovelace");
    EXPECT_EQ(signed_up->crypto_params.kdf.salt.size(), 32u);
    EXPECT_EQ(signed_up->crypto_params.verification_blob.size(), 50u);
    EXPECT_TRUE(opens_unlock_verifier(signed_up->crypto_params));
    const SecureBytes vault_key = vault_key_of(*signed_up);
    ASSERT_EQ(vault_key.size(), 32u);
    auto name = crypto::decrypt_protected_bytes(vault_key.span(), shared::crypto::kVaultNameLabel,
                                                signed_up->response.vault.name);
    ASSERT_TRUE(name);
    EXPECT_EQ(std::string(name->begin(), name->end()), "Personal");
    // This is the account as the server holds it. The e-mail address was trimmed and lower-cased
    // on the way, while the username above kept its capitals. The salt must be the one the client
    // derived its key with, or no later sign-in could arrive at the same key.
    const Json account = hook("GET", "test/accounts/" + signed_up->response.user_id.to_string());
    EXPECT_EQ(account["email"], "ada@example.test");
    EXPECT_EQ(account["kdf_salt"].get<std::vector<std::uint8_t>>(), signed_up->crypto_params.kdf.salt);

    // The same password (spaces and all) with the e-mail address typed differently, then with the username.
    for (const std::string identifier : {" ADA@example.test\t", "ada lovelace"}) {
        SCOPED_TRACE(identifier);
        auto login = signed_in(sign_in(identifier, password));
        ASSERT_TRUE(login);
        EXPECT_EQ(login->response.user_id, signed_up->response.user_id);
        // The same password and salt give the same account key. The verification blob nevertheless
        // differs from one login to the next, so blobs are never compared for equality between
        // logins; each is judged by whether it opens.
        EXPECT_TRUE(login->crypto_params.enc_key == signed_up->crypto_params.enc_key);
        EXPECT_NE(login->crypto_params.verification_blob, signed_up->crypto_params.verification_blob);
        EXPECT_TRUE(opens_unlock_verifier(login->crypto_params));
        EXPECT_TRUE(vault_key_of(*login) == vault_key);
    }

    const std::vector<Json> seen = requests();
    std::vector<std::string> lines;
    for (const auto& request : seen) {
        lines.push_back(request["method"].get<std::string>() + " " + request["target"].get<std::string>());
        ASSERT_TRUE(request.contains("body")) << request.dump();
        for (const auto& form : password_forms(password)) {
            // The search is for the password with its outer spaces, in each form. Finding any of
            // them in any body fails the test and names the request and the form.
            EXPECT_EQ(request["body"].get<std::string>().find(form), std::string::npos)
                << lines.back() << " carried the password as " << form;
        }
    }
    // The list fixes number and order: three requests for each flow. Sign-up asks for the general
    // parameters, whereas sign-in asks for those of its normalised identifier, in which "@" stays
    // as it is and the space becomes "%20".
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "GET /auth/params", "POST /auth/register/start", "POST /auth/register/finish",
                         "GET /auth/params/ada@example.test", "POST /auth/login/start", "POST /auth/login/finish",
                         "GET /auth/params/ada%20lovelace", "POST /auth/login/start", "POST /auth/login/finish"}));
}

// Unlike identifiers, passwords are taken exactly as typed: a trailing space, another case or an
// empty text each count as a different password.
TEST_F(AuthFlowFixture, WrongPasswordFailsBeforeTheLoginFinish) {
    ASSERT_TRUE(sign_up("grace", "grace@example.test", "the right one"));
    clear_requests();

    for (const std::string password : {"the wrong one", "the right one ", "THE RIGHT ONE", ""}) {
        SCOPED_TRACE(password);
        auto outcome = sign_in("grace", password);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().chain_text(), "Invalid credentials");
    }
    const auto lines = request_lines();
    // One start for each of the four attempts and no finish at all: the client finds out from the
    // reply to the start that the password is wrong, and ends the flow itself.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "POST /auth/login/start"), 4);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "POST /auth/login/finish"), 0);
}

TEST_F(AuthFlowFixture, IdentifiersAreNormalisedAndSentAsOnePathSegment) {
    struct Case {
        std::string username;
        std::string typed;
        std::string target;
    };
    // The first case has an em space before the name and a no-break space after it, and a capital
    // É that becomes é, sent as "%C3%A9"; trimming and lower-casing must therefore work on Unicode
    // and not only on ASCII. In the second, "/", "?", "#" and "%" would change the meaning of the
    // URL and are escaped. In the third, the apostrophe, plus sign and parentheses are legal in a
    // path segment and stay.
    const Case cases[] = {
        {"Jos\xc3\xa9", "\xe2\x80\x83JOS\xc3\x89\xc2\xa0", "/auth/params/jos%C3%A9"},
        {"r/d?x#y%z", " R/D?X#Y%Z ", "/auth/params/r%2Fd%3Fx%23y%25z"},
        {"o'brien+(x)", "O'Brien+(X)", "/auth/params/o'brien+(x)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The counter gives each account its own address (user0, user1, user2). The request log is
        // cleared after the sign-up, so that its first line is the sign-in's request for
        // parameters.
        ASSERT_TRUE(sign_up(c.username, fmt::format("user{}@example.test", n++), "pw"));
        clear_requests();
        EXPECT_TRUE(signed_in(sign_in(c.typed, "pw")));
        const auto lines = request_lines();
        // front() on an empty vector is undefined, so an empty log must end the test here.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "GET " + c.target);
    }
}

// Leaves each test with a sign-in that has passed the password step and waits for its code, kept
// in `pending_`.
class TotpFixture : public AuthFlowFixture {
protected:
    void SetUp() override {
        AuthFlowFixture::SetUp();
        // A fatal assertion in the base's SetUp returns only from that function, so the failure is
        // checked for here before anything is built on it.
        if (HasFatalFailure()) return;
        auto signed_up = sign_up("hopper", "hopper@example.test", "cobol");
        ASSERT_TRUE(signed_up) << signed_up.error().chain_text();
        account_id_ = signed_up->response.user_id.to_string();
        // The second factor is switched on only after the sign-up, so the sign-in that follows is
        // the first to be asked for a code.
        hook("POST", "test/accounts/" + account_id_ + "/totp");
        auto outcome = sign_in("hopper", "cobol");
        ASSERT_TRUE(outcome) << outcome.error().chain_text();
        // get_if gives null when the sign-in ended in another outcome, such as a complete login.
        // The fatal assertion then keeps the lines below from dereferencing it.
        auto* totp = std::get_if<signin::SigninOutcome::TotpRequired>(&outcome->value);
        ASSERT_NE(totp, nullptr);
        EXPECT_FALSE(totp->mfa_state_id.empty());
        // The account key is already derived at this point, from the password alone; the code adds
        // nothing to it.
        EXPECT_TRUE(totp->crypto_params.enc_key == signed_up->crypto_params.enc_key);
        pending_.emplace(std::move(*totp));
    }

    // Call this at most once in a test: it moves the crypto parameters out of `pending_`, and a
    // second call would hand over what is left of them.
    Result<signin::LoginSuccess> complete(std::string code) {
        return run(signin::complete_totp_login(pending_->mfa_state_id, std::move(code),
                                               std::move(pending_->crypto_params), client()));
    }
    // Fetched anew on each call, because a TOTP code holds only for a short time.
    std::string current_code() { return hook("GET", "test/accounts/" + account_id_ + "/totp-code")["code"]; }

    std::string account_id_;
    std::optional<signin::SigninOutcome::TotpRequired> pending_;
};

TEST_F(TotpFixture, SignInCompletesWithTheCurrentCode) {
    // The space before the code and the newline after it stand for a pasted code; they must be
    // trimmed away before it is checked.
    auto login = complete(" " + current_code() + "\n");
    ASSERT_TRUE(login) << login.error().chain_text();
    EXPECT_EQ(login->response.user_id.to_string(), account_id_);
    EXPECT_TRUE(opens_unlock_verifier(login->crypto_params));
    EXPECT_EQ(vault_key_of(*login).size(), 32u);
}

TEST_F(TotpFixture, WrongCodeIsRefused) {
    const std::string code = current_code();
    // Only the first digit changes, to the next one, with 9 going round to 0: "123456" becomes
    // "223456" and "987654" becomes "087654". The result is still all digits and of the same
    // length, yet cannot equal the current code.
    const std::string wrong = std::string(1, code[0] == '9' ? '0' : static_cast<char>(code[0] + 1)) + code.substr(1);
    auto login = complete(wrong);
    ASSERT_FALSE(login);
    EXPECT_EQ(login.error().message(), "Invalid verification code");
}

TEST_F(AuthFlowFixture, LoginSuccessIsStoredAndBecomesTheLiveSession) {
    auto signed_up = sign_up("lovelace", "lovelace@example.test", "engine");
    ASSERT_TRUE(signed_up) << signed_up.error().chain_text();
    // Whatever the checks need is taken out first, since store_login receives the login by move.
    // The account key is cloned for the same reason.
    const auto id = signed_up->response.user_id;
    const auto token = signed_up->response.device_token;
    const SecureBytes enc_key = signed_up->crypto_params.enc_key.clone();
    const SecureBytes vault_key = vault_key_of(*signed_up);
    store_login(std::move(*signed_up));

    {
        auto connection = shared::db::db_conn(app());
        auto state = connection->query_row(
            "SELECT remembered_access_state FROM accounts WHERE id = ?1",
            [](const shared::db::Statement& row) { return row.column_text(0); }, id);
        ASSERT_TRUE(state);
        EXPECT_EQ(*state, "unlockable");
        auto sealed = connection->query_row(
            "SELECT key FROM vaults WHERE account_id = ?1",
            [](const shared::db::Statement& row) { return row.column_blob(0); }, id);
        ASSERT_TRUE(sealed);
        // The vault's row holds the vault key encrypted under the account key, with a label made
        // from the account's id. Opening it must give the very key that the sign-up reply carried.
        auto opened =
            shared::crypto::decrypt_crypto_key(enc_key.span(), shared::crypto::local_vault_key_label(id), *sealed);
        ASSERT_TRUE(opened);
        EXPECT_TRUE(*opened == vault_key);
    }
    auto stored_key = shared::kv::read_secure<std::string>(shared::kv::account_enc_key_entry(id));
    // Two checks in one: the first says that the read succeeded, the second that an entry was
    // found. Only then is the double dereference below valid.
    ASSERT_TRUE(stored_key && *stored_key);
    EXPECT_EQ(**stored_key, quorvane_core::hex_encode(enc_key.span()));
    auto stored_token = shared::kv::read_secure<session::DeviceToken>(shared::kv::device_token_entry(id));
    ASSERT_TRUE(stored_token && *stored_token);
    EXPECT_EQ(**stored_token, token);
    // Apart from the stored copy, the token must also be in the running program's session,
    // together with the account.
    ASSERT_TRUE(session::DEVICE_TOKEN().load());
    EXPECT_EQ(*session::DEVICE_TOKEN().load(), token);
    EXPECT_EQ(session::account(app()).id, id);
}

// The reset is followed from the server to the local database and the secure store, then proved by
// signing in with the new password and failing with the old one. The vault key is noted at the
// start, as it must come through unchanged.
TEST_F(AuthFlowFixture, PasswordResetKeepsTheVaultAndReplacesThePassword) {
    auto signed_up = sign_up("turing", "turing@example.test", "enigma");
    ASSERT_TRUE(signed_up) << signed_up.error().chain_text();
    const quorvane_core::Uuid account_id = signed_up->response.user_id;
    const quorvane_core::Uuid vault_id = signed_up->response.vault.id;
    const SecureBytes vault_key = vault_key_of(*signed_up);
    // The reset is made from a device where the account is unlocked: its requests are device-signed.
    store_login(std::move(*signed_up));
    const std::string token = hook("POST", "test/accounts/" + account_id.to_string() + "/reset-token")["token"];

    // The token is padded with spaces, which must not matter. The vault key goes in as a clone,
    // because the original is compared with what comes out.
    auto reset =
        run(auth::reset::trusted_password_reset({"  " + token + " ", secret("bombe"), secret("bombe")}, client(),
                                                account_id, vault_key.clone(), app().background_executor()));
    ASSERT_TRUE(reset) << reset.error().chain_text();
    // The result of the reset has the three parts of a login's crypto parameters, so they are put
    // together here for the common check. The key is cloned since `reset` is still used below.
    EXPECT_TRUE(opens_unlock_verifier({reset->kdf, reset->verification_blob, reset->enc_key.clone()}));
    // Only the wrapping changes: the same vault key is now encrypted under the new account key,
    // with the label the local vault row uses.
    auto local_key = shared::crypto::decrypt_crypto_key(
        reset->enc_key.span(), shared::crypto::local_vault_key_label(account_id), reset->local_vault_key);
    ASSERT_TRUE(local_key);
    EXPECT_TRUE(*local_key == vault_key);

    {
        auto connection = shared::db::db_conn(app());
        // The reset call has dealt with the server; this call writes its result to the local rows
        // of the account and the vault. Salt, blob and wrapped key belong together, for the new
        // vault row opens only with the key derived from the new password and salt.
        auto persisted = auth::reset::persist_trusted_password_reset(*connection, account_id, vault_id, *reset);
        ASSERT_TRUE(persisted) << persisted.error().chain_text();
        auto row = connection->query_row(
            "SELECT kdf_salt, verification_blob FROM accounts WHERE id = ?1",
            [](const shared::db::Statement& s)
                -> Result<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> {
                return std::pair{*s.column_blob(0), *s.column_blob(1)};
            },
            account_id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->first, reset->kdf.salt);
        EXPECT_EQ(row->second, reset->verification_blob);
        auto key = connection->query_row(
            "SELECT key FROM vaults WHERE id = ?1", [](const shared::db::Statement& s) { return s.column_blob(0); },
            vault_id);
        ASSERT_TRUE(key);
        EXPECT_EQ(*key, reset->local_vault_key);
    }
    // The secure store must have followed as well: the old account key that store_login put there
    // is replaced by the new one, again as hex.
    auto stored_key = shared::kv::read_secure<std::string>(shared::kv::account_enc_key_entry(account_id));
    ASSERT_TRUE(stored_key && *stored_key);
    EXPECT_EQ(**stored_key, quorvane_core::hex_encode(reset->enc_key.span()));

    // A full sign-in derives everything from what the server now holds, so equal salts and keys
    // show that server and device agree after the reset.
    auto login = signed_in(sign_in("turing", "bombe"));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->crypto_params.kdf.salt, reset->kdf.salt);
    EXPECT_TRUE(login->crypto_params.enc_key == reset->enc_key);
    EXPECT_TRUE(vault_key_of(*login) == vault_key);

    auto old = sign_in("turing", "enigma");
    ASSERT_FALSE(old);
    EXPECT_EQ(old.error().chain_text(), "Invalid credentials");
}

TEST_F(AuthFlowFixture, RejectedResetTokenEndsTheResetAtItsStart) {
    auto signed_up = sign_up("hamilton", "hamilton@example.test", "apollo");
    ASSERT_TRUE(signed_up);
    const auto account_id = signed_up->response.user_id;
    const SecureBytes vault_key = vault_key_of(*signed_up);
    store_login(std::move(*signed_up));
    clear_requests();

    auto reset = run(auth::reset::trusted_password_reset({"not-a-token", secret("x"), secret("x")}, client(),
                                                         account_id, vault_key.clone(), app().background_executor()));
    ASSERT_FALSE(reset);
    EXPECT_EQ(reset.error().message(), "The reset token is not valid or has expired.");
    // The start is the last request: once the token is refused, nothing is sent that could change
    // the password.
    EXPECT_EQ(request_lines(), (std::vector<std::string>{"GET /auth/params", "POST /auth/password-reset/start"}));
}

// A server whose OPAQUE replies are not of this suite's shape: the flows stop before their finishing request.
TEST_F(AuthFlowFixture, MalformedOpaqueRepliesStopTheFlows) {
    // The reply is well-formed JSON with the expected fields, but its OPAQUE message is 63 bytes
    // long, so it gets past the JSON parser and is refused by the OPAQUE step.
    hook("POST", "test/faults",
         {{"method", "POST"},
          {"path", "auth/register/start"},
          {"status", 200},
          {"body", {{"registration_state_id", "s"}, {"opaque_registration_response", std::vector<int>(63, 1)}}}});
    auto signed_up = sign_up("noether", "noether@example.test", "rings");
    ASSERT_FALSE(signed_up);
    EXPECT_TRUE(signed_up.error().message().starts_with("opaque registration response invalid: "))
        << signed_up.error().message();

    // The same name and address are free because the first attempt ended before its finish. The
    // fault is not deleted in between: without "always" it served one request and is gone.
    ASSERT_TRUE(sign_up("noether", "noether@example.test", "rings"));
    hook("POST", "test/faults",
         {{"method", "POST"},
          {"path", "auth/login/start"},
          {"status", 200},
          {"body", {{"login_state_id", "s"}, {"opaque_credential_response", std::vector<int>(320, 0)}}}});
    // Cleared after the successful sign-up, whose own register/finish would otherwise be counted
    // below.
    clear_requests();
    auto outcome = sign_in("noether", "rings");
    ASSERT_FALSE(outcome);
    // An unusable reply of 320 zero bytes ends in the same words as a wrong password.
    EXPECT_EQ(outcome.error().chain_text(), "Invalid credentials");
    const auto lines = request_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "POST /auth/register/finish"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "POST /auth/login/finish"), 0);
}

// A server that answers with costs outside what this client accepts ends sign-up, sign-in and password reset before
// any key is derived or anything is sent: no key is ever made weak by the server's choice, nor too costly to make.
TEST_F(AuthFlowFixture, ServerCostsOutsideTheClientsBoundsEndEveryFlowBeforeAKeyIsMade) {
    // The account, its login and the reset token are made while the server still has its usual
    // costs; under the costs set below, this sign-up would itself be refused.
    auto signed_up = sign_up("shannon", "shannon@example.test", "entropy");
    ASSERT_TRUE(signed_up) << signed_up.error().chain_text();
    const auto account_id = signed_up->response.user_id;
    const SecureBytes vault_key = vault_key_of(*signed_up);
    store_login(std::move(*signed_up));
    const std::string token = hook("POST", "test/accounts/" + account_id.to_string() + "/reset-token")["token"];

    const crypto::KdfCostBounds bounds = crypto::kdf_cost_bounds();
    const auto costs = [](std::uint64_t memory, std::uint64_t iterations, std::uint64_t parallelism) {
        return Json{{"memory", memory}, {"iterations", iterations}, {"parallelism", parallelism}};
    };
    struct Case {
        const char* name;
        Json kdf;
        const char* refusal;
    };
    // The first case lies one below the memory floor, the second one above the memory ceiling,
    // widened to 64 bits first so that the addition can't wrap. The third has one lane too many
    // and takes at least 8 units of memory per lane: with a maximum of 4 lanes it would ask for 5
    // lanes and no less than 40 units.
    const Case cases[] = {
        {"memory under the floor", costs(bounds.floor.memory - 1, bounds.floor.iterations, bounds.floor.parallelism),
         "The server asked for key-derivation costs below this client's minimum: "},
        {"memory over the ceiling", costs(std::uint64_t{bounds.max_memory} + 1, 1, bounds.floor.parallelism),
         "The server asked for key-derivation costs above this client's maximum: "},
        {"lanes over the ceiling",
         costs(std::max<std::uint64_t>(bounds.floor.memory, 8 * (bounds.max_parallelism + 1)), bounds.floor.iterations,
               bounds.max_parallelism + 1),
         "The server asked for key-derivation costs above this client's maximum: "},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This must come before the account is made, so that the account gets these costs. Sign-up
        // and reset then meet them in the general parameters, and sign-in in those of the account.
        hook("POST", "test/config", {{"kdf", c.kdf}});
        // An account whose key the server says was made with these costs.
        const std::string username = fmt::format("weak{}", n++);
        hook("POST", "test/accounts", {{"username", username}, {"password", "pw"}});
        clear_requests();

        // The parameter is generic because the three flows return different result types. A fatal
        // assertion in here leaves only the lambda, so the remaining flows are still tried.
        const auto refused = [&](const auto& outcome) {
            ASSERT_FALSE(outcome);
            EXPECT_TRUE(outcome.error().message().starts_with(c.refusal)) << outcome.error().chain_text();
        };
        // The counter has already moved on: the first pass has the existing account "weak0" and
        // tries to sign up "new1".
        refused(sign_up(fmt::format("new{}", n), fmt::format("new{}@example.test", n), "pw"));
        refused(sign_in(username, "pw"));
        // One token serves all the passes, since the flow ends before the request that would
        // present it to the server.
        refused(run(auth::reset::trusted_password_reset({token, secret("new pw"), {}}, client(), account_id,
                                                        vault_key.clone(), app().background_executor())));
        // One request for each flow, in the order of the calls above: each reads its costs and
        // stops there.
        EXPECT_EQ(request_lines(),
                  (std::vector<std::string>{"GET /auth/params", "GET /auth/params/" + username, "GET /auth/params"}));
    }
}

TEST_F(AuthFlowFixture, RegistrationThatIsClosedOrByInvitationIsSaidSo) {
    // A server without "server-info" takes anyone; one that has it says how it takes new accounts.
    EXPECT_EQ(run(auth::signup::registration_mode(client())), auth::signup::RegistrationMode::Open);
    for (const auto& [mode, expected] : std::vector<std::pair<std::string, auth::signup::RegistrationMode>>{
             {"open", auth::signup::RegistrationMode::Open},
             {"closed", auth::signup::RegistrationMode::Closed},
             {"invite", auth::signup::RegistrationMode::Invite}}) {
        hook("POST", "test/faults", {{"path", "server-info"}, {"status", 200}, {"body", {{"registration", mode}}}});
        EXPECT_EQ(run(auth::signup::registration_mode(client())), expected) << mode;
        hook("DELETE", "test/faults");
    }
    // A mode the client doesn't know is an error; it is not taken for open registration, as a
    // missing "server-info" is.
    hook("POST", "test/faults", {{"path", "server-info"}, {"status", 200}, {"body", {{"registration", "maybe"}}}});
    auto unknown = run(auth::signup::registration_mode(client()));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "unknown registration mode: maybe");
    hook("DELETE", "test/faults");

    // Each refusal of the registration's start becomes the screen's sentence; nothing is made.
    const std::pair<std::string, std::string_view> refusals[] = {
        {"registration_closed", auth::signup::kRegistrationClosed},
        {"invite_required", auth::signup::kInviteRequired},
        {"invite_invalid", auth::signup::kInviteInvalid},
    };
    // All three refusals have the same status and the same message, so only the "code" in the body
    // can decide which sentence is shown.
    for (const auto& [code, text] : refusals) {
        hook("POST", "test/faults",
             {{"path", "auth/register/start"}, {"status", 403}, {"body", {{"code", code}, {"message", "no"}}}});
        auto refused = sign_up("hopper", "hopper@example.test", "compiler", "  FRIEND-1234  ");
        ASSERT_FALSE(refused) << code;
        EXPECT_EQ(refused.error().message(), text) << code;
        hook("DELETE", "test/faults");
    }

    // The invite code goes with the registration's start, trimmed; a blank one is left out.
    hook("POST", "test/requests/bodies", {{"capture", true}});
    clear_requests();
    // The name refused three times above is accepted now, which shows that those attempts left no
    // account behind.
    ASSERT_TRUE(sign_up("hopper", "hopper@example.test", "compiler", "  FRIEND-1234  "));
    ASSERT_TRUE(sign_up("lovelace", "lovelace@example.test", "engine", "   "));
    std::vector<Json> starts;
    for (const auto& request : requests()) {
        if (request["target"] == "/auth/register/start")
            starts.push_back(Json::parse(request["body"].get<std::string>()));
    }
    // The indexing below needs both entries. They stand in the order of sending: the first is
    // hopper's, the second lovelace's.
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0]["invite_code"], "FRIEND-1234");
    EXPECT_FALSE(starts[1].contains("invite_code"));
}

TEST_F(AuthFlowFixture, ServerErrorsArePassedOn) {
    ASSERT_TRUE(sign_up("lamarr", "lamarr@example.test", "spread spectrum"));
    struct Case {
        Json fault;
        std::string message;
    };
    // A bare 401 at the finish keeps the server's own text and is not turned into "Invalid
    // credentials". The path "auth/params/" also covers the identifier that follows it; its reply
    // lacks the salt. The empty object at the end is valid JSON but fits none of the forms a login
    // reply can have.
    const Case cases[] = {
        {{{"path", "auth/login/finish"}, {"status", 401}}, "injected status 401"},
        {{{"path", "auth/params/"}, {"status", 200}, {"body", {{"memory", 64}, {"iterations", 1}}}},
         "parse JSON response: missing field `salt`"},
        {{{"path", "auth/login/finish"}, {"status", 200}, {"body", Json::object()}},
         "parse JSON response: data did not match any variant of untagged enum LoginResponse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault.dump());
        hook("POST", "test/faults", c.fault);
        auto outcome = sign_in("lamarr", "spread spectrum");
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(outcome.error().message().starts_with(c.message)) << outcome.error().message();
        hook("DELETE", "test/faults");
    }
}

}  // namespace
}  // namespace quorvane::auth_testing

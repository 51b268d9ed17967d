// Our OPAQUE client against @serenity-kit/opaque, an independent implementation run by Node.js
// (tools/account_server/test_support/opaque_oracle.js). The library plays the server, and also a second client that
// is handed the same random inputs as ours, so that the client messages and keys can be compared byte for byte.

#include "quorvane_core/crypto/opaque/opaque_client.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_testing/process.hpp"
#include "test_bytes.hpp"

namespace quorvane_core::crypto::opaque {
namespace {

using nlohmann::json;
using testing::bytes_of;
using testing::counting;

std::string hex(std::span<const std::uint8_t> bytes) { return hex_encode(bytes); }

Bytes unhex(const json& value) {
    auto bytes = hex_decode(value.get<std::string>());
    return bytes ? *bytes : Bytes{};
}

// One request to the library; fails the test when the script does not run.
json oracle(json request) {
    const std::string script = std::string(QUORVANE_ACCOUNT_SERVER_DIR) + "/test_support/opaque_oracle.js";
    auto result = quorvane_testing::run_process({"node", script}, request.dump());
    EXPECT_EQ(result.status, 0) << result.err;
    auto reply = json::parse(result.out, nullptr, false);
    EXPECT_FALSE(reply.is_discarded()) << result.out;
    return reply;
}

// The same key stretching in both implementations' terms.
struct Stretching {
    KeyStretching ours;
    json theirs;
};

Stretching cheap_argon2id() {
    return {KeyStretching::argon2id(1024, 1, 2),
            {{"argon2id-custom", {{"memory", 1024}, {"iterations", 1}, {"parallelism", 2}}}}};
}

Configuration configuration_of(const Stretching& stretching) { return Configuration{stretching.ours, {}, {}, {}}; }

// The library's login state for the inputs our client started with.
json login_inputs(const LoginStart& start, std::span<const std::uint8_t> client_nonce) {
    return {{"blind", hex(start.state.blind.span())},
            {"request", hex(start.request)},
            {"client_secret", hex(start.state.client_secret.span())},
            {"client_nonce", hex(client_nonce)}};
}

// The library's server answering a login start against `record`.
json library_server_login(const std::string& server_setup, const Bytes& record, const Bytes& request,
                          const json& identifiers = nullptr) {
    json call = {{"op", "server_login"},
                 {"server_setup", server_setup},
                 {"identifier", "user-1"},
                 {"record", hex(record)},
                 {"request", hex(request)}};
    if (!identifiers.is_null()) call["identifiers"] = identifiers;
    return oracle(call);
}

// The library's client finishing a login from the same state and response as ours.
json library_client_finish(const LoginStart& start, std::span<const std::uint8_t> client_nonce,
                           const std::string& password, const Bytes& response, const json& stretching) {
    json call = login_inputs(start, client_nonce);
    call.update(
        {{"op", "finish_login"}, {"password", password}, {"response", hex(response)}, {"stretching", stretching}});
    return oracle(call);
}

// The library's server takes our finalization and agrees on the session key.
void expect_server_accepts(const json& server, const LoginFinish& finish, const json& identifiers = nullptr) {
    json call = {{"op", "server_finish_login"},
                 {"server_state", server["server_state"]},
                 {"finalization", hex(finish.finalization)}};
    if (!identifiers.is_null()) call["identifiers"] = identifiers;
    const json accepted = oracle(call);
    ASSERT_FALSE(accepted.contains("failed")) << accepted.dump();
    EXPECT_EQ(accepted["session_key"].get<std::string>(), hex(finish.session_key.span()));
}

// Registration by our client against the library's server.
struct Registered {
    std::string server_setup;
    RegistrationFinish finish;
    Bytes response;
    RegistrationStart start;
};

Registered register_with_library(const Bytes& password, const Configuration& configuration,
                                 const std::string& identifier = "user-1") {
    auto start = start_registration(password);
    EXPECT_TRUE(start) << start.error().chain_text();
    EXPECT_EQ(start->request.size(), kRegistrationRequestLength);
    const json reply =
        oracle({{"op", "registration_response"}, {"identifier", identifier}, {"request", hex(start->request)}});
    const Bytes response = unhex(reply["response"]);
    EXPECT_EQ(response.size(), kRegistrationResponseLength);
    auto decoded = decode_registration_response(response);
    EXPECT_TRUE(decoded) << decoded.error().chain_text();
    auto finish = finish_registration(start->state, password, *decoded, configuration);
    EXPECT_TRUE(finish) << finish.error().chain_text();
    EXPECT_EQ(finish->record.size(), kRegistrationRecordLength);
    return Registered{reply["server_setup"].get<std::string>(), std::move(*finish), response, std::move(*start)};
}

// A login start with fixed random inputs, so that the library's client can be given the same ones.
struct FixedLoginStart {
    LoginStart start;
    Bytes client_nonce;
};

FixedLoginStart start_fixed_login(const Bytes& password, std::uint8_t seed_byte) {
    const Bytes nonce = counting(seed_byte, kNonceLength);
    const Bytes keyshare_seed = counting(static_cast<std::uint8_t>(seed_byte + 0x40), 32);
    auto start = start_login(password, LoginStartInputs{{}, nonce, keyshare_seed});
    EXPECT_TRUE(start) << start.error().chain_text();
    EXPECT_EQ(start->request.size(), kCredentialRequestLength);
    return FixedLoginStart{std::move(*start), nonce};
}

// The library blinds with a random scalar it keeps in its state; ours, handed that scalar, must make the same
// element. This pins hash-to-group (expand_message_xmd, the one-way map) and the scalar multiplication.
TEST(OpaqueClientTest, BlindedPasswordMatchesTheLibrary) {
    const std::vector<std::string> passwords = {"correct horse battery staple", " leading and trailing ",
                                                "p\xc3\xa4ssw\xc3\xb6rd \xf0\x9f\x94\x91", std::string(1000, 'x')};
    for (const auto& password : passwords) {
        SCOPED_TRACE(password.substr(0, 40));
        const json reply = oracle({{"op", "start_registration"}, {"password", password}});
        auto ours = start_registration(bytes_of(password), unhex(reply["blind"]));
        ASSERT_TRUE(ours) << ours.error().chain_text();
        EXPECT_EQ(hex(ours->request), reply["request"].get<std::string>());
    }
}

TEST(OpaqueClientTest, RegistrationAndLoginInteroperate) {
    const Bytes password = bytes_of("correct horse battery staple");
    const Stretching stretching = cheap_argon2id();
    const Configuration configuration = configuration_of(stretching);
    Registered registered = register_with_library(password, configuration);

    // The library's client, finishing the same registration state with the same response, derives the same
    // masking key (the record's middle); public key and envelope depend on the envelope nonce each side drew.
    const json theirs = oracle({{"op", "finish_registration"},
                                {"password", "correct horse battery staple"},
                                {"blind", hex(registered.start.state.blind.span())},
                                {"request", hex(registered.start.request)},
                                {"response", hex(registered.response)},
                                {"stretching", stretching.theirs}});
    const Bytes their_record = unhex(theirs["record"]);
    ASSERT_EQ(their_record.size(), kRegistrationRecordLength);
    EXPECT_EQ(hex(std::span(registered.finish.record).subspan(32, 64)), hex(std::span(their_record).subspan(32, 64)));

    // Login against each record: ours, and the one the library's client made.
    struct Case {
        const char* name;
        Bytes record;
        std::string export_key;
    };
    const Case cases[] = {{"our record", registered.finish.record, hex(registered.finish.export_key.span())},
                          {"library's record", their_record, theirs["export_key"].get<std::string>()}};
    std::uint8_t seed = 0x10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixedLoginStart login = start_fixed_login(password, seed++);
        const json server = library_server_login(registered.server_setup, c.record, login.start.request);
        const Bytes response = unhex(server["response"]);
        ASSERT_EQ(response.size(), kCredentialResponseLength);

        auto finish = finish_login(login.start.state, password, response, configuration);
        ASSERT_TRUE(finish) << finish.error().chain_text();
        ASSERT_EQ(finish->finalization.size(), kCredentialFinalizationLength);
        EXPECT_EQ(hex(finish->export_key.span()), c.export_key);

        const json their_finish = library_client_finish(login.start, login.client_nonce, "correct horse battery staple",
                                                        response, stretching.theirs);
        ASSERT_FALSE(their_finish.contains("failed"));
        EXPECT_EQ(hex(finish->finalization), their_finish["finalization"].get<std::string>());
        EXPECT_EQ(hex(finish->session_key.span()), their_finish["session_key"].get<std::string>());
        EXPECT_EQ(hex(finish->server_public_key), their_finish["server_public_key"].get<std::string>());

        expect_server_accepts(server, *finish);
    }
}

// The configuration the application uses: Argon2id with 64 MiB, 3 passes and 4 lanes, no identities, empty context.
// It is the library's "memory-constrained" stretching.
TEST(OpaqueClientTest, ApplicationStretchingInteroperates) {
    const Bytes password = bytes_of("a password of the product configuration");
    const Stretching stretching{KeyStretching::argon2id(65536, 3, 4), "memory-constrained"};
    const Configuration configuration = configuration_of(stretching);
    Registered registered = register_with_library(password, configuration);

    FixedLoginStart login = start_fixed_login(password, 0x20);
    const json server = library_server_login(registered.server_setup, registered.finish.record, login.start.request);
    const Bytes response = unhex(server["response"]);
    auto finish = finish_login(login.start.state, password, response, configuration);
    ASSERT_TRUE(finish) << finish.error().chain_text();
    EXPECT_TRUE(finish->export_key == registered.finish.export_key);

    // The stretching is the client's alone (the server never sees it): only the library's client, given the same
    // state and response, can tell whether ours stretches as it does.
    const json their_finish = library_client_finish(
        login.start, login.client_nonce, "a password of the product configuration", response, stretching.theirs);
    ASSERT_FALSE(their_finish.contains("failed"));
    EXPECT_EQ(hex(finish->finalization), their_finish["finalization"].get<std::string>());
    expect_server_accepts(server, *finish);
}

TEST(OpaqueClientTest, CustomIdentitiesInteroperate) {
    const Bytes password = bytes_of("identities");
    const Stretching stretching = cheap_argon2id();
    Configuration configuration = configuration_of(stretching);
    configuration.client_identity = bytes_of("alice@example.test");
    configuration.server_identity = bytes_of("accounts.example.test");
    const json identifiers = {{"client", "alice@example.test"}, {"server", "accounts.example.test"}};
    Registered registered = register_with_library(password, configuration);

    FixedLoginStart login = start_fixed_login(password, 0x30);
    const json server =
        library_server_login(registered.server_setup, registered.finish.record, login.start.request, identifiers);
    const Bytes response = unhex(server["response"]);

    // Without the identities the envelope (which binds them) does not open.
    auto without = finish_login(login.start.state, password, response, configuration_of(stretching));
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().message(), "envelope recovery failed");

    auto finish = finish_login(login.start.state, password, response, configuration);
    ASSERT_TRUE(finish) << finish.error().chain_text();
    expect_server_accepts(server, *finish, identifiers);
}

// Every way a login can go wrong on the client ends in an error before a finalization exists.
TEST(OpaqueClientTest, LoginFailuresAreDetectedByTheClient) {
    const Bytes password = bytes_of("the right password");
    const Stretching stretching = cheap_argon2id();
    const Configuration configuration = configuration_of(stretching);
    Registered registered = register_with_library(password, configuration);

    FixedLoginStart login = start_fixed_login(password, 0x50);
    const json server = library_server_login(registered.server_setup, registered.finish.record, login.start.request);
    const Bytes response = unhex(server["response"]);
    ASSERT_TRUE(finish_login(login.start.state, password, response, configuration));

    Configuration other_stretching = configuration;
    other_stretching.stretching = KeyStretching::argon2id(1024, 2, 2);
    Configuration identity_stretching = configuration;
    identity_stretching.stretching = KeyStretching::identity();
    Configuration with_context = configuration;
    with_context.context = bytes_of("OPAQUE-POC");
    Bytes truncated(response.begin(), response.end() - 1);
    Bytes bad_mac = response;
    bad_mac.back() ^= 0x01;
    Bytes bad_keyshare = response;
    std::fill(bad_keyshare.begin() + 224, bad_keyshare.begin() + 256, 0xff);
    Bytes bad_evaluation = response;
    std::fill(bad_evaluation.begin(), bad_evaluation.begin() + 32, 0x00);
    Bytes flipped_envelope = response;
    flipped_envelope[100] ^= 0x80;

    struct Case {
        const char* name;
        Bytes password;
        const Bytes& response;
        const Configuration& configuration;
        const char* error;
    };
    const Case cases[] = {
        {"wrong password", bytes_of("the wrong password"), response, configuration, "envelope recovery failed"},
        {"password with a trailing space", bytes_of("the right password "), response, configuration,
         "envelope recovery failed"},
        {"other stretching costs", password, response, other_stretching, "envelope recovery failed"},
        {"no stretching", password, response, identity_stretching, "envelope recovery failed"},
        {"a context the server does not use", password, response, with_context, "server authentication failed"},
        {"tampered server MAC", password, bad_mac, configuration, "server authentication failed"},
        {"tampered envelope", password, flipped_envelope, configuration, "envelope recovery failed"},
        {"truncated response", password, truncated, configuration, "credential response of 319 bytes, expected 320"},
        {"invalid server key share", password, bad_keyshare, configuration, "server key share"},
        {"identity as evaluated element", password, bad_evaluation, configuration, "evaluated element"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto finish = finish_login(login.start.state, c.password, c.response, c.configuration);
        ASSERT_FALSE(finish);
        EXPECT_EQ(finish.error().message(), c.error);
    }

    // The library's client agrees that the wrong password cannot log in.
    EXPECT_TRUE(
        library_client_finish(login.start, login.client_nonce, "the wrong password", response, stretching.theirs)
            .contains("failed"));
}

TEST(OpaqueClientTest, MalformedRegistrationResponsesDoNotDecode) {
    const Bytes password = bytes_of("pw");
    auto start = start_registration(password);
    ASSERT_TRUE(start);
    const json reply = oracle({{"op", "registration_response"}, {"identifier", "u"}, {"request", hex(start->request)}});
    const Bytes response = unhex(reply["response"]);
    Bytes identity_key = response;
    std::fill(identity_key.begin() + 32, identity_key.end(), 0x00);
    Bytes non_canonical = response;
    std::fill(non_canonical.begin(), non_canonical.begin() + 32, 0xff);

    EXPECT_FALSE(decode_registration_response(std::span(response).first(63)));
    EXPECT_FALSE(decode_registration_response(identity_key));
    EXPECT_FALSE(decode_registration_response(non_canonical));
    EXPECT_TRUE(decode_registration_response(response));
}

TEST(OpaqueClientTest, FixedInputsAreChecked) {
    const Bytes password = bytes_of("pw");
    // A scalar at or above the group order, and zero, are no blinds.
    Bytes order_or_more(32, 0xff);
    EXPECT_FALSE(start_registration(password, order_or_more));
    EXPECT_FALSE(start_registration(password, Bytes(32, 0x00)));
    EXPECT_FALSE(start_login(password, LoginStartInputs{{}, Bytes(31, 1), {}}));
    EXPECT_FALSE(start_login(password, LoginStartInputs{{}, {}, Bytes(33, 1)}));

    // Random inputs differ between runs.
    auto a = start_login(password);
    auto b = start_login(password);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->request, b->request);
}

}  // namespace
}  // namespace quorvane_core::crypto::opaque

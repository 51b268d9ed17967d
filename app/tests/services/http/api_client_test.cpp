// The server API client: reply reading and error texts (on in-memory replies), and the decoration of requests by
// `AuthHttpClient` as a scripted peer standing at the API origin sees it.

#include "quorvane/services/http/api_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>

#include "quorvane/services/http/auth_http_client.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/shared/http_client/network_http_client.hpp"
#include "quorvane_core/device_auth/device_auth.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_testing/p256_signature.hpp"
#include "scripted_peer.hpp"
#include "ui_framework/test_app.hpp"

namespace quorvane::http_testing {
namespace {

namespace http = quorvane::services::http;
namespace http_client = quorvane::shared::http_client;
namespace session = quorvane::services::session;
using http_client::Bytes;
using quorvane_core::Result;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Builds a reply in memory, so the reading tests need no connection. The URL matters only for
// error texts, which quote it when the body offers no summary.
http::HttpResponse canned(std::uint16_t status, std::string_view body) {
    http::HttpResponse response;
    response.response.status = status;
    response.response.body = http_client::ResponseBody::from_bytes(bytes_of(body));
    response.url = "https://api.example.test/vaults/push";
    return response;
}

// The summary is what a user sees of a failed reply. An empty optional and an empty string differ:
// the first makes http_error fall back to status and URL, the second is a summary in its own
// right.
TEST(ErrorBodySummaryTest, Cases) {
    const std::string long_text(3000, 'z');
    // The two-byte character takes offsets 2047 and 2048, so a cut after 2048 bytes would split
    // it. The whole character is dropped, which leaves 2047 letters before the ellipsis.
    std::string straddling(2047, 'a');
    straddling += "\xc3\xa9tail";  // a two-byte character over byte 2048
    struct Case {
        std::string name;
        std::string body;
        std::optional<std::string> summary;
    };
    // A non-empty message wins, then code, even an empty one. JSON with neither gives no summary
    // instead of its raw text; only a body that is not JSON is used as plain text, trimmed and
    // cut.
    const std::vector<Case> cases = {
        {"message wins", R"({"message":"Nope","code":"E1"})", "Nope"},
        {"empty message falls back to code", R"({"message":"","code":"E1"})", "E1"},
        {"empty code is still a code", R"({"code":""})", ""},
        {"object without either", R"({"error":"x"})", std::nullopt},
        {"JSON that is not an object", R"("just a string")", std::nullopt},
        {"plain text trimmed", "  bad gateway \n", "bad gateway"},
        {"empty body", "", std::nullopt},
        {"white space only", " \t\r\n", std::nullopt},
        {"Unicode spaces trimmed", "\u1680\u00a0bad gateway\u202f\u205f\u3000", "bad gateway"},
        {"long text cut", long_text, std::string(2048, 'z') + "\u2026"},
        {"cut on a character boundary", straddling, std::string(2047, 'a') + "\u2026"},
        {"invalid UTF-8 replaced", "bad \xff byte", "bad \ufffd byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(http::error_body_summary(bytes_of(c.body)), c.summary) << c.name;
}

// The status text is the fallback for a body without a summary, whether it is empty or, like
// "[1,2]", valid JSON with nothing to quote. A code without a reason phrase, such as 599, gets a
// placeholder.
TEST(HttpErrorTest, SummaryElseStatusAndUrl) {
    EXPECT_EQ(http::http_error(503, "https://h/x", {}).message(), "HTTP 503 Service Unavailable for https://h/x");
    EXPECT_EQ(http::http_error(599, "https://h/x", {}).message(), "HTTP 599 <unknown status code> for https://h/x");
    EXPECT_EQ(http::http_error(404, "https://h/x", bytes_of("[1,2]")).message(), "HTTP 404 Not Found for https://h/x");
    EXPECT_EQ(http::http_error(400, "https://h/x", bytes_of(R"({"message":"bad name"})")).message(), "bad name");
}

}  // namespace

// A one-field reply record. Outside the unnamed namespace: the reply readers' coroutine frames hold one.
struct ReplyProbe {
    std::int64_t n = 0;
    // Ties the JSON name to the member. The same description serves both forms a reply may take:
    // in the object form the field goes by name, in the array form by position, so "[6]" sets n to
    // 6.
    static constexpr auto json_record() {
        return quorvane_core::json::record("Probe", quorvane_core::json::field("n", &ReplyProbe::n));
    }
};

namespace {

// Runs the reply readers, which are coroutines, to completion on a test application. run blocks
// until the task has finished and hands back its result, so each test reads as straight-line code.
class ReplyReadingTest : public ::testing::Test {
protected:
    template <typename T>
    T run(ui::Task<T> task) {
        return test_.block_on(std::move(task));
    }
    ui::TestApp test_;
};

// The statuses sit on both sides of each edge of the success range: 199 and 300 fail, 200 and 299
// pass. The failing replies have empty bodies, so the error text starts with the status.
TEST_F(ReplyReadingTest, ReadBodyAcceptsOnlyTwoHundreds) {
    for (std::uint16_t status : {200, 299}) EXPECT_TRUE(run(http::read_body(canned(status, "ok")))) << status;
    for (std::uint16_t status : {199, 300}) {
        auto body = run(http::read_body(canned(status, "")));
        ASSERT_FALSE(body) << status;
        EXPECT_TRUE(body.error().message().starts_with("HTTP " + std::to_string(status)));
    }
}

TEST_F(ReplyReadingTest, JsonParseFailureShowsPreview) {
    struct Case {
        std::string body;
        std::string preview;
    };
    // The three-byte character takes offsets 1023 to 1025 and would be split by a cut after 1024
    // bytes, so the preview stops at 1023 letters. The case of exactly 1024 bytes shows that a
    // text which just fits gets no ellipsis.
    std::string straddling(1023, 'p');
    straddling += "\xe2\x82\xac and more";  // a three-byte character over byte 1024
    const std::vector<Case> cases = {
        {std::string(2000, 'x'), std::string(1024, 'x') + "\u2026"},
        {std::string(1024, 'y'), std::string(1024, 'y')},
        {straddling, std::string(1023, 'p') + "\u2026"},
    };
    for (const auto& c : cases) {
        auto parsed = run(canned(200, c.body).json<ReplyProbe>());
        ASSERT_FALSE(parsed);
        const std::string& text = parsed.error().message();
        EXPECT_TRUE(text.starts_with("parse JSON response: ")) << text;
        EXPECT_TRUE(text.ends_with("; response preview: " + c.preview)) << text.substr(0, 80);
    }
    // A JSON reply carries the server's data, tokens among them: the error names the field, never the text.
    for (const char* body :
         {R"({"n":"token-abc123"})", R"( [ "token-abc123" ] )", R"({"n":1,"token":"token-abc123")"}) {
        // The three bodies fail in different ways: a string where a number belongs, the same in
        // array form after leading white space, and an object without its closing brace. The last
        // is not valid JSON, yet it must not get the preview that plain text gets.
        auto parsed = run(canned(200, body).json<ReplyProbe>());
        ASSERT_FALSE(parsed) << body;
        EXPECT_TRUE(parsed.error().message().starts_with("parse JSON response: ")) << parsed.error().message();
        // Searches the whole chain, not just the top message, since a nested cause could quote the
        // value as well.
        EXPECT_EQ(parsed.error().chain_text().find("abc123"), std::string::npos) << parsed.error().chain_text();
    }
    // A repeated field is an error; neither the first nor the last value quietly wins.
    auto duplicate = run(canned(200, R"({"n":1,"n":2})").json<ReplyProbe>());
    ASSERT_FALSE(duplicate);
    EXPECT_TRUE(duplicate.error().message().starts_with("parse JSON response: duplicate field `n`"));
    // Fields the record does not know are skipped, so a server may add some without breaking this
    // reader.
    auto good = run(canned(200, R"({"n":5,"unknown":true})").json<ReplyProbe>());
    ASSERT_TRUE(good);
    EXPECT_EQ(good->n, 5);
    auto array_form = run(canned(200, "[6]").json<ReplyProbe>());
    ASSERT_TRUE(array_form);
    EXPECT_EQ(array_form->n, 6);
    // The status is judged before the body is parsed as the record. Otherwise this reply would end
    // in a parse error about `n` and the server's own message would be lost.
    auto failed_status = run(canned(409, R"({"code":"taken","message":"Name taken"})").json<ReplyProbe>());
    ASSERT_FALSE(failed_status);
    EXPECT_EQ(failed_status.error().message(), "Name taken");
}

// error_response succeeds on a 409, because the failure is the data it returns. When the body
// offers just one of code and message, that text fills both; an empty body leaves both unset. The
// raw bytes are kept unchanged in each case.
TEST_F(ReplyReadingTest, ErrorResponseParts) {
    struct Case {
        std::string body;
        std::optional<std::string> code;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases = {
        {R"({"code":"E1"})", "E1", "E1"},
        {R"({"message":"Only message"})", "Only message", "Only message"},
        {R"({"code":"vault_sync_conflict","message":"Changed"})", "vault_sync_conflict", "Changed"},
        {"upstream timed out", "upstream timed out", "upstream timed out"},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto reply = run(canned(409, c.body).error_response());
        ASSERT_TRUE(reply) << c.body;
        EXPECT_EQ(reply->status, 409);
        EXPECT_EQ(reply->code, c.code) << c.body;
        EXPECT_EQ(reply->message, c.message) << c.body;
        EXPECT_EQ(std::string(reply->body.begin(), reply->body.end()), c.body);
    }
}

// A hostile server whose reply never ends: the read fails at the cap and the connection is closed, so the peer's
// sending stops far below its own limit.
TEST_F(ReplyReadingTest, EndlessReplyFailsAtTheCap) {
    // 1 GiB is sixteen times the client's cap, so a peer that stops early was stopped by the
    // client. It also ends the loop if the client does not.
    constexpr std::size_t kPeerLimit = std::size_t{1} << 30;
    std::atomic<std::size_t> sent{0};
    ScriptedPeer peer([&](const PeerRequest&) {
        // The head gives no length, so the client cannot refuse the reply in advance and has to
        // count what arrives. The body opens an array that is never closed.
        return PeerAction{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n[",
                          [&](int fd) {
                              // One piece is 65534 digits plus ",1", exactly 64 KiB. The next
                              // piece continues the number that this one ends with, so the joined
                              // text stays a well-formed beginning of an array.
                              const std::string piece = std::string(64 * 1024 - 2, '1') + ",1";
                              while (sent < kPeerLimit) {
                                  // Without MSG_NOSIGNAL, writing to a connection the client has
                                  // closed would raise SIGPIPE, which ends the process by default.
                                  // With it, send returns -1 and the loop stops.
                                  ssize_t n = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
                                  if (n <= 0) return;
                                  sent += static_cast<std::size_t>(n);
                              }
                          }};
    });
    auto client = http_client::NetworkHttpClient::with_user_agent("quorvane/0.1.1", peer.url(""));
    ASSERT_TRUE(client);
    // The client is a parameter and not a capture: a coroutine keeps its parameters in its own
    // frame, while captures stay in the lambda object, which may be gone when the coroutine
    // resumes.
    auto read = run([](std::shared_ptr<http_client::HttpClient> c) -> ui::Task<Result<ReplyProbe>> {
        auto response = co_await http::get_server_json(c, "vaults/pull/x/-1");
        if (!response) co_return std::unexpected(response.error());
        co_return co_await std::move(*response).json<ReplyProbe>();
    }(*client));
    ASSERT_FALSE(read);
    // 67108864 is 64 << 20, the same cap as the constant checked on the next line.
    EXPECT_EQ(read.error().chain_text(), "read response body: the reply is larger than 67108864 bytes");
    EXPECT_EQ(http::kMaxApiReplyBytes, std::size_t{64} << 20);
    // The peer may have sent more than the client read, because bytes wait in socket buffers on
    // both sides. The extra 16 MiB allows for that and is still far from the peer's 1 GiB.
    EXPECT_LT(sent.load(), http::kMaxApiReplyBytes + (16u << 20));
}

TEST(IsServerRequestTest, SameSchemeAndAuthorityOnly) {
    const std::string base = "https://api.example.test";
    struct Case {
        std::string uri;
        bool server;
    };
    // Scheme and host compare without regard to case, and path and query play no part. A different
    // port or a user name before the host makes another authority. The name that merely begins
    // with the API host shows why comparing string prefixes would not do.
    const std::vector<Case> cases = {
        {"https://api.example.test/vaults/push", true},
        {"HTTPS://API.Example.Test/anything?q=1", true},
        {"https://api.example.test", true},
        {"http://api.example.test/vaults/push", false},
        {"https://api.example.test:8443/x", false},
        {"https://cdn.example.test/avatars/a.png", false},
        {"https://api.example.test.evil.test/x", false},
        {"https://user@api.example.test/x", false},
        {"not a uri", false},
    };
    for (const auto& c : cases) EXPECT_EQ(http::is_server_request(c.uri, base), c.server) << c.uri;
}

// Requests as a peer standing at the API origin receives them.
class AuthHttpClientTest : public ::testing::Test {
protected:
    // The peer is already listening when this runs, so its URL can serve as the client's base. The
    // key and token are only prepared here; a test that wants signed requests calls go_live.
    void SetUp() override {
        auto transport = http_client::NetworkHttpClient::with_user_agent("quorvane/0.1.1", api_.url(""));
        ASSERT_TRUE(transport);
        client_ = std::make_shared<http::AuthHttpClient>(*transport);
        auto key = session::generate_p256_pkcs8();
        ASSERT_TRUE(key);
        signer_ = *session::P256DeviceSigner::from_pkcs8(key->span());
        token_.fill(0xab);
    }
    // Token and signer live in slots outside the fixture. If they were left filled, the next test
    // in the same process would start with a live session, and the one that expects no
    // Authorization header would fail.
    void TearDown() override {
        session::DEVICE_TOKEN().clear();
        session::DEVICE_SIGNER().clear();
    }
    // Publishes the token and, unless told otherwise, the signing key. A token without a key is a
    // state of its own, in which requests must fail.
    void go_live(bool with_signer = true) {
        session::DEVICE_TOKEN().store(std::make_shared<const session::DeviceToken>(token_));
        if (with_signer) session::DEVICE_SIGNER().store(signer_);
    }

    // Sends one request by a path relative to the API base and returns the reply's status, or the
    // error. The arguments are passed by value so that the coroutine owns them while it is
    // suspended.
    Result<std::uint16_t> send(http::HttpRequestMethod method, std::string path, std::string body = {}) {
        return test_.block_on([](std::shared_ptr<http::AuthHttpClient> client, http::HttpRequestMethod m, std::string p,
                                 std::string b) -> ui::Task<Result<std::uint16_t>> {
            auto response = co_await http::send_server_request(client, m, p, Bytes(b.begin(), b.end()));
            if (!response) co_return std::unexpected(response.error());
            co_return response->status();
        }(client_, method, std::move(path), std::move(body)));
    }

    // Answers each request alike and records it for the checks. It is declared before the
    // application and the client, so it is destroyed after them.
    ScriptedPeer api_{[](const PeerRequest&) { return PeerAction{plain_reply(200, "OK", "{}"), {}}; }};
    ui::TestApp test_;
    std::shared_ptr<http::AuthHttpClient> client_;
    std::shared_ptr<session::P256DeviceSigner> signer_;
    session::DeviceToken token_{};
};

TEST_F(AuthHttpClientTest, WithoutTokenOnlyClientHeaders) {
    ASSERT_TRUE(send(http::HttpRequestMethod::Get, "auth/params"));
    const PeerRequest seen = api_.requests().at(0);
    // headers returns every value received under a name, so comparing with a one-element list also
    // proves that the header was not sent twice.
    EXPECT_EQ(seen.headers("X-Quorvane-Client"), std::vector<std::string>{"desktop"});
    EXPECT_EQ(seen.headers("X-Quorvane-Client-Version"), std::vector<std::string>{"0.1.1"});
    EXPECT_EQ(seen.headers("X-Quorvane-Client-Protocol"), std::vector<std::string>{"3"});
    EXPECT_TRUE(seen.headers("Authorization").empty());
    EXPECT_TRUE(seen.headers("X-Quorvane-Device-Signature").empty());
}

TEST_F(AuthHttpClientTest, LiveTokenSignsEveryRequestToTheOrigin) {
    go_live();
    ASSERT_TRUE(send(http::HttpRequestMethod::Post, "vaults/ack?x=1"));
    ASSERT_TRUE(send(http::HttpRequestMethod::Get, "vaults/pull/v/-1"));
    auto seen = api_.requests();
    ASSERT_EQ(seen.size(), 2u);
    // The token is 32 bytes of 0xab, sent as 64 lower-case hex digits.
    std::string token_hex;
    for (int i = 0; i < 32; ++i) token_hex += "ab";
    EXPECT_EQ(seen[0].headers("Authorization"), std::vector<std::string>{"Bearer " + token_hex});
    const std::string empty_sha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    EXPECT_EQ(seen[0].headers("Content-Type"), std::vector<std::string>{"application/json"});
    // The POST goes out without a body, but the hash header is present all the same, so the server
    // can check each signed request in one way.
    EXPECT_EQ(seen[0].headers("X-Quorvane-Body-Sha256"), std::vector<std::string>{empty_sha});
    const std::string timestamp = seen[0].headers("X-Quorvane-Device-Timestamp").at(0);
    // Ten digits mean Unix time in seconds; milliseconds would need thirteen.
    EXPECT_TRUE(std::regex_match(timestamp, std::regex("[0-9]{10}"))) << timestamp;
    const std::string nonce = seen[0].headers("X-Quorvane-Device-Nonce").at(0);
    // The pattern is a version 7 UUID: the third group starts with the version digit, the fourth
    // with one of the variant digits 8, 9, a or b.
    EXPECT_TRUE(
        std::regex_match(nonce, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_NE(nonce, seen[1].headers("X-Quorvane-Device-Nonce").at(0));

    // The signature verifies over the canonical text of the request as it went out.
    for (const auto& request : seen) {
        const std::string method = request.head.substr(0, request.head.find(' '));
        // The canonical text is rebuilt from what the peer received, with the hash of the token
        // and not the token itself. If the client changed the method, target, timestamp, nonce or
        // body after signing, the verification below would fail.
        auto parts = quorvane_core::device_auth::device_signature_parts_with_token_hash(
            method, request.target(), request.headers("X-Quorvane-Device-Timestamp").at(0),
            request.headers("X-Quorvane-Device-Nonce").at(0),
            quorvane_core::device_auth::sha256_hex(std::span<const std::uint8_t>(token_)),
            quorvane_core::as_bytes(request.body));
        EXPECT_EQ(request.headers("X-Quorvane-Body-Sha256").at(0), parts.body_sha256);
        auto signature = quorvane_core::base64_decode(request.headers("X-Quorvane-Device-Signature").at(0));
        ASSERT_TRUE(signature);
        EXPECT_TRUE(
            quorvane_testing::p256_signature_verifies(*signer_->public_key(), bytes_of(parts.canonical), *signature))
            << request.target();
    }
    EXPECT_EQ(seen[0].target(), "/vaults/ack?x=1");
}

// The request is refused before anything reaches the peer, so the token does not travel without a
// signature. The error names the method and full URL first, then the missing key.
TEST_F(AuthHttpClientTest, TokenWithoutSignerSendsNothing) {
    go_live(/*with_signer=*/false);
    auto sent = send(http::HttpRequestMethod::Post, "vaults/push", "{}");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().chain_text(), "POST " + api_.url("/vaults/push") + " failed: No device signing key found");
    EXPECT_TRUE(api_.requests().empty());
}

TEST_F(AuthHttpClientTest, OtherOriginsPassUntouched) {
    go_live();
    ScriptedPeer avatars([](const PeerRequest&) { return PeerAction{plain_reply(200, "OK", "png"), {}}; });
    auto future = client_->get(avatars.url("/avatars/a.png"), http_client::EmptyBody{}, true);
    // A transport error becomes -1, which cannot be mistaken for an HTTP status.
    auto status = test_.block_on([](http_client::HttpResponseFuture f) -> ui::Task<int> {
        auto r = co_await std::move(f);
        co_return r ? r->status : -1;
    }(std::move(future)));
    EXPECT_EQ(status, 200);
    const PeerRequest seen = avatars.requests().at(0);
    // Covers the plain client header as well as the token and signature ones: another origin
    // learns neither the session nor which client is asking.
    for (const char* name : {"Authorization", "X-Quorvane-Client", "X-Quorvane-Device-Signature",
                             "X-Quorvane-Device-Nonce", "X-Quorvane-Body-Sha256"}) {
        EXPECT_TRUE(seen.headers(name).empty()) << name;
    }
}

// A signature covers the hash of the body, which must be known before the headers go out, and a
// reader hands over its bytes only while the request is being sent. Such a request is refused
// while a token is live.
TEST_F(AuthHttpClientTest, StreamingBodyIsNotSigned) {
    go_live();
    struct Reader final : http_client::RequestBodyReader {
        Result<std::size_t> read(std::span<std::uint8_t>) override { return std::size_t{0}; }
    };
    http_client::HttpRequest request;
    request.method = "POST";
    request.uri = api_.url("/vaults/push");
    request.body = std::shared_ptr<http_client::RequestBodyReader>(std::make_shared<Reader>());
    auto future = client_->send(std::move(request));
    auto error = test_.block_on([](http_client::HttpResponseFuture f) -> ui::Task<std::string> {
        auto r = co_await std::move(f);
        co_return r ? std::string("sent") : r.error().message();
    }(std::move(future)));
    EXPECT_EQ(error, "Cannot sign streaming request body");
    EXPECT_TRUE(api_.requests().empty());
}

TEST_F(AuthHttpClientTest, TransportFailureNamesRequestAndRootCause) {
    // The test relies on nothing listening on port 1 of the loopback address, so connecting fails
    // at once. No token is live here, so signing cannot be the reason for the failure.
    auto transport = http_client::NetworkHttpClient::with_user_agent("quorvane/0.1.1", "http://127.0.0.1:1");
    client_ = std::make_shared<http::AuthHttpClient>(*transport);
    auto sent = send(http::HttpRequestMethod::Post, "vaults/push", "{}");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(), "POST http://127.0.0.1:1/vaults/push failed");
    ASSERT_NE(sent.error().cause(), nullptr);
    // The root cause sits directly below the message that names the request, with no further layer
    // between or beneath.
    EXPECT_EQ(sent.error().cause()->cause(), nullptr);

    // A raw space and a non-ASCII letter cannot stand in a URI. These fail while the request is
    // being built, hence "build GET" instead of the "failed" text above, and the path is quoted as
    // given.
    for (std::string path : {"has space", "auth/params/\xc3\xa9mile"}) {
        auto bad = send(http::HttpRequestMethod::Get, path);
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().message(), "build GET http://127.0.0.1:1/" + path);
    }
}

}  // namespace
}  // namespace quorvane::http_testing

// The transport against scripted loopback peers: redirects, credential headers across origins, streaming in both
// directions, failures, and abandonment when the awaiting side goes away.

#include "quorvane/shared/http_client/network_http_client.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "quorvane_testing/files.hpp"
#include "quorvane_testing/loopback_ports.hpp"
#include "quorvane_testing/poll.hpp"
#include "quorvane_testing/private_ca.hpp"
#include "quorvane_testing/process.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "scripted_peer.hpp"
#include "ui_framework/test_app.hpp"

namespace quorvane::http_testing {
namespace {

namespace http_client = quorvane::shared::http_client;
using http_client::Bytes;
using quorvane_core::Result;

// Copies byte for byte with an explicit length, so zero bytes inside a body survive and nothing is
// decoded.
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Each test gets its own client and its own test app. The helpers start a request and then drive
// the app on the test's thread until the awaited result is there. Peers are locals of the test
// bodies, so they are gone before the fixture lets go of the client.
class NetworkHttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Creating the client can fail. A fatal failure in SetUp makes GoogleTest skip the test
        // body, so tests may use client_ without checking it.
        auto client = http_client::NetworkHttpClient::with_user_agent(std::string(http_client::kUserAgent));
        ASSERT_TRUE(client);
        client_ = *client;
    }

    // One finished exchange with its body gathered into text, for tests that don't care how the
    // body arrived.
    struct Reply {
        std::uint16_t status = 0;
        http_client::HttpHeaders headers;
        std::string body;
    };

    // Works in two stages: open() waits for the head, then read_all() drains the body. A failure
    // in either comes back as the same kind of error, so a body that breaks off after a good head
    // fails the whole fetch. An HTTP error status such as 500 is not a failure here and comes back
    // as a Reply.
    Result<Reply> fetch(http_client::HttpRequest request) {
        auto response = open(std::move(request));
        if (!response) return std::unexpected(response.error());
        auto body = test_.block_on(http_client::read_all(std::move(response->body)));
        if (!body) return std::unexpected(body.error());
        return Reply{response->status, response->headers, text_of(*body)};
    }

    // Fills in the address alone; the method, headers, body and redirect settings keep the
    // defaults of HttpRequest.
    static http_client::HttpRequest get(std::string url) {
        http_client::HttpRequest request;
        request.uri = std::move(url);
        return request;
    }

    // The response to `request`, its body still to be read.
    Result<http_client::HttpResponse> open(http_client::HttpRequest request) {
        // The lambda captures nothing and takes the future as a parameter on purpose. A coroutine
        // keeps its parameters in its own frame, while captures live in the lambda object, here a
        // temporary that the coroutine could outlive if it were stored. The request is already
        // sent before block_on starts to wait.
        return test_.block_on(
            [](http_client::HttpResponseFuture pending) -> ui::Task<Result<http_client::HttpResponse>> {
                co_return co_await std::move(pending);
            }(client_->send(std::move(request))));
    }
    // Reads one chunk and leaves the rest of the body with the caller, who can go on with another
    // chunk or with read_all. The body is passed on by pointer, which is sound because block_on
    // returns only once the read is over, while the caller's object still exists.
    Result<Bytes> next_chunk(http_client::ResponseBody& body) {
        return test_.block_on([](http_client::ResponseBody* body) -> ui::Task<Result<Bytes>> {
            co_return co_await body->read_chunk();
        }(&body));
    }

    // Members are destroyed in reverse order, so the client goes first, while the app that ran its
    // futures still exists.
    ui::TestApp test_;
    std::shared_ptr<http_client::NetworkHttpClient> client_;
};

// A peer that answers with a chunked body: its first chunk goes out with the head, the last only once released.
class HeldBody {
public:
    // The handler returns the head and the first chunk as text to send at once, plus a callback
    // that gets the socket afterwards and holds back the end of the body. Both lambdas use `this`,
    // so the object must stay where it was built.
    HeldBody(std::string first, std::string last)
        : peer_([this, first = std::move(first), last = std::move(last)](const PeerRequest&) {
              return PeerAction{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk(first),
                                [this, last](int fd) {
                                    std::unique_lock lock(mutex_);
                                    // The predicate covers a release() that came before this wait
                                    // as well as spurious wake-ups. The outcome is ignored: after
                                    // 20 seconds the last chunk goes out anyway, so a test that
                                    // never releases ends late instead of hanging.
                                    released_.wait_for(lock, std::chrono::seconds(20), [this] { return go_on_; });
                                    ScriptedPeer::write_all(fd, chunk(last) + "0\r\n\r\n");
                                }};
          }) {}
    // Runs before the members are destroyed, so a callback still waiting is woken now. Without it,
    // a test that stops early could leave peer_ with a thread waiting out the full 20 seconds.
    ~HeldBody() { release(); }

    std::string url(std::string_view path) const { return peer_.url(path); }
    void release() {
        {
            // The flag changes under the mutex so that the waiter cannot check it, miss the change
            // and then sleep through the notification. It is never set back: once released, later
            // requests get their last chunk without a wait.
            std::lock_guard lock(mutex_);
            go_on_ = true;
        }
        released_.notify_all();
    }

private:
    // Frames text as one HTTP chunk, with its size in hexadecimal: "first" becomes
    // "5\r\nfirst\r\n". The text must not be empty, since a chunk of size 0 marks the end of the
    // body.
    static std::string chunk(const std::string& text) { return fmt::format("{:x}\r\n{}\r\n", text.size(), text); }

    std::mutex mutex_;
    std::condition_variable released_;
    bool go_on_ = false;
    ScriptedPeer peer_;  // last: its thread uses the members above
};

// The headers are compared as whole lists, so a User-Agent or Accept sent twice fails as surely as
// one that is absent or different.
TEST_F(NetworkHttpClientTest, IdentifiesItselfAndSetsNoProxy) {
    ScriptedPeer peer([](const PeerRequest&) { return PeerAction{plain_reply(200, "OK", "hi"), {}}; });
    EXPECT_EQ(client_->user_agent(), "quorvane/0.1.1");
    EXPECT_EQ(client_->proxy(), std::nullopt);
    auto reply = fetch(get(peer.url("/agent")));
    ASSERT_TRUE(reply) << reply.error().chain_text();
    EXPECT_EQ(reply->body, "hi");
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0].headers("User-Agent"), std::vector<std::string>{"quorvane/0.1.1"});
    EXPECT_EQ(peer.requests()[0].headers("Accept"), std::vector<std::string>{"*/*"});
}

// A program the process starts while the client exists (a tab's shell, a helper) holds none of the client's
// descriptors: its connections and libcurl's own wake-up socket pair are all close-on-exec. (The scripted peer's
// sockets are TCP ones of the test; the client's pair is the only local one.)
TEST_F(NetworkHttpClientTest, ItsDescriptorsAreCloseOnExec) {
    ScriptedPeer peer([](const PeerRequest&) { return PeerAction{plain_reply(200, "OK", "hi"), {}}; });
    // A request has to finish first, so that the client has really opened its descriptors before
    // they are counted.
    ASSERT_TRUE(fetch(get(peer.url("/fds"))));
    int local_sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        int domain = 0;
        socklen_t length = sizeof(domain);
        // The call fails for descriptors that are not sockets, such as files, pipes and the one
        // that lists this directory. Those are skipped along with the TCP sockets, which leaves
        // the local ones.
        if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || domain != AF_UNIX) continue;
        ++local_sockets;
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "the local socket " << fd << " is close-on-exec";
    }
    // Without this lower bound the test would pass with nothing checked if the loop found no local
    // socket at all.
    EXPECT_GE(local_sockets, 2) << "libcurl's wake-up pair is there to be checked";
}

// A 500 answer must arrive as a successful Result with its body intact. The header sent twice must
// keep both values in the order received, and must be found under a name that differs in case.
TEST_F(NetworkHttpClientTest, ErrorStatusesAreResponses) {
    ScriptedPeer peer([](const PeerRequest&) {
        return PeerAction{plain_reply(500, "Internal Server Error", "boom", "X-Repeated: a\r\nX-Repeated: b\r\n"), {}};
    });
    auto reply = fetch(get(peer.url()));
    ASSERT_TRUE(reply) << reply.error().chain_text();
    EXPECT_EQ(reply->status, 500);
    EXPECT_EQ(reply->body, "boom");
    EXPECT_EQ(reply->headers.get_all("x-repeated"), (std::vector<std::string_view>{"a", "b"}));
}

TEST_F(NetworkHttpClientTest, HeaderNamedTwiceGoesOutOnceWithLastValue) {
    ScriptedPeer peer([](const PeerRequest&) { return PeerAction{plain_reply(200, "OK", ""), {}}; });
    auto request = get(peer.url());
    // append() is used because set() would not put the name to the test: the request is meant to
    // carry two entries whose names differ only in case, and the client has to merge them when it
    // sends.
    request.headers.append("X-Twice", "first");
    request.headers.append("x-twice", "second");
    ASSERT_TRUE(fetch(std::move(request)));
    EXPECT_EQ(peer.requests()[0].headers("X-Twice"), std::vector<std::string>{"second"});
}

TEST_F(NetworkHttpClientTest, PostBodiesGoOutExactly) {
    ScriptedPeer peer([](const PeerRequest&) { return PeerAction{plain_reply(200, "OK", ""), {}}; });
    std::string big(3 * 1024 * 1024, 'x');
    // Every 97th byte gets a letter that depends on its position: index 0 gives 'a', 97 gives 't'
    // (97 % 26 = 19), 194 gives 'm'. Blocks that are lost, repeated or swapped therefore tend to
    // show up in the comparison, which a body of nothing but 'x' would hide.
    for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(fetch([&] {
        http_client::HttpRequest request;
        request.method = "POST";
        request.uri = peer.url("/json");
        request.headers.set("Content-Type", "application/json");
        request.body = Bytes(big.begin(), big.end());
        return request;
    }()));
    auto seen = peer.requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().body, big);
    EXPECT_EQ(seen.back().headers("Content-Type"), std::vector<std::string>{"application/json"});
    // libcurl adds "Expect: 100-continue" to large uploads by itself, which makes the client wait
    // for a go-ahead before it sends the body. This body of 3 MiB is large enough to bring that
    // out.
    EXPECT_TRUE(seen.back().headers("Expect").empty());

    // A POST without a body must still state a length of 0, so that the server does not wait for
    // one.
    http_client::HttpRequest empty;
    empty.method = "POST";
    empty.uri = peer.url("/empty");
    ASSERT_TRUE(fetch(std::move(empty)));
    EXPECT_EQ(peer.requests().back().headers("Content-Length"), std::vector<std::string>{"0"});
    // No form type is made up for a body without one.
    EXPECT_TRUE(peer.requests().back().headers("Content-Type").empty());
}

TEST_F(NetworkHttpClientTest, FailingStreamingBodyFailsTheRequest) {
    // Delivers one byte and then an error, so the failure strikes in the middle of an upload and
    // not before it has begun.
    struct Failing final : http_client::RequestBodyReader {
        int calls = 0;
        Result<std::size_t> read(std::span<std::uint8_t> out) override {
            if (calls++ == 0) {
                out[0] = 'x';
                return std::size_t{1};
            }
            return quorvane_core::fail("disk went away");
        }
    };
    ScriptedPeer peer([](const PeerRequest&) { return PeerAction{plain_reply(200, "OK", ""), {}}; });
    http_client::HttpRequest request;
    request.method = "POST";
    request.uri = peer.url();
    request.body = std::shared_ptr<http_client::RequestBodyReader>(std::make_shared<Failing>());
    auto reply = fetch(std::move(request));
    ASSERT_FALSE(reply);
    // The context comes first and the reader's own message after it, so the cause given by the
    // reader survives the trip through the transport.
    EXPECT_EQ(reply.error().chain_text(), "read request body: disk went away");
    // A body cut short must not pass for a complete request, so the peer has none on its list.
    EXPECT_TRUE(peer.requests().empty());

    struct Whole final : http_client::RequestBodyReader {
        std::string left = "streamed body";
        // Hands out at most 4 bytes a call, however much room there is. With enough room, the 13
        // bytes of "streamed body" go as 4, 4, 4 and 1, and the next call returns 0, which ends
        // the body. The client must therefore take short reads as normal and keep asking.
        Result<std::size_t> read(std::span<std::uint8_t> out) override {
            std::size_t n = std::min(out.size(), std::min<std::size_t>(left.size(), 4));
            std::copy_n(left.begin(), n, out.begin());
            left.erase(0, n);
            return n;
        }
    };
    http_client::HttpRequest streamed;
    streamed.method = "POST";
    streamed.uri = peer.url();
    streamed.body = std::shared_ptr<http_client::RequestBodyReader>(std::make_shared<Whole>());
    // The same client is used right after the failed upload, which shows that the failure did not
    // leave it unusable.
    ASSERT_TRUE(fetch(std::move(streamed)));
    EXPECT_EQ(peer.requests().back().body, "streamed body");
}

TEST_F(NetworkHttpClientTest, TransportFailuresAreErrorsOfTheFuture) {
    // Three ways to fail without any HTTP answer: text that is no URL, a port where nothing is
    // expected to listen, and a scheme other than http or https. In each case the error must show
    // up when the future is awaited, so callers have a single place to handle it.
    for (std::string url : {"not a url", "http://127.0.0.1:1/refused", "ftp://127.0.0.1/x"}) {
        auto future = client_->send(get(url));  // never fails by itself
        auto reply = test_.block_on([](http_client::HttpResponseFuture pending) -> ui::Task<bool> {
            auto response = co_await std::move(pending);
            co_return response.has_value();
        }(std::move(future)));
        EXPECT_FALSE(reply) << url;
    }
}

TEST_F(NetworkHttpClientTest, RedirectsAreFollowedUpToTenHops) {
    // "/hop/n" leads to "/hop/n-1" and "/hop/0" to "/final", so a request for "/hop/n" needs n + 1
    // redirects to arrive.
    ScriptedPeer peer([](const PeerRequest& request) {
        const std::string target = request.target();
        if (target == "/final") return PeerAction{plain_reply(200, "OK", "arrived"), {}};
        if (target.starts_with("/hop/")) {
            int n = std::stoi(target.substr(5));
            std::string next = n == 0 ? "/final" : "/hop/" + std::to_string(n - 1);
            return PeerAction{plain_reply(302, "Found", "", "Location: " + next + "\r\n"), {}};
        }
        return PeerAction{plain_reply(404, "Not Found", ""), {}};
    });
    // The caller's "do not follow" preference is recorded but the client-wide policy applies.
    auto followed = fetch([&] {
        auto r = get(peer.url("/hop/0"));
        r.follow_redirects = false;
        return r;
    }());
    ASSERT_TRUE(followed) << followed.error().chain_text();
    EXPECT_EQ(followed->body, "arrived");

    // "/hop/9" takes nine redirects down to "/hop/0" and one more to "/final", ten in all, which
    // is still allowed. "/hop/10" needs eleven and must come back as an error, not as the last
    // 302.
    auto ten = fetch(get(peer.url("/hop/9")));
    ASSERT_TRUE(ten) << ten.error().chain_text();
    EXPECT_EQ(ten->body, "arrived");
    auto eleven = fetch(get(peer.url("/hop/10")));
    EXPECT_FALSE(eleven);
}

TEST_F(NetworkHttpClientTest, ARedirectScopeKeepsRedirectsInItsOriginAndPath) {
    // Declared before `origin`, whose handler refers to it, so it is still there for as long as
    // that handler can run.
    ScriptedPeer elsewhere([](const PeerRequest&) { return PeerAction{plain_reply(200, "OK", "elsewhere"), {}}; });
    ScriptedPeer origin([&](const PeerRequest& request) {
        const std::string target = request.target();
        auto redirect = [](const std::string& to) {
            return PeerAction{plain_reply(302, "Found", "", "Location: " + to + "\r\n"), {}};
        };
        if (target == "/avatars/inside") return redirect("/avatars/final");
        // As plain text this target begins with the allowed path, but once the dots are resolved
        // it is "/secret". The scope must hold for the resolved address.
        if (target == "/avatars/up") return redirect("/avatars/../secret");
        if (target == "/avatars/other-path") return redirect("/secret");
        if (target == "/avatars/other-origin") return redirect(elsewhere.url("/avatars/final"));
        if (target == "/avatars/final") return PeerAction{plain_reply(200, "OK", "picture"), {}};
        return PeerAction{plain_reply(200, "OK", "secret"), {}};
    });
    struct Case {
        const char* path;
        bool arrives;
    };
    // One redirect that stays inside the scope and three that leave it: by a dotted path, by a
    // plain path and by another port. The last keeps the path "/avatars/final", so comparing paths
    // alone would let it through.
    for (const Case& c : {Case{"/avatars/inside", true}, Case{"/avatars/up", false}, Case{"/avatars/other-path", false},
                          Case{"/avatars/other-origin", false}}) {
        auto request = get(origin.url(c.path));
        request.redirect_scope = origin.url("/avatars/");
        auto reply = fetch(std::move(request));
        if (c.arrives) {
            ASSERT_TRUE(reply) << c.path << ": " << reply.error().chain_text();
            EXPECT_EQ(reply->body, "picture") << c.path;
        } else {
            ASSERT_FALSE(reply) << c.path << " reached " << reply->body;
            // The message names the allowed scope and not the refused target. The redirect turns
            // the fetch into an error; the 302 itself is not handed back as the response.
            EXPECT_EQ(reply.error().message(), "redirect outside " + origin.url("/avatars/") + " refused") << c.path;
        }
    }
    EXPECT_TRUE(elsewhere.requests().empty()) << "nothing was asked of the other origin";
    // A refusal after the fact would be too late, since the request would already have gone out.
    // The peers' own lists prove that the target was never asked for.
    for (const PeerRequest& asked : origin.requests()) {
        EXPECT_NE(asked.target(), "/secret") << "nothing outside the avatars path was asked";
    }
}

TEST_F(NetworkHttpClientTest, CredentialsNeverFollowARedirectToAnotherOrigin) {
    ScriptedPeer elsewhere([](const PeerRequest&) { return PeerAction{plain_reply(200, "OK", "elsewhere"), {}}; });
    // The status codes matter here. A 307 must be repeated with the same method and body, while a
    // 303 is followed with a GET and no body. Any path other than the two named ones is sent to
    // the other origin.
    ScriptedPeer origin([&](const PeerRequest& request) {
        if (request.target() == "/same") return PeerAction{plain_reply(200, "OK", "same"), {}};
        if (request.target() == "/to-same")
            return PeerAction{plain_reply(307, "Temporary Redirect", "", "Location: /same\r\n"), {}};
        return PeerAction{plain_reply(303, "See Other", "", "Location: " + elsewhere.url("/landing") + "\r\n"), {}};
    });
    // Builds a POST with four headers that count as credentials and one, X-Quorvane-Client, that
    // does not. The last is the control: it must cross to the other origin, so dropping every
    // custom header would fail too.
    auto decorated = [&](std::string path) {
        http_client::HttpRequest request;
        request.method = "POST";
        request.uri = origin.url(path);
        request.headers.set("Authorization", "Bearer secret");
        request.headers.set("X-Quorvane-Device-Signature", "sig");
        request.headers.set("X-Quorvane-Device-Nonce", "nonce");
        request.headers.set("X-Quorvane-Body-Sha256", "hash");
        request.headers.set("X-Quorvane-Client", "desktop");
        request.body = Bytes{'{', '}'};
        return request;
    };
    auto away = fetch(decorated("/to-elsewhere"));
    ASSERT_TRUE(away) << away.error().chain_text();
    EXPECT_EQ(away->body, "elsewhere");
    ASSERT_EQ(elsewhere.requests().size(), 1u);
    const PeerRequest landed = elsewhere.requests()[0];
    // The 303 turned the POST into a GET. The two peers differ only in their port, and that alone
    // must be enough to make them different origins.
    EXPECT_TRUE(landed.head.starts_with("GET /landing ")) << landed.head;
    for (const char* name :
         {"Authorization", "X-Quorvane-Device-Signature", "X-Quorvane-Device-Nonce", "X-Quorvane-Body-Sha256"}) {
        EXPECT_TRUE(landed.headers(name).empty()) << name;
    }
    EXPECT_EQ(landed.headers("X-Quorvane-Client"), std::vector<std::string>{"desktop"});

    // Within one origin nothing may be lost: the 307 is followed with the POST method, the
    // Authorization header and the two-byte body all unchanged.
    auto same = fetch(decorated("/to-same"));
    ASSERT_TRUE(same);
    const PeerRequest kept = origin.requests().back();
    EXPECT_TRUE(kept.head.starts_with("POST /same ")) << kept.head;
    EXPECT_EQ(kept.headers("Authorization"), std::vector<std::string>{"Bearer secret"});
    EXPECT_EQ(kept.body, "{}");
}

TEST_F(NetworkHttpClientTest, BodyArrivesAsItIsSent) {
    HeldBody peer("one", "two");
    auto response = open(get(peer.url("/stream")));
    ASSERT_TRUE(response);
    // The peer is still holding back "two" at this point. A client that gathered the whole body
    // first would be stuck here until the peer's wait ran out, and would then not return "one"
    // alone.
    auto first = next_chunk(response->body);
    ASSERT_TRUE(first);
    EXPECT_EQ(text_of(*first), "one");
    peer.release();
    auto rest = test_.block_on(http_client::read_all(std::move(response->body)));
    ASSERT_TRUE(rest);
    EXPECT_EQ(text_of(*rest), "two");
}

// The voluntary context switches of the client's network thread (named "HTTP") so far; none before it runs.
std::optional<long> network_thread_switches() {
    // Looks through the threads of this process for the first one with the right name. Reading
    // these files happens on the test's thread, so taking a sample does not itself add to the
    // count.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "HTTP") continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            constexpr std::string_view kField = "voluntary_ctxt_switches:";
            // The match has to be at the start of the line, because the
            // "nonvoluntary_ctxt_switches:" line contains the same text further in. The number
            // follows a tab, which stol skips.
            if (line.starts_with(kField)) return std::stol(line.substr(kField.size()));
        }
    }
    return std::nullopt;
}

// A transfer held open by a quiet server (as the account's event stream is) leaves the network thread asleep until
// the server sends more: it used to wake every second while any transfer was in flight.
TEST_F(NetworkHttpClientTest, AQuietOpenTransferLeavesTheNetworkThreadAsleep) {
    HeldBody peer("first", "last");
    auto response = open(get(peer.url("/events")));
    ASSERT_TRUE(response);
    // Taking the first chunk proves that the transfer is open and leaves nothing more to deliver,
    // so the pause that follows is truly quiet.
    auto first = next_chunk(response->body);
    ASSERT_TRUE(first);
    EXPECT_EQ(text_of(*first), "first");

    // libcurl's own short timers after a response's head (a few hundred milliseconds) are let pass first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::optional<long> before = network_thread_switches();
    ASSERT_TRUE(before) << "the network thread is named HTTP";
    // Must stay well below the 20 seconds the peer waits before it sends its last chunk unasked,
    // or that chunk would wake the thread during the measurement.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const std::optional<long> after = network_thread_switches();
    ASSERT_TRUE(after);
    // One stray wake-up is allowed; a thread waking each second wakes at least twice here.
    EXPECT_LE(*after - *before, 1) << "the network thread woke " << *after - *before << " times with nothing to do";

    peer.release();
    auto rest = test_.block_on(http_client::read_all(std::move(response->body)));
    ASSERT_TRUE(rest);
    EXPECT_EQ(text_of(*rest), "last");
}

TEST_F(NetworkHttpClientTest, LargeBodyReadSlowlyArrivesWhole) {
    std::string big(6 * 1024 * 1024, '\0');
    // Each byte keeps the low eight bits of this sum. The first term alone repeats every 256
    // bytes, so all blocks of 4096 would look alike; the second shifts each block by one. Index 0
    // gives 0 and index 4096 gives 1, so swapped or repeated neighbouring blocks are noticed.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
    ScriptedPeer peer([&](const PeerRequest&) { return PeerAction{plain_reply(200, "OK", big), {}}; });
    auto reply = fetch(get(peer.url()));
    ASSERT_TRUE(reply);
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 6 MiB.
    EXPECT_TRUE(reply->body == big);
}

TEST_F(NetworkHttpClientTest, DroppingTheAwaitingSideAbandonsTheRequest) {
    // The promises are declared before the peer because its callbacks set them; they must outlive
    // it. Each can be set only once, so a second request for "/head" would throw in the handler.
    std::promise<void> head_request_seen;
    std::promise<bool> head_verdict;
    std::promise<bool> stream_verdict;
    ScriptedPeer peer([&](const PeerRequest& request) {
        if (request.target() == "/head") {
            head_request_seen.set_value();
            // Sends nothing at all and watches the socket, so the client stays waiting for a head
            // until it closes the connection itself.
            return PeerAction{"", [&](int fd) { head_verdict.set_value(ScriptedPeer::wait_closed(fd)); }};
        }
        return PeerAction{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                          [&](int fd) { stream_verdict.set_value(ScriptedPeer::wait_closed(fd)); }};
    });
    auto closed_while_waiting_for_head = head_verdict.get_future();
    auto closed_while_streaming = stream_verdict.get_future();

    // Before the head: the future is dropped.
    {
        auto future = client_->send(get(peer.url("/head")));
        // Waits until the peer has the request before the future goes out of scope. Dropped
        // sooner, the request might never reach the peer, and the verdict awaited below would
        // never be set.
        ASSERT_EQ(head_request_seen.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    EXPECT_TRUE(closed_while_waiting_for_head.get());
    // While streaming: the task awaiting the body is cancelled by dropping its handle.
    auto task = test_.app().spawn([this, url = peer.url("/stream")]() -> ui::Task<void> {
        auto response = co_await client_->send(get(url));
        if (!response) co_return;
        (void)co_await response->body.read_chunk(ui::PendingPolicy::MayStayPending);
        ADD_FAILURE() << "the body never ends, so the task must not get here";
    });
    // Lets the task run until it can only wait. Its handle must not be dropped before that, or
    // "/stream" might never be requested and the last get() would block.
    test_.run_until_parked();
    task = {};
    EXPECT_TRUE(closed_while_streaming.get());
}

// A TLS server on loopback with a certificate from a private CA (openssl's own test server, which answers any GET):
// the system's store alone refuses it with the reason, the server's CA file makes it trusted, and only for the
// origin the CA file was given with.
TEST_F(NetworkHttpClientTest, AServersOwnCaFileIsTrustedBesideTheSystemStoreForItsOriginOnly) {
    auto dir = quorvane_testing::TempDir::create("quorvane-tls-");
    ASSERT_TRUE(dir);
    auto ca = quorvane_testing::make_private_ca(dir->path());
    ASSERT_TRUE(ca) << ca.error().chain_text();
    // openssl's test server on a port picked here, ready when it accepts a connection (a CI run never saw the line
    // it prints with its address). A port taken meanwhile makes it exit: another is tried.
    quorvane_testing::ChildSpec spec;
    spec.log = dir->path() / "s_server.log";
    pid_t server = -1;
    std::uint16_t port = 0;
    // The port is free when picked but not reserved, so another process can take it before openssl
    // binds. `port` stays 0 until a server is known to listen, which also ends the loop.
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        auto picked = quorvane_testing::free_loopback_port();
        ASSERT_TRUE(picked) << picked.error().chain_text();
        spec.argv = {"openssl", "s_server",
                     "-accept", "127.0.0.1:" + std::to_string(*picked),
                     "-cert",   ca->server_certificate.string(),
                     "-key",    ca->server_key.string(),
                     "-www"};
        auto child = quorvane_testing::spawn_child(spec);
        ASSERT_TRUE(child) << child.error().chain_text();
        server = *child;
        bool exited = false;
        // On a loaded machine openssl takes a while to load and to bind.
        const bool listening = quorvane_testing::poll_until(
            [&] {
                // An early exit ends the polling too, so a server that could not bind costs one
                // short attempt and not the full 90 seconds. `listening` is therefore true in both
                // cases, and `exited` tells them apart below.
                exited = quorvane_testing::child_exited(server);
                return exited || quorvane_testing::accepts_connections(*picked);
            },
            std::chrono::seconds(90), std::chrono::milliseconds(20));
        if (listening && !exited) port = *picked;
        // Neither an exit nor a connection within 90 seconds is no port conflict, so another port
        // would not help; five such waits would take 450 seconds.
        if (!listening) break;
    }
    ASSERT_NE(port, 0) << "openssl s_server did not listen: " << quorvane_testing::read_file(spec.log);
    const std::string base = "https://127.0.0.1:" + std::to_string(port);

    // Fetched before use_server has been called, so only the system's store can vouch for the
    // certificate.
    auto refused = fetch(get(base + "/"));
    ASSERT_FALSE(refused) << "a certificate of a CA the system does not know is refused";
    EXPECT_NE(refused.error().chain_text().find("SSL certificate problem"), std::string::npos)
        << refused.error().chain_text();
    // Told apart from a network that does not carry the connection, with the TLS library's reason.
    const auto reason = http_client::certificate_refusal(refused.error());
    ASSERT_TRUE(reason) << refused.error().chain_text();
    EXPECT_TRUE(reason->starts_with("SSL certificate problem")) << *reason;

    // Takes effect on the client already in use: the same address that was refused above must now
    // succeed, with no new client made.
    client_->use_server({base, ca->ca_certificate.string()});
    EXPECT_EQ(client_->api_base_url(), base);
    auto trusted = fetch(get(base + "/"));
    ASSERT_TRUE(trusted) << trusted.error().chain_text();
    EXPECT_EQ(trusted->status, 200);

    // The same server under another name is another origin: the CA file is not trusted there.
    auto elsewhere = fetch(get("https://localhost:" + std::to_string(port) + "/"));
    ASSERT_FALSE(elsewhere);
    EXPECT_NE(elsewhere.error().chain_text().find("SSL certificate problem"), std::string::npos);

    // The refusal must return even though the same address has just been fetched with success, so
    // nothing kept from that connection may stand in for a new check.
    client_->reset_server();
    auto again = fetch(get(base + "/"));
    EXPECT_FALSE(again) << "back on the default server, the CA file is forgotten";

    // A CA file gone since it was chosen is a refusal too, which names the file.
    client_->use_server({base, (dir->path() / "gone.pem").string()});
    auto unusable = fetch(get(base + "/"));
    ASSERT_FALSE(unusable);
    const auto unusable_reason = http_client::certificate_refusal(unusable.error());
    ASSERT_TRUE(unusable_reason) << unusable.error().chain_text();
    EXPECT_NE(unusable_reason->find("gone.pem"), std::string::npos) << *unusable_reason;

    // A server that is not there is no certificate's fault.
    quorvane_testing::stop_child(server, std::chrono::seconds(5));
    // The CA file is valid again, so the missing listener is the one thing left to fail. The
    // result must be an ordinary connection error, for which certificate_refusal gives no reason.
    client_->use_server({base, ca->ca_certificate.string()});
    auto closed = fetch(get(base + "/"));
    ASSERT_FALSE(closed);
    EXPECT_FALSE(http_client::certificate_refusal(closed.error())) << closed.error().chain_text();
}

}  // namespace
}  // namespace quorvane::http_testing

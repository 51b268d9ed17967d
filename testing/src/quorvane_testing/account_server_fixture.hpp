#pragma once
// The in-repo account server as a real peer for tests.
//
// `AccountServer::start` runs tools/account_server/server.js with the Node.js the build was configured with
// (scripts/find-node) on an ephemeral loopback port and a fresh temporary data directory, reads the port from the one
// line the server prints, and waits until the health path answers (over a plain socket, or over TLS trusting the
// options' CA file for a server started with a certificate of its own). The destructor stops it
// (SIGTERM, then SIGKILL if it does not exit in time) and removes the data directory. `AccountServerFixture` wraps that
// for gtest fixtures; any other fixture can hold an `AccountServer` itself.
//
// In test mode (the default here) the server also answers the hooks under "/test/" (tools/account_server/lib/
// test_hooks.js): e.g. `request("POST", "test/accounts", R"({"signing_public_key":"..."})")` makes an account with
// its vault and a device token for that key; others change a profile, expire or revoke a device, compact a vault,
// set the page size, stop the server's clock, inject a status, delay or dropped connection per endpoint, push as a
// second device, and list what each API request carried ("test/requests": client headers, token and signature
// present, verified device; and the body too after "test/requests/bodies" with {"capture": true}).

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane_testing {

struct AccountServerOptions {
    // Starts the server with its test-only hooks reachable (the server never enables them by itself).
    bool test_mode = true;
    // Uses this directory for the server's state instead of a fresh temporary one (it is then not removed).
    std::optional<std::filesystem::path> data_dir;
    // Serves HTTPS with this certificate chain and key (the server's own --tls-cert and --tls-key) instead of plain
    // HTTP; `ca_file` is what the fixture's own requests trust it through (a private CA's certificate).
    struct Tls {
        std::filesystem::path certificate;
        std::filesystem::path key;
        std::filesystem::path ca_file;
    };
    std::optional<Tls> tls;
    // The address it listens on and the fixture reaches it at: loopback unless given, and another one only with
    // `tls` (e.g. the server's address on a `NamespaceNetwork`).
    std::string host = "127.0.0.1";
    // A command node runs under, e.g. `NamespaceNetwork::run_on`'s: a server on a machine of its own.
    std::vector<std::string> command_prefix;
    // More command line arguments for server.js.
    std::vector<std::string> extra_arguments;
    // Bound on the start: node printing its line plus the health path answering.
    std::chrono::milliseconds start_timeout{std::chrono::seconds(20)};
    // Bound on the wait after SIGTERM before SIGKILL.
    std::chrono::milliseconds stop_timeout{std::chrono::seconds(5)};
};

struct HttpReply {
    int status = 0;
    // Header names lower-cased, in the order received.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that (lower-case) name, if any.
    std::optional<std::string> header(std::string_view name) const;
};

// One blocking HTTP/1.1 exchange with 127.0.0.1:`port` over a plain socket ("Connection: close"), bounded by
// `timeout`. Fails on a refused connection, a timeout or a reply that is not HTTP.
quorvane_core::Result<HttpReply> plain_http_request(
    std::uint16_t port, std::string_view method, std::string_view target, std::string_view body = {},
    const std::vector<std::pair<std::string, std::string>>& headers = {},
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The same over TLS to `url` (https), trusting the certificates of `ca_file` (through libcurl): for a server started
// with a certificate of its own.
quorvane_core::Result<HttpReply> tls_http_request(const std::string& url, const std::filesystem::path& ca_file,
                                                  std::string_view method, std::string_view body = {},
                                                  const std::vector<std::pair<std::string, std::string>>& headers = {},
                                                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

// An account made by the "test/accounts" hook: its personal vault and one device with a live token.
struct TestAccount {
    std::string user_id;
    std::string username;
    std::string vault_id;
    std::string device_id;
    std::vector<std::uint8_t> device_token;
    // The LoginSuccessResponse JSON a sign-in of this device would have received.
    nlohmann::json login_success;
    // The device's P-256 private key (PKCS#8 DER) when the server made the key pair; empty when the request named
    // its own "signing_public_key".
    std::vector<std::uint8_t> private_key_pkcs8;
};

class AccountServer {
public:
    // Starts the server and waits until it answers. The server is also ended when the thread that started it exits
    // (so a crashed test leaves no server behind): start it from the test's own thread.
    static quorvane_core::Result<std::unique_ptr<AccountServer>> start(AccountServerOptions options = {});

    AccountServer(const AccountServer&) = delete;
    AccountServer& operator=(const AccountServer&) = delete;
    ~AccountServer();

    // "http://127.0.0.1:PORT/" ("https://" for a server with TLS)
    const std::string& base_url() const noexcept { return base_url_; }
    std::uint16_t port() const noexcept { return port_; }
    const std::filesystem::path& data_dir() const noexcept { return data_dir_; }
    bool running() const noexcept { return pid_ > 0; }

    // Stops the server: SIGTERM, a bounded wait, then SIGKILL. Fails when it had to be killed or exited with a
    // failure status; stopping a stopped server does nothing.
    quorvane_core::Result<void> stop();

    // Stops the server and starts it again on the same port with the same data directory, as a crash-free restart
    // of the deployment would look to a client.
    quorvane_core::Result<void> restart();

    // A request to this server (path relative to the root, e.g. "health" or "/health"), over TLS for a server that
    // serves it.
    quorvane_core::Result<HttpReply> request(
        std::string_view method, std::string_view path, std::string_view body = {},
        const std::vector<std::pair<std::string, std::string>>& headers = {}) const;

    // Calls a test hook (a path under "test/") with a JSON body; gives the reply's JSON on a 2xx status and an
    // error naming the status and the body otherwise. Needs a server started in test mode.
    quorvane_core::Result<nlohmann::json> test_hook(std::string_view method, std::string_view path,
                                                    const nlohmann::json& body = nlohmann::json::object()) const;

    // Makes an account with its vault and a device token (see the "test/accounts" hook for the request members,
    // e.g. "username", "signing_public_key", "password", "wrapped_vault_key", "vault_name", "kdf_salt").
    quorvane_core::Result<TestAccount> create_account(const nlohmann::json& request = nlohmann::json::object()) const;

private:
    AccountServer() = default;
    quorvane_core::Result<void> launch(std::uint16_t port);
    quorvane_core::Result<HttpReply> exchange(std::string_view method, std::string_view path, std::string_view body,
                                              const std::vector<std::pair<std::string, std::string>>& headers,
                                              std::chrono::milliseconds timeout) const;

    AccountServerOptions options_;
    std::optional<TempDir> own_data_dir_;
    std::filesystem::path data_dir_;
    std::string base_url_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
};

// gtest fixture: a running server per test. Derive from it, or hold an `AccountServer` in another fixture.
class AccountServerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Options for SetUp; override to change them.
    virtual AccountServerOptions account_server_options() const { return {}; }

    AccountServer& account_server() { return *account_server_; }
    const std::string& base_url() const { return account_server_->base_url(); }

private:
    std::unique_ptr<AccountServer> account_server_;
};

}  // namespace quorvane_testing

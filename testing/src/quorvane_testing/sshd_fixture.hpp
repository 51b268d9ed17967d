#pragma once
// A real OpenSSH sshd for tests: a child process on an ephemeral 127.0.0.1 port with a temporary host key,
// configuration, authorized_keys and pid file, all in a temporary directory, stopped in the destructor.
//
// Logins: when the tests run as root the fixture creates a throwaway local account with a random name and a random
// password (set through chpasswd), whose home is inside the temporary directory, and deletes it again when stopping.
// This sshd alone accepts password logins (UsePAM no, so the shadow password is checked directly); nothing outside
// the temporary sshd changes except the account itself. Without root, the current user is the login user and only key
// logins are available (`has_password_login` is false).
//
// Pinned: a journey whose pictures show the server (its host key's fingerprint, its port, its login name) pins them,
// so that every run draws the same picture: a committed test-only host key (testing/keys), a fixed port and a fixed
// account name.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_testing {

// The committed test-only host key `testing/keys/test-only-host-key-<name>` ("a", or "b" for a server whose key
// changed): its private key file. Published on purpose; it protects nothing.
std::filesystem::path test_only_host_key(const std::string& name);
// The committed test-only client key `testing/keys/test-only-client-key` (Ed25519, sealed with the passphrase "pw"),
// for a journey whose pictures show a key's fingerprint: imported instead of generated, it is the same on every run.
// Published on purpose; it protects nothing.
std::filesystem::path test_only_client_key();

// What a pinned fixture keeps the same from run to run (each left empty or 0 is made anew, as unpinned).
struct SshdPinned {
    std::filesystem::path host_key;  // a private key file, copied in (e.g. test_only_host_key("a"))
    std::uint16_t port = 0;          // the port to listen on; a run that holds it is waited for, up to two minutes
    std::string user;                // the throwaway account's name (when root; otherwise the current user logs in).
                                     // An account of that name left behind by a run that was killed is removed;
                                     // one in use by a running fixture is waited for, up to two minutes
};

class SshdFixture {
public:
    // Starts sshd with a host key of `host_key_kind` ("ed25519" or "rsa") and waits until it accepts connections.
    // `extra_config` (whole lines, e.g. "ClientAliveInterval 1\n") goes before the fixture's own settings, so it
    // overrides them (sshd takes the first value of each keyword).
    static quorvane_core::Result<std::unique_ptr<SshdFixture>> start(const std::string& host_key_kind = "ed25519",
                                                                     const std::string& extra_config = {},
                                                                     const SshdPinned& pinned = {});

    SshdFixture(const SshdFixture&) = delete;
    SshdFixture& operator=(const SshdFixture&) = delete;
    ~SshdFixture();

    const std::string& host() const noexcept { return host_; }
    std::uint16_t port() const noexcept { return port_; }
    const std::string& user() const noexcept { return user_; }
    const std::string& password() const noexcept { return password_; }
    bool has_password_login() const noexcept { return !password_.empty(); }
    const std::filesystem::path& dir() const noexcept { return dir_; }
    pid_t pid() const noexcept { return pid_; }

    // The server's host key: its algorithm name and "SHA256:..." fingerprint as ssh-keygen prints it.
    const std::string& host_key_type() const noexcept { return host_key_type_; }
    const std::string& host_key_fingerprint() const noexcept { return host_key_fingerprint_; }

    // A new client key made by ssh-keygen ("ed25519", "ecdsa" or "rsa"), optionally encrypted with `passphrase`, and
    // appended to authorized_keys when `authorize` is set. Returns the private key file's text.
    quorvane_core::Result<std::string> make_client_key(const std::string& type, const std::string& passphrase,
                                                       bool authorize = true);

    // Gives the server the host key in the private key file `key` and has it read its configuration again; returns
    // once it listens again. The connections it serves meanwhile keep their key.
    quorvane_core::Result<void> replace_host_key(const std::filesystem::path& key);

    // What sshd wrote to its log so far.
    std::string log() const;

    // Logins sshd has accepted so far (any method). Its processes are no count of sessions: privilege-separation
    // children and a shell's own children come and go on their own.
    std::size_t accepted_logins() const;

    // Pids of the per-connection sshd processes and everything below them (not the listener).
    std::vector<pid_t> connection_processes() const;

    // Sends `signal` to every per-connection process (for freezing or killing a peer).
    void signal_connections(int signal) const;

private:
    SshdFixture() = default;
    quorvane_core::Result<void> prepare();
    quorvane_core::Result<void> add_account(const std::filesystem::path& home);
    quorvane_core::Result<void> read_host_key();
    quorvane_core::Result<void> launch();
    void stop();

    std::string host_ = "127.0.0.1";
    std::uint16_t port_ = 0;
    std::string user_;
    std::string password_;
    bool created_user_ = false;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    std::string host_key_kind_ = "ed25519";
    std::string extra_config_;
    SshdPinned pinned_;
    std::string host_key_type_;
    std::string host_key_fingerprint_;
    int key_counter_ = 0;
};

// gtest base of the suites that share one sshd: started before a suite's first test, stopped after its last.
class SshdSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_sshd(); }
    static void TearDownTestSuite();
    // For suites whose sshd needs settings of its own (lines added to its configuration, as `start` takes them): call
    // it from their own SetUpTestSuite.
    static void start_sshd(const std::string& extra_config = {});
    static SshdFixture& sshd() { return *sshd_; }

    inline static std::unique_ptr<SshdFixture> sshd_;
};

}  // namespace quorvane_testing

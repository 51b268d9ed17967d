// Installing a vault key on a saved host against a real sshd (loopback, throwaway account), then logging in with it.
// The server reads the account's ~/.ssh/authorized_keys here: the sshd's own authorized-keys file is made a link to
// it, so what the install writes is what the server checks.

#include "quorvane/components/ssh/session/public_key_install.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "quorvane_core/keys/key_data.hpp"
#include "quorvane_core/ssh/execute.hpp"
#include "remote_account.hpp"

// The designated initializers here name only the members a case sets; the others keep their defaults on purpose.
// GCC 12 warns about every member a C++ designated initializer leaves out (it does not for C, nor does Clang).
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quorvane::components::ssh::testing {
namespace {

using quorvane_core::Uuid;
using services::vault::types::SshHost;
using services::vault::types::SshHostAuth;
using services::vault::types::SshIdentity;
using services::vault::types::SshKey;
using services::vault::types::SshKnownHost;
using services::vault::types::VaultItem;
using session::install_public_key_on_host;
using session::InstallPublicKeyRequest;
using session::InstallPublicKeyStatus;

// Holds the four vault lists an install request is built from. The fixture fills one that works,
// and a case breaks one detail of it to reach the failure it wants.
struct Vault {
    std::vector<VaultItem<SshHost>> hosts;
    std::vector<VaultItem<SshIdentity>> identities;
    std::vector<VaultItem<SshKey>> keys;
    std::vector<VaultItem<SshKnownHost>> known_hosts;

    // Brings the ids and the lists together in member order, so the order here must follow
    // InstallPublicKeyRequest. The account password is not set here; a test that needs one assigns
    // it on the returned request.
    InstallPublicKeyRequest request(Uuid host, Uuid key, std::optional<std::string> passphrase = {}) const {
        return InstallPublicKeyRequest{host, key, std::move(passphrase), hosts, identities, keys, known_hosts};
    }
};

// Moves on by one character after each hit, so overlapping matches count too: "aa" in "aaa" gives
// 2. An empty needle matches at each position and at the end, so "ab" gives 3.
std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

class PublicKeyInstallTest : public RemoteAccountSuite {
protected:
    // This static function hides the base one, so it has to call it itself; otherwise no server
    // would be started for the suite.
    static void SetUpTestSuite() {
        RemoteAccountSuite::SetUpTestSuite();
        // Without a server there is no directory to link into. The tests then skip in SetUp.
        if (!sshd_) {
            return;
        }
        // create_symlink fails when the path already exists, so the sshd's own file has to go
        // first. Removing a file that is not there is no error.
        fs::remove(sshd_->dir() / "authorized_keys");
        // The link may dangle: its target appears only when a test or an install writes it. It
        // lies beside the home, not in it, so emptying the home before each test leaves the link
        // in place.
        fs::create_symlink(home() / ".ssh" / "authorized_keys", sshd_->dir() / "authorized_keys");
    }

    void SetUp() override {
        RemoteAccountSuite::SetUp();
        // GTEST_SKIP in the base SetUp returns from that function only. Without this check the
        // code below would go on and use a server or a password login that is not there.
        if (IsSkipped()) {
            return;
        }
        // A new pair for each test means that a line left by an earlier test could not let this
        // key in.
        auto pair = quorvane_core::keys::generate_key_pair(quorvane_core::keys::SshKeyType::Ed25519);
        ASSERT_TRUE(pair) << pair.error().message();
        new_key_ = *pair;
        // The host logs in with the account's password, so an install works before any key is
        // known to the server.
        vault_.hosts = {{host_id_, SshHost{.name = "fixture",
                                           .hostname = sshd().host(),
                                           .port = sshd().port(),
                                           .auth = {SshHostAuth::Password{sshd().user(), sshd().password()}}}}};
        // The stored public key ends in a comment, " laptop". The tests expect it in the installed
        // line, which lets them tell this line from one with the same key and another comment.
        vault_.keys = {{key_id_, SshKey{.name = "new",
                                        .private_key = new_key_.private_key,
                                        .public_key = new_key_.public_key + " laptop"}}};
        // Host name and port must equal those of the saved host above, or the install is refused
        // before it connects.
        vault_.known_hosts = {{Uuid::new_v7(), SshKnownHost{sshd().host(), sshd().port(), sshd().host_key_type(),
                                                            sshd().host_key_fingerprint()}}};
    }

    static std::string authorized_keys() { return read_home_file(".ssh/authorized_keys"); }

    // Whether the new key opens a session as the account.
    quorvane_core::Result<std::string> log_in_with_new_key() const {
        // Only the generated private key is offered, with no password to fall back on, so success
        // depends on what the server finds in authorized_keys.
        auto config = session::core_exec_config(
            sshd().host(), sshd().port(),
            qssh::Credentials{qssh::Credentials::Key{sshd().user(), new_key_.private_key, std::nullopt, std::nullopt}},
            {trusted_host()});
        // The remote shell has to work out the sum: "key-login-42" in the output shows that the
        // command ran, not that its text was sent back.
        auto result = qssh::execute(std::move(config), qssh::RemoteExecRequest{"echo key-login-$((40+2))", {}},
                                    std::chrono::steady_clock::now() + 30s);
        if (!result) {
            return quorvane_core::fail(result.error().message());
        }
        return std::string(result->stdout_bytes.begin(), result->stdout_bytes.end());
    }

    // The log covers the whole suite, so the number alone says nothing; compare a value taken
    // before an action with one taken after it.
    static std::size_t connections_so_far() { return count_of(sshd().log(), "Connection from"); }

    quorvane_core::keys::GeneratedKeyPair new_key_;
    Uuid host_id_ = Uuid::new_v7();
    Uuid key_id_ = Uuid::new_v7();
    Vault vault_;
};

TEST_F(PublicKeyInstallTest, InstalledKeyLogsInAndASecondInstallFindsItPresent) {
    // The key must fail first, or the login at the end would prove nothing about the install.
    EXPECT_FALSE(log_in_with_new_key());

    auto first = install_public_key_on_host(vault_.request(host_id_, key_id_));
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(*first, InstallPublicKeyStatus::Installed);
    // The home starts empty, so this one line, with its line break, must be the whole file.
    const std::string line = new_key_.public_key + " laptop\n";
    EXPECT_EQ(authorized_keys(), line);
    // Expects mode 0700 for the directory and 0600 for the file below. The mask keeps the nine
    // permission bits and drops set-id and sticky bits.
    EXPECT_EQ(fs::status(home() / ".ssh").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(home() / ".ssh" / "authorized_keys").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Key and comment both match the line written above, so the second call must report it as
    // present and leave the file as it was.
    auto second = install_public_key_on_host(vault_.request(host_id_, key_id_));
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(*second, InstallPublicKeyStatus::AlreadyPresent);
    EXPECT_EQ(authorized_keys(), line);

    auto login = log_in_with_new_key();
    ASSERT_TRUE(login) << login.error().message();
    EXPECT_EQ(*login, "key-login-42\n");
}

TEST_F(PublicKeyInstallTest, ExistingLinesStayAndADifferentCommentIsAnotherLine) {
    // The last line lacks its line break: the new key must not fuse with it.
    const std::string existing = new_key_.public_key + " old-comment\nssh-ed25519 AAAAother other";
    // The file already holds the same key under another comment. The install compares the whole
    // line, not just the key, so it still has to add its own.
    write_home_file(".ssh/authorized_keys", existing);
    auto installed = install_public_key_on_host(vault_.request(host_id_, key_id_));
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_EQ(*installed, InstallPublicKeyStatus::Installed);
    // The result has three lines: the two old ones unchanged, a line break added after "other",
    // then the new key with its own line break.
    EXPECT_EQ(authorized_keys(), existing + "\n" + new_key_.public_key + " laptop\n");
    EXPECT_TRUE(log_in_with_new_key());
}

TEST_F(PublicKeyInstallTest, RefusedBeforeAnyConnection) {
    // Each case changes a working vault or asks for an id that is not in it, and names the exact
    // error. The two flags are needed because an unknown id belongs to the request, not to the
    // vault.
    struct Case {
        std::string name;
        std::function<void(Vault&)> change;
        std::string error;
        bool unknown_host = false;
        bool unknown_key = false;
    };
    // Made before the table because one case both stores this id in the host and expects it in the
    // error text.
    const Uuid missing_identity = Uuid::new_v7();
    const std::vector<Case> cases = {
        {"unknown host", [](Vault&) {}, "Unknown SSH host", true},
        {"unknown key", [](Vault&) {}, "Unknown SSH key", false, true},
        {"login cannot be resolved",
         [&](Vault& v) { v.hosts[0].content.auth = {SshHostAuth::Identity{missing_identity}}; },
         "SSH identity reference " + missing_identity.to_string() + " was not found"},
        {"blank public key", [](Vault& v) { v.keys[0].content.public_key = " \t\n "; },
         "This SSH key does not include a public key"},
        {"public key with a line feed",
         [](Vault& v) { v.keys[0].content.public_key += "\nssh-ed25519 AAAAinjected attacker"; },
         "This SSH key's public key must be a single line"},
        {"public key with a carriage return", [](Vault& v) { v.keys[0].content.public_key += "\rcommand=\"x\""; },
         "This SSH key's public key must be a single line"},
        {"known host saved for another port", [](Vault& v) { v.known_hosts[0].content.port = 22; },
         "Save this host's key first by opening an SSH session and trusting the server"},
        {"known host saved under another spelling",
         [](Vault& v) {
             // Both names are set, so letter case is the only difference between them. The lookup
             // takes "LOCALHOST" and "localhost" as different hosts.
             v.hosts[0].content.hostname = "LOCALHOST";
             v.known_hosts[0].content.hostname = "localhost";
         },
         "Save this host's key first by opening an SSH session and trusting the server"},
        {"no known hosts at all", [](Vault& v) { v.known_hosts.clear(); },
         "Save this host's key first by opening an SSH session and trusting the server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps one case's change from reaching the next.
        Vault vault = vault_;
        c.change(vault);
        const auto before = connections_so_far();
        auto outcome = install_public_key_on_host(
            vault.request(c.unknown_host ? Uuid::new_v7() : host_id_, c.unknown_key ? Uuid::new_v7() : key_id_));
        // Stops here on an unexpected success, since the next line reads the error.
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().message(), c.error);
        // The message alone would not show when the refusal came. An unchanged count shows that
        // the server saw no connection, and the missing .ssh that nothing was written.
        EXPECT_EQ(connections_so_far(), before);
        EXPECT_FALSE(fs::exists(home() / ".ssh"));
    }
}

TEST_F(PublicKeyInstallTest, ConnectionKeyPassphraseOpensTheHostsOwnKey) {
    // The sshd's authorized-keys file links into this directory, so it has to exist before a key
    // can be registered through the link.
    fs::create_directories(home() / ".ssh");
    give_to_account(home() / ".ssh");
    auto login_key = sshd().make_client_key("ed25519", "open sesame");
    ASSERT_TRUE(login_key) << login_key.error().chain_text();
    // Handed over a second time because the test runs as root: anything added to the directory
    // while the key was made must belong to the account too, which has to append to it.
    give_to_account(home() / ".ssh");
    const Uuid login_key_id = Uuid::new_v7();
    // The passphrase kept with the login key in the vault, the one sent with the request, and
    // whether the two together open that key.
    struct Case {
        std::string name;
        std::optional<std::string> stored;
        std::optional<std::string> given;
        bool works;
    };
    // A given passphrase wins over the stored one, but one of blanks only counts as not given:
    // with "open sesame" stored and "   " given, the stored one is used.
    const std::vector<Case> cases = {
        {"given passphrase", std::nullopt, "open sesame", true},
        {"blank given passphrase keeps the stored one", "open sesame", "   ", true},
        {"given passphrase replaces a wrong stored one", "wrong", "open sesame", true},
        {"no passphrase at all", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vault vault = vault_;
        // Two keys are in play: the host logs in with this one, while key_id_ is the one being
        // installed. The passphrase in the request is for the login key.
        vault.hosts[0].content.auth = {SshHostAuth::Key{login_key_id, sshd().user()}};
        vault.keys.push_back(
            {login_key_id, SshKey{.name = "login", .private_key = *login_key, .passphrase = c.stored}});
        auto outcome = install_public_key_on_host(vault.request(host_id_, key_id_, c.given));
        EXPECT_EQ(outcome.has_value(), c.works) << (outcome ? "" : outcome.error().message());
    }
    // Three of the four cases succeed on the same account, yet the line is there once: the first
    // adds it and the later ones find it.
    EXPECT_EQ(count_of(authorized_keys(), new_key_.public_key + " laptop\n"), 1u);
}

TEST_F(PublicKeyInstallTest, ARefusedHostLoginIsRetriedWithTheAccountsPassword) {
    // The host logs in with a key the server does not know: its own method fails.
    auto stranger = sshd().make_client_key("ed25519", "", false);
    ASSERT_TRUE(stranger) << stranger.error().chain_text();
    const Uuid login_key_id = Uuid::new_v7();
    Vault vault = vault_;
    // The host has no password of its own now, so the vault alone gives no login that works.
    vault.hosts[0].content.auth = {SshHostAuth::Key{login_key_id, sshd().user()}};
    vault.keys.push_back({login_key_id, SshKey{.name = "stranger", .private_key = *stranger}});

    auto refused = install_public_key_on_host(vault.request(host_id_, key_id_));
    ASSERT_FALSE(refused);
    // The refusal is recognised by its message text, so a change to that wording has to be matched
    // in install_login_refused.
    EXPECT_TRUE(session::install_login_refused(refused.error().message())) << refused.error().message();
    EXPECT_EQ(count_of(authorized_keys(), new_key_.public_key), 0u);

    InstallPublicKeyRequest wrong = vault.request(host_id_, key_id_);
    // The password is set on the request and the vault stays as it is. A wrong one must again
    // count as a refused login, so that the caller can tell it from other failures.
    wrong.account_password = "not the password";
    auto still_refused = install_public_key_on_host(wrong);
    ASSERT_FALSE(still_refused);
    EXPECT_TRUE(session::install_login_refused(still_refused.error().message()));

    InstallPublicKeyRequest right = vault.request(host_id_, key_id_);
    right.account_password = sshd().password();
    auto installed = install_public_key_on_host(right);
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_EQ(count_of(authorized_keys(), new_key_.public_key + " laptop\n"), 1u);
    EXPECT_TRUE(log_in_with_new_key());
    // An error from before the connection must not pass for a refused login.
    EXPECT_FALSE(session::install_login_refused("Unknown SSH host"));
}

TEST_F(PublicKeyInstallTest, ServerSideFailuresCarryTheShellsError) {
    // A plain file named .ssh lets the login succeed but keeps the remote side from making the
    // directory, so the failure comes from the remote command.
    write_home_file(".ssh", "a file where the directory belongs\n");
    auto outcome = install_public_key_on_host(vault_.request(host_id_, key_id_));
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().message().starts_with("Could not install the SSH key: ")) << outcome.error().message();
    // Some text must follow the prefix, which is where the server's reason stands.
    EXPECT_GT(outcome.error().message().size(), std::string_view("Could not install the SSH key: ").size());
    EXPECT_EQ(read_home_file(".ssh"), "a file where the directory belongs\n");
}

TEST_F(PublicKeyInstallTest, ChangedHostKeyIsRefusedAndNothingIsWritten) {
    // Host name and port still match, so the check before connecting passes and the refusal comes
    // from the connection, when the server shows its real key.
    vault_.known_hosts[0].content.fingerprint = "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    auto outcome = install_public_key_on_host(vault_.request(host_id_, key_id_));
    ASSERT_FALSE(outcome);
    // The connection's own refusal, passed on unchanged.
    EXPECT_EQ(outcome.error().message(), qssh::kUnknownServerKey);
    EXPECT_FALSE(fs::exists(home() / ".ssh"));
}

TEST_F(PublicKeyInstallTest, SilentServerTimesOut) {
    // A listener that never answers: the connection attempt can only end by the time limit.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, which lets the kernel choose a free one; getsockname
    // below reads which it was.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const auto port = ntohs(address.sin_port);
    // Host and known host must move to the new port together. With only one changed, the install
    // would be refused before it connects and the time limit would not be reached.
    vault_.hosts[0].content.port = port;
    vault_.known_hosts[0].content.port = port;

    auto outcome = install_public_key_on_host(vault_.request(host_id_, key_id_), 500ms);
    ::close(listener);
    // Checked after the listener is closed, so a failed assertion does not leave the socket open.
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "Timed out while installing the SSH public key after 500ms");
}

}  // namespace
}  // namespace quorvane::components::ssh::testing

// The sshd fixture pinned for pictures: the server presents the committed test-only key on the pinned port (as
// ssh-keyscan reads it from outside), logs its pinned account in, takes the second key in place, and takes over
// an account of that name left behind by a run that was killed; the committed client key opens with its passphrase.

#include "quorvane_testing/sshd_fixture.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "quorvane_testing/process.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane_testing {
namespace {

// "SHA256:..." of a public key file, or of every key ssh-keyscan's lines hold (the first).
std::string fingerprint_of(const std::string& public_key_text) {
    auto listed = run_program({"ssh-keygen", "-l", "-E", "sha256", "-f", "-"}, public_key_text);
    if (!listed) return "";
    std::istringstream words(*listed);
    std::string bits;
    std::string fingerprint;
    words >> bits >> fingerprint;
    return fingerprint;
}

std::string presented_fingerprint(const SshdFixture& sshd) {
    auto scanned = run_program({"ssh-keyscan", "-t", "ed25519", "-p", std::to_string(sshd.port()), "127.0.0.1"});
    return scanned ? fingerprint_of(*scanned) : "";
}

std::string committed_fingerprint(const std::string& name) {
    auto text = run_program({"cat", test_only_host_key(name).string() + ".pub"});
    return text ? fingerprint_of(*text) : "";
}

// A port nothing listens on now, for the fixture to be pinned to.
std::uint16_t unused_port() {
    auto probe = SshdFixture::start();
    if (!probe) return 0;
    return (*probe)->port();  // free again once the probe's sshd stops
}

TEST(SshdFixtureTest, APinnedServerPresentsTheCommittedKeysOnItsPortForItsAccount) {
    const std::uint16_t port = unused_port();
    ASSERT_NE(port, 0);
    const std::string a = committed_fingerprint("a");
    const std::string b = committed_fingerprint("b");
    ASSERT_TRUE(a.starts_with("SHA256:") && b.starts_with("SHA256:") && a != b);

    const std::string user = "qvt-pinned-test";
    auto started = SshdFixture::start("ed25519", {}, {.host_key = test_only_host_key("a"), .port = port, .user = user});
    ASSERT_TRUE(started) << started.error().chain_text();
    SshdFixture& sshd = **started;
    EXPECT_EQ(sshd.port(), port);
    EXPECT_EQ(sshd.host_key_type(), "ssh-ed25519");
    EXPECT_EQ(sshd.host_key_fingerprint(), a);
    EXPECT_EQ(presented_fingerprint(sshd), a) << "what a client sees";
    if (::geteuid() == 0) {
        EXPECT_EQ(sshd.user(), user);
        EXPECT_NE(::getpwnam(user.c_str()), nullptr);
    }

    auto replaced = sshd.replace_host_key(test_only_host_key("b"));
    ASSERT_TRUE(replaced) << replaced.error().chain_text();
    EXPECT_EQ(sshd.host_key_fingerprint(), b);
    EXPECT_EQ(presented_fingerprint(sshd), b) << "the new key, on the same port";

    started->reset();
    if (::geteuid() == 0) {
        EXPECT_EQ(::getpwnam(user.c_str()), nullptr) << "the account goes with the fixture";
    }
}

TEST(SshdFixtureTest, APinnedAccountLeftBehindByAKilledRunIsTakenOver) {
    if (::geteuid() != 0) GTEST_SKIP() << "accounts are made only as root";
    const std::string user = "qvt-stale-test";
    // A process that has ended: the owner a killed run's directory names.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    // As a killed run leaves it: the account, its home inside a fixture directory that is gone, or still there with
    // its owner ended (/tmp is not emptied between runs).
    for (const bool directory_left : {false, true}) {
        SCOPED_TRACE(directory_left ? "the directory is left" : "the directory is gone");
        const std::filesystem::path left = "/tmp/quorvane-sshd-left-" + user;
        if (directory_left) {
            std::filesystem::create_directories(left / "home");
            std::ofstream(left / "owner") << ended << '\n';
        }
        ASSERT_TRUE(run_program({"useradd", "-M", "-d", (left / "home").string(), "-s", "/bin/bash", user}));
        auto started = SshdFixture::start("ed25519", {}, {.host_key = {}, .port = 0, .user = user});
        ASSERT_TRUE(started) << started.error().chain_text();
        EXPECT_EQ((*started)->user(), user);
        const passwd* entry = ::getpwnam(user.c_str());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(std::string(entry->pw_dir), ((*started)->dir() / "home").string()) << "made anew for this fixture";
        EXPECT_FALSE(std::filesystem::exists(left)) << "the leftover directory is removed";
        started->reset();
        EXPECT_EQ(::getpwnam(user.c_str()), nullptr);
    }
}

// The journeys import the client key with its passphrase and check what the program derives against the .pub beside
// it: the two files must be one key, and the passphrase the one the header names.
TEST(SshdFixtureTest, TheCommittedClientKeyIsSealedWithItsPassphraseAndMatchesItsPublicHalf) {
    // ssh-keygen reads a private key only when no one else may (a checkout leaves the committed file readable).
    auto dir = TempDir::create();
    ASSERT_TRUE(dir) << dir.error().chain_text();
    const std::string key = (*dir / "key").string();
    std::filesystem::copy_file(test_only_client_key(), key);
    std::filesystem::copy_file(test_only_client_key().string() + ".pub", key + ".pub");
    std::filesystem::permissions(key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto derived = run_program({"ssh-keygen", "-y", "-P", "pw", "-f", key});
    ASSERT_TRUE(derived) << derived.error().chain_text();
    auto committed = run_program({"cat", key + ".pub"});
    ASSERT_TRUE(committed) << committed.error().chain_text();
    EXPECT_EQ(fingerprint_of(*derived), fingerprint_of(*committed));
    EXPECT_TRUE(fingerprint_of(*committed).starts_with("SHA256:"));
    EXPECT_FALSE(run_program({"ssh-keygen", "-y", "-P", "", "-f", key}).has_value()) << "it is not stored in the clear";
}

}  // namespace
}  // namespace quorvane_testing

// A known-hosts entry whose name OpenSSH hashed (`ssh-keygen -H`, Debian's default for new entries) trusts the server
// it names: the session reaches its shell without a host-key prompt. The same entry names no other port.

#include <sstream>

#include "quorvane_testing/files.hpp"
#include "quorvane_testing/process.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "ssh_test_support.hpp"

namespace quorvane_core::ssh::testing {
namespace {

// Each test builds a KnownHost from hashed_name() and connects with key_login(), so the login
// itself needs no answer and a prompt can come only from the host key check. The first test stores
// the server's real fingerprint, the second a false one under the same hashed name.
class HashedKnownHostsTest : public SshdSuite {
protected:
    // The server's known-hosts line as ssh-keyscan reads it, hashed in place by ssh-keygen -H: its hashed name.
    static std::string hashed_name() {
        auto dir = quorvane_testing::TempDir::create("quorvane-hashed-");
        EXPECT_TRUE(dir);
        // For a port other than 22 ssh-keyscan writes the name as [host]:port, so the hash made
        // from it covers the port as well as the host.
        auto scanned = quorvane_testing::run_program(
            {"ssh-keyscan", "-t", "ed25519", "-p", std::to_string(sshd_->port()), sshd_->host()});
        EXPECT_TRUE(scanned) << scanned.error().chain_text();
        std::string line;
        std::istringstream lines(*scanned);
        while (std::getline(lines, line) && (line.empty() || line.front() == '#')) {
        }
        const auto file = dir->path() / "known_hosts";
        quorvane_testing::write_file(file, line + "\n");
        EXPECT_TRUE(quorvane_testing::run_program({"ssh-keygen", "-q", "-H", "-f", file.string()}));
        const std::string hashed = quorvane_testing::read_file(file);
        EXPECT_TRUE(hashed.starts_with("|1|")) << hashed;
        // The name ends at the first space: "|1|salt|hash ssh-ed25519 AAAA..." gives
        // "|1|salt|hash".
        return hashed.substr(0, hashed.find(' '));
    }

    static Credentials key_login() {
        auto key = sshd_->make_client_key("ed25519", "");
        // ASSERT macros cannot be used in a function that returns a value, so a failure is
        // recorded here and an empty key text is passed on.
        EXPECT_TRUE(key);
        return Credentials{Credentials::Key{sshd_->user(), key ? *key : std::string(), std::nullopt, std::nullopt}};
    }
};

TEST_F(HashedKnownHostsTest, AHashedEntryTrustsTheServerItNames) {
    const std::string name = hashed_name();
    // The entry's own port is 0, so the port has to be matched through the hashed name. That is
    // what the port + 1 check below exercises.
    const KnownHost entry{name, sshd_->host_key_type(), sshd_->host_key_fingerprint(), 0};
    EXPECT_TRUE(known_host_names(entry, sshd_->host(), sshd_->port()));
    EXPECT_FALSE(known_host_names(entry, sshd_->host(), static_cast<std::uint16_t>(sshd_->port() + 1)));
    EXPECT_FALSE(known_host_names(entry, "localhost", sshd_->port()));
    // '!' is not a base64 character, so the hash part cannot be decoded and the entry must match
    // nothing.
    EXPECT_FALSE(known_host_names(KnownHost{"|1|bad|base64!", "ssh-ed25519", "x", 0}, sshd_->host(), sshd_->port()));

    Session session = Session::connect_with_hook(config_with(key_login(), {entry}), nullptr);
    EventReader reader(session);
    EXPECT_TRUE(reader.until_status(5)) << ::testing::PrintToString(reader.errors());
    EXPECT_TRUE(reader.prompts().empty());
    session.send(Command{Command::Close{}});
    EXPECT_EQ(reader.until_closed(), DisconnectReason::closed_by_client());
}

TEST_F(HashedKnownHostsTest, AHashedEntryOfAnotherKeyPromptsAsChanged) {
    // The name and key type match and the fingerprint does not, so the prompt must carry the
    // stored text, which sets a changed key apart from an unknown server.
    const KnownHost entry{hashed_name(), sshd_->host_key_type(), "SHA256:previous", 0};
    Session session = Session::connect_with_hook(config_with(key_login(), {entry}), nullptr);
    EventReader reader(session);
    ASSERT_TRUE(reader.until_status(0));
    auto event = reader.next();
    ASSERT_TRUE(event);
    auto* prompt = std::get_if<SessionEvent::HostKeyPrompt>(&event->value);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->stored_fingerprint, "SHA256:previous");
    session.send(Command{Command::HostKeyDecision{kHostKeyReject}});
    EXPECT_EQ(reader.until_closed(), DisconnectReason::failed(std::string(kUnknownServerKey)));
}

}  // namespace
}  // namespace quorvane_core::ssh::testing

/*
 * Writes small SSH client configurations to disk, parses them with read_ssh_config and checks the
 * hosts, pattern blocks and rejected lines that come back. The fixture owns a temporary home and
 * the LocalContext pointing at it, so "~" and the default user do not depend on the machine
 * running the tests. A test writes the included files first, then passes the main text to read(),
 * which parses at once. summary() flattens a resolved host into one string, so a mismatch shows
 * the whole host. A missing file is tested without the fixture.
 */
#include "quorvane/services/ssh_config/ssh_config.hpp"

#include <gtest/gtest.h>

#include <map>

#include "quorvane_testing/files.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane::services::ssh_config {
namespace {

// A home directory with a ~/.ssh/config and the files it includes, written for each test.
class SshConfigTest : public ::testing::Test {
protected:
    // A failed ASSERT here leaves dir_ empty, and GoogleTest then skips the test body, so the
    // helpers can dereference dir_ unchecked. create_directories also makes the parent .ssh, where
    // read() and the tests put their files.
    void SetUp() override {
        auto dir = quorvane_testing::TempDir::create("quorvane-ssh-config-");
        ASSERT_TRUE(dir);
        dir_.emplace(std::move(*dir));
        context_ = LocalContext{dir_->path(), "alice"};
        std::filesystem::create_directories(ssh_dir() / "config.d");
    }

    std::filesystem::path ssh_dir() const { return dir_->path() / ".ssh"; }
    std::string home() const { return dir_->path().string(); }

    // A parse failure is recorded without stopping the test, and an empty config is returned.
    // Callers therefore assert the number of hosts before indexing into them.
    SshConfig read(const std::string& text) {
        quorvane_testing::write_file(ssh_dir() / "config", text);
        auto config = read_ssh_config(ssh_dir() / "config", kDefaultConfigLabel, context_);
        EXPECT_TRUE(config) << config.error().chain_text();
        return config ? *config : SshConfig{};
    }

    // One line per host: "user@hostname:port ids=[...] jump=[...] agent forwards=[...]", home written "~".
    std::string summary(const ResolvedHost& host) const {
        std::string text = host.user + "@" + host.hostname + ":" + std::to_string(host.port) + " ids=[";
        for (std::size_t i = 0; i < host.identity_files.size(); ++i) {
            std::string path = host.identity_files[i].string();
            // The temporary directory's name differs between runs, so the home prefix is cut off:
            // with home /tmp/x, /tmp/x/.ssh/id_web becomes ~/.ssh/id_web.
            if (path.starts_with(home())) path = "~" + path.substr(home().size());
            text += (i ? "," : "") + path;
        }
        text += "] jump=[";
        for (std::size_t i = 0; i < host.proxy_jump.size(); ++i) {
            const auto& hop = host.proxy_jump[i];
            // Absent parts leave no separator behind: user ops, host bastion and port 2200 give
            // "ops@bastion:2200", while a hop with just a host gives "db".
            text += (i ? "," : "") + (hop.user ? *hop.user + "@" : "") + hop.host +
                    (hop.port ? ":" + std::to_string(*hop.port) : "");
        }
        text += "]";
        if (host.forward_agent) text += " agent";
        text += " forwards=[";
        for (std::size_t i = 0; i < host.forwards.size(); ++i) {
            text += (i ? "," : "") + services::vault::types::describe(host.forwards[i]);
        }
        return text + "]";
    }

    std::optional<quorvane_testing::TempDir> dir_;
    LocalContext context_;
};

TEST_F(SshConfigTest, ResolvesEachAliasAsOpenSshWould) {
    quorvane_testing::write_file(ssh_dir() / "config.d" / "bastion",
                                 "Host bastion\n"
                                 "    HostName bastion.example.com\n"
                                 "    User jump\n");
    quorvane_testing::write_file(ssh_dir() / "scoped.conf",
                                 "HostName scoped.example\n"
                                 "Host other-in-include\n"
                                 "    Port 2300\n");
    const SshConfig config = read(R"(# A typical configuration
Include config.d/*

Host web web-alias
    HostName web.example.com
    User deploy
    Port 2222
    IdentityFile ~/.ssh/id_web
    LocalForward 8080 localhost:80
    ServerAliveInterval 30

Host db
    HostName 10.0.0.5
    ProxyJump bastion
    ForwardAgent yes

Host deep
    HostName=deep.internal
    ProxyJump ops@bastion:2200,db

Host api.example.com skip.example.com

Host *.example.com !skip.example.com
    User wild

Host tokens
    HostName %h.internal
    IdentityFile %d/.ssh/id_%r_%h

Host scoped
    Include scoped.conf
    User after-include

Match host 10.0.0.*
    Port 2200
    DynamicForward 1080

Match exec "test -f /tmp/x"
    User never

Host *
    User fallback
    IdentityFile ~/.ssh/id_default
    ProxyCommand nc %h %p
    Port 99999
    LocalForward 8081
)");
    // Listed in the order the aliases are declared, with included files read in place, so bastion
    // comes first. The first value found wins for User (web keeps deploy over fallback), while
    // identity files add up. Host patterns are matched against the alias, so web does not get User
    // wild although its HostName ends in .example.com. For tokens, %r gives fallback, a User set
    // further down, so tokens are expanded after the whole file has been applied.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"bastion", "jump@bastion.example.com:22 ids=[~/.ssh/id_default] jump=[] forwards=[]"},
        {"web",
         "deploy@web.example.com:2222 ids=[~/.ssh/id_web,~/.ssh/id_default] jump=[] "
         "forwards=[L 127.0.0.1:8080 -> localhost:80]"},
        {"web-alias",
         "deploy@web.example.com:2222 ids=[~/.ssh/id_web,~/.ssh/id_default] jump=[] "
         "forwards=[L 127.0.0.1:8080 -> localhost:80]"},
        // Match host sees the HostName resolved before it.
        {"db", "fallback@10.0.0.5:2200 ids=[~/.ssh/id_default] jump=[bastion] agent forwards=[D 127.0.0.1:1080]"},
        {"deep", "fallback@deep.internal:22 ids=[~/.ssh/id_default] jump=[ops@bastion:2200,db] forwards=[]"},
        {"api.example.com", "wild@api.example.com:22 ids=[~/.ssh/id_default] jump=[] forwards=[]"},
        {"skip.example.com", "fallback@skip.example.com:22 ids=[~/.ssh/id_default] jump=[] forwards=[]"},
        {"tokens",
         "fallback@tokens.internal:22 ids=[~/.ssh/id_fallback_tokens.internal,~/.ssh/id_default] jump=[] "
         "forwards=[]"},
        // An Include inside a Host block is read under it: its lines before its own Host line are scoped's, the
        // Host line inside it ends with the file (the line after the Include is scoped's again), and that block
        // applies only where the enclosing one does too (as ssh has it, never for another alias).
        {"scoped", "after-include@scoped.example:22 ids=[~/.ssh/id_default] jump=[] forwards=[]"},
        {"other-in-include", "fallback@other-in-include:22 ids=[~/.ssh/id_default] jump=[] forwards=[]"},
    };
    // Fatal on a mismatch, as the loop and the two checks after it index hosts by position.
    ASSERT_EQ(config.hosts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(config.hosts[i].alias, expected[i].first);
        EXPECT_EQ(summary(config.hosts[i]), expected[i].second) << expected[i].first;
    }
    // A host from an included file carries that file's label and its own line count, not the
    // position of the Include.
    EXPECT_EQ(config.hosts[0].declared, (SourceLine{"~/.ssh/config.d/bastion", 1, "Host bastion"}));
    EXPECT_EQ(config.hosts[1].declared, (SourceLine{"~/.ssh/config", 4, "Host web web-alias"}));

    // Wildcards and Match blocks are never hosts of their own: listed with the aliases they cover.
    std::map<std::string, std::string> blocks;
    for (const auto& block : config.pattern_blocks) {
        std::string covered;
        for (const auto& alias : block.applies_to) covered += (covered.empty() ? "" : ",") + alias;
        // A block with no aliases and a reason gives text starting with a space, which the
        // expected Match exec entry repeats.
        if (block.not_evaluated) covered += " (" + *block.not_evaluated + ")";
        blocks[block.line.text] = covered;
    }
    // The map sorts by block text, so the order of the blocks is not checked, but the order of
    // aliases within each one is.
    EXPECT_EQ(blocks, (std::map<std::string, std::string>{
                          {"Host *.example.com !skip.example.com", "api.example.com"},
                          {"Match host 10.0.0.*", "db"},
                          {"Match exec \"test -f /tmp/x\"", " (Match exec runs a command: its lines were not applied)"},
                          {"Host *",
                           "bastion,web,web-alias,db,deep,api.example.com,skip.example.com,tokens,scoped,"
                           "other-in-include"},
                      }));

    // Every line the vault cannot hold is listed with its place and why.
    std::vector<std::string> lines;
    for (const auto& u : config.unrepresented) {
        lines.push_back(u.line.file + ":" + std::to_string(u.line.number) + " " + u.line.text + " — " + u.reason);
    }
    // Each line is reported once, however many hosts it applies to: Host * covers ten aliases, yet
    // its ProxyCommand appears a single time. The rejected Port 99999 leaves bastion at 22.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "~/.ssh/config:10 ServerAliveInterval 30 — not kept: the vault has no such setting",
                         "~/.ssh/config:44 ProxyCommand nc %h %p — runs a command: not kept (the vault chains jump "
                         "hosts itself)",
                         "~/.ssh/config:45 Port 99999 — not a port between 1 and 65535",
                         "~/.ssh/config:46 LocalForward 8081 — a forward takes [bind_address:]port host:hostport",
                     }));
}

TEST_F(SshConfigTest, ProxyJumpNoneAndUnreadableLines) {
    const SshConfig config = read(
        "Host direct\n"
        "    ProxyJump none\n"
        "Host broken\n"
        "    ProxyJump a@:22\n"
        "    User \"unclosed\n"
        "    RemoteForward 9000\n"
        "    ForwardAgent /run/other.sock\n"
        "Host *\n"
        "    ProxyJump bastion\n");
    ASSERT_EQ(config.hosts.size(), 2u);
    EXPECT_TRUE(config.hosts[0].proxy_jump.empty());  // "none" is a value: the later ProxyJump does not apply
    // A ProxyJump that cannot be read does not count as a value, unlike "none", so the one under
    // Host * still applies.
    EXPECT_EQ(config.hosts[1].proxy_jump, (std::vector<JumpHop>{JumpHop{std::nullopt, "bastion", std::nullopt}}));
    EXPECT_EQ(config.hosts[1].user, "alice");  // the local user, as ssh has it
    std::vector<std::string> reasons;
    for (const auto& u : config.unrepresented) reasons.push_back(std::to_string(u.line.number) + " " + u.reason);
    EXPECT_EQ(reasons,
              (std::vector<std::string>{"4 a jump host that cannot be read", "5 cannot be read: a quote is not closed",
                                        "6 a SOCKS proxy on the host's side: not kept",
                                        "7 forwards another agent than $SSH_AUTH_SOCK's: not kept"}));
}

// The file includes itself before its Host line, so every level down to the limit declares looped
// again. The repeats must merge into one host, and the limit must be reported once rather than
// fail the read.
TEST_F(SshConfigTest, IncludesThatLoopStopAtTheirDepth) {
    quorvane_testing::write_file(ssh_dir() / "loop", "Include loop\nHost looped\n");
    const SshConfig config = read("Include loop\n");
    ASSERT_EQ(config.hosts.size(), 1u);
    EXPECT_EQ(config.hosts[0].alias, "looped");
    ASSERT_EQ(config.unrepresented.size(), 1u);
    EXPECT_EQ(config.unrepresented[0].reason, "Includes nest too deep");
}

// The message names the file by the label passed in, not by the path that was opened.
TEST(SshConfigFileTest, AMissingFileIsAReadError) {
    auto config = read_ssh_config("/nonexistent/.ssh/config", kDefaultConfigLabel, LocalContext{"/nonexistent", "a"});
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().message(), "Failed to read ~/.ssh/config");
}

}  // namespace
}  // namespace quorvane::services::ssh_config

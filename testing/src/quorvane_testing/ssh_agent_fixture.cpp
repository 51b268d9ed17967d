/*
 * Runs an ssh-agent of its own on a socket in a temporary directory and talks to it only through
 * the ssh-add program. start returns once the agent answers; add and list then each run ssh-add
 * once against that socket, and the destructor ends the agent.
 */
#include "quorvane_testing/ssh_agent_fixture.hpp"

#include <chrono>
#include <filesystem>
#include <vector>

#include "quorvane_testing/files.hpp"
#include "quorvane_testing/poll.hpp"
#include "quorvane_testing/process.hpp"

namespace quorvane_testing {

namespace {

// ssh-add's exit status when it cannot reach the agent at all (1 is an agent that answered with no keys).
constexpr int kNoAgent = 2;

// SSH_AUTH_SOCK is the child's whole environment, so ssh-add cannot reach the user's own agent.
ProcessResult ssh_add(const std::string& socket, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ssh-add");
    return run_process(arguments, {}, std::vector<std::string>{"SSH_AUTH_SOCK=" + socket});
}

}  // namespace

quorvane_core::Result<std::unique_ptr<SshAgentFixture>> SshAgentFixture::start() {
    auto agent = std::unique_ptr<SshAgentFixture>(new SshAgentFixture());
    auto dir = TempDir::create("quorvane-agent-");
    if (!dir) return std::unexpected(std::move(dir.error()));
    agent->dir_.emplace(std::move(*dir));
    agent->socket_ = (agent->dir_->path() / "agent.sock").string();
    // -D keeps the agent in the foreground, so the pid returned here is the agent itself and
    // stop_child ends the right process.
    auto pid = spawn_child(
        ChildSpec{{"ssh-agent", "-D", "-a", agent->socket_}, std::nullopt, -1, -1, agent->dir_->path() / "agent.log"});
    if (!pid) return std::unexpected(std::move(pid.error()));
    agent->pid_ = *pid;
    const std::string& socket = agent->socket_;
    // A new agent holds no keys and makes ssh-add exit with 1, which already ends the wait.
    if (!poll_until([&] { return ssh_add(socket, {"-l"}).status != kNoAgent; }, std::chrono::seconds(10))) {
        return quorvane_core::failf("ssh-agent did not answer on {}: {}", socket,
                                    read_file(agent->dir_->path() / "agent.log"));
    }
    return agent;
}

SshAgentFixture::~SshAgentFixture() {
    // This runs before the members are destroyed, so the agent has ended by the time its directory
    // goes.
    if (pid_ > 0) stop_child(pid_, std::chrono::seconds(5));
}

quorvane_core::Result<void> SshAgentFixture::add(const std::string& private_key) {
    // The counter gives each key a file of its own, so a later key does not overwrite an earlier
    // one.
    const std::filesystem::path file = dir_->path() / ("key" + std::to_string(++keys_));
    write_file(file, private_key);
    // ssh-add refuses a key file that others may read.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const ProcessResult added = ssh_add(socket_, {file.string()});
    if (added.status != 0) return quorvane_core::failf("ssh-add {} failed: {}", file.string(), added.err);
    return {};
}

std::string SshAgentFixture::list() const { return ssh_add(socket_, {"-l"}).out; }

}  // namespace quorvane_testing

#pragma once
// A real OpenSSH ssh-agent for tests: a child process listening on a socket of its own in a temporary directory (never
// the user's `$SSH_AUTH_SOCK`), holding the keys a test adds with ssh-add, stopped in the destructor.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane_testing {

class SshAgentFixture {
public:
    // Starts ssh-agent and returns once it answers on its socket (with no keys yet).
    static quorvane_core::Result<std::unique_ptr<SshAgentFixture>> start();

    SshAgentFixture(const SshAgentFixture&) = delete;
    SshAgentFixture& operator=(const SshAgentFixture&) = delete;
    ~SshAgentFixture();

    // Adds a private key (its file text, e.g. from `SshdFixture::make_client_key`) the way a user does, with ssh-add.
    quorvane_core::Result<void> add(const std::string& private_key);
    // What `ssh-add -l` prints for this agent: a line a key, each with its "SHA256:..." fingerprint.
    std::string list() const;
    // The agent's socket, for `SSH_AUTH_SOCK`.
    const std::string& socket() const noexcept { return socket_; }

private:
    SshAgentFixture() = default;

    std::optional<TempDir> dir_;
    std::string socket_;
    pid_t pid_ = -1;
    int keys_ = 0;
};

}  // namespace quorvane_testing

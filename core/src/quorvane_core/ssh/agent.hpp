#pragma once
// The user's SSH agent (the socket named by SSH_AUTH_SOCK): how many keys it holds, for a login by its keys, and a
// connection to it for each agent channel a server opens back to a session that forwards the agent.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_core::ssh {

inline constexpr std::string_view kAgentNotRunning = "No SSH agent is running (SSH_AUTH_SOCK is not set)";
inline constexpr std::string_view kAgentHoldsNoKeys = "The SSH agent holds no keys (add one with ssh-add)";

// The agent socket of this program's environment, when one is set.
std::optional<std::string> agent_socket_from_environment();

// A connected, close-on-exec stream socket to the agent at `socket_path`. The error names the path.
Result<int> connect_agent(const std::string& socket_path);

// Asks the agent for its identities and returns their count.
Result<std::size_t> agent_key_count(const std::string& socket_path);

}  // namespace quorvane_core::ssh

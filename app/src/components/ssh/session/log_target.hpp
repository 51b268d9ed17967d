#pragma once
// The log target of the SSH session component's lines (probes, completion, the lifecycle hook, the backend).

#include <string_view>

namespace quorvane::components::ssh::session {

inline constexpr std::string_view kSessionLogTarget = "quorvane::components::ssh::session";

}  // namespace quorvane::components::ssh::session

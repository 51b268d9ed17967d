#pragma once
// Diagnostics of the SSH engine: debug lines and session errors, each with the module path as its target.
// Never pass a secret or the value of an environment variable here.

#include <string_view>

#include "quorvane_core/lib/log.hpp"

namespace quorvane_core::ssh {

// The target of a session's lines, from the files that open and run sessions alike.
inline constexpr std::string_view kSessionLogTarget = "quorvane_core::ssh::session";

template <typename... Args>
void log_debug(std::string_view target, fmt::format_string<Args...> text, Args&&... args) {
    log::log(log::Level::debug, target, text, std::forward<Args>(args)...);
}

template <typename... Args>
void log_error(std::string_view target, fmt::format_string<Args...> text, Args&&... args) {
    log::log(log::Level::error, target, text, std::forward<Args>(args)...);
}

}  // namespace quorvane_core::ssh

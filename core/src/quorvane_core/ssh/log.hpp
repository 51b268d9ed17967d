#pragma once
// Diagnostics of the SSH engine: debug lines and session errors, each with the module path as its target.
// Never pass a secret or the value of an environment variable here.

#include <spdlog/spdlog.h>

#include <string_view>

namespace quorvane_core::ssh {

template <typename... Args>
void log_debug(std::string_view target, fmt::format_string<Args...> text, Args&&... args) {
    if (spdlog::should_log(spdlog::level::debug)) {
        spdlog::debug("[{}] {}", target, fmt::format(text, std::forward<Args>(args)...));
    }
}

template <typename... Args>
void log_error(std::string_view target, fmt::format_string<Args...> text, Args&&... args) {
    spdlog::error("[{}] {}", target, fmt::format(text, std::forward<Args>(args)...));
}

}  // namespace quorvane_core::ssh

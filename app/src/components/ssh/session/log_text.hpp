#pragma once
// Small text helpers for parsing remote output and quoting it in log lines.

#include <string>
#include <string_view>

namespace quorvane::components::ssh::session {

// Without surrounding ASCII white space.
std::string_view trim(std::string_view text);

// Trimmed and cut to at most 200 characters, "..." appended when cut: for every log line that quotes command output.
std::string truncate_for_log(std::string_view text);

}  // namespace quorvane::components::ssh::session

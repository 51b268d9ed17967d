#pragma once
// POSIX single quoting for every value placed in a remote shell command line.
//
// Local stand-in: the shell companion area owns the one quoting function of the application; this file goes away (its
// callers switching over) once that function is available to the SSH engine.

#include <string>
#include <string_view>

namespace quorvane::components::ssh::session {

// 'text' with every ' written as '\'' ; the empty text gives ''.
inline std::string shell_quote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

// True for names that may reach a remote command line: [A-Za-z0-9._+-]+.
inline bool is_safe_command_name(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '+' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvane::components::ssh::session

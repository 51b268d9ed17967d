#pragma once
// Names that may reach a remote command line (completion spec names, completion command names).

#include <string_view>

namespace quorvane::components::ssh::session {

// True for [A-Za-z0-9._+-]+.
inline bool is_safe_command_name(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '+' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvane::components::ssh::session

#pragma once
// Line handling for remote command output: lines split at LF with one trailing CR dropped.

#include <string_view>

namespace quorvane_core::companion {

// Calls `visit` with every line of `text`, without its LF and one CR before it. A final line without LF counts;
// an empty text has no lines.
template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        visit(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
}

}  // namespace quorvane_core::companion

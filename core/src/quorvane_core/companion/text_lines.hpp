#pragma once
// Line handling for remote command output: lines split at LF with one trailing CR dropped, white space trimmed.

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

// Without leading and trailing ASCII white space (space, tab, LF, CR, VT, FF).
inline std::string_view trim_white_space(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace quorvane_core::companion

/*
 * Builds shell text by appending to a string: single-quoted words, and here-documents that carry a
 * file's content.
 */
#include "quorvane_core/companion/shell_quote.hpp"

namespace quorvane_core::companion {

std::string shell_quote(std::string_view text) {
    std::string quoted;
    append_single_quoted(quoted, text);
    return quoted;
}

void append_single_quoted(std::string& script, std::string_view text) {
    script.reserve(script.size() + text.size() + 2);
    script.push_back('\'');
    for (const char c : text) {
        if (c == '\'') {
            // No escape works inside single quotes, so this closes the string, adds an escaped
            // quote and reopens it: it's becomes 'it'\''s'.
            script.append("'\\''");
        } else {
            script.push_back(c);
        }
    }
    script.push_back('\'');
}

void append_write_file(std::string& script, std::string_view path_expression, std::string_view delimiter,
                       std::string_view content) {
    script.append("cat > ").append(path_expression).append(" <<'").append(delimiter).append("'\n");
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '\r') {
            script.push_back('\n');
            if (i + 1 < content.size() && content[i + 1] == '\n') {
                ++i;
            }
        } else {
            script.push_back(content[i]);
        }
    }
    // The shell recognises the delimiter only when it stands alone on its line, so unterminated
    // content would otherwise swallow it.
    if (content.empty() || content.back() != '\n') {
        script.push_back('\n');
    }
    script.append(delimiter).push_back('\n');
}

}  // namespace quorvane_core::companion

#include "terminal_ui/links/find_link.hpp"

#include <algorithm>
#include <charconv>

#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/text.hpp"
#include "terminal_ui/links/file_url.hpp"
#include "terminal_ui/osc_intercept/osc_interceptor.hpp"

namespace terminal_ui::links {

namespace {

// ":" is missing here on purpose of the caller's later steps: it is removed from the end of the
// text separately, and at the start it stays.
bool is_link_punctuation(char32_t c) {
    switch (c) {
        case U'!':
        case U'"':
        case U'\'':
        case U'(':
        case U')':
        case U',':
        case U'.':
        case U';':
        case U'<':
        case U'>':
        case U'?':
        case U'[':
        case U']':
        case U'`':
        case U'{':
        case U'}':
            return true;
        default:
            return false;
    }
}

using quorvane_core::append_utf8;
using quorvane_core::equals_ignoring_ascii_case;
using quorvane_core::starts_with_ignoring_ascii_case;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alphanumeric(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }

// The separator is required, so "C:" or "a:5" is not taken for a drive.
bool has_drive_letter(std::string_view text) {
    return text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' && (text[2] == '\\' || text[2] == '/');
}

bool has_path_start(std::string_view text) {
    return text.starts_with('/') || text.starts_with("~/") || text.starts_with("./") || text.starts_with("../") ||
           has_drive_letter(text);
}

// Paths that name nothing by themselves: they depend on the directory the program that printed them ran in.
bool is_relative_path(std::string_view text) {
    return text.starts_with("./") || text.starts_with("../") || has_drive_letter(text);
}

// Ends in ":" and one or more digits; returns the length without that part.
std::optional<std::size_t> numeric_suffix_start(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && is_ascii_digit(text[end - 1])) --end;
    // "a.c:12" gives 3, the length of "a.c". Text without digits at the end, digits alone and
    // digits not preceded by ":" give none.
    if (end == text.size() || end == 0 || text[end - 1] != ':') return std::nullopt;
    return end - 1;
}

bool is_valid_port(std::string_view port) {
    if (port.empty() || !std::all_of(port.begin(), port.end(), is_ascii_digit)) return false;
    // A number too large for the type is reported as an error by from_chars, so a long row of
    // digits fails instead of wrapping round. 65535 passes, 65536 does not.
    unsigned value = 0;
    const auto [ptr, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    return error == std::errc{} && ptr == port.data() + port.size() && value <= 0xFFFF;
}

// An empty label fails, which is what turns down hosts such as "a..b".
bool is_valid_host_label(std::string_view label) {
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    return std::all_of(label.begin(), label.end(), [](char c) { return is_ascii_alphanumeric(c) || c == '-'; });
}

// The path a file URL names on this machine: "file:///p" and "file://localhost/p" give "/p"; other hosts none.
std::optional<std::string> local_path_of_file_url(std::string_view after_scheme) {
    if (after_scheme.starts_with('/')) return std::string(after_scheme);
    const auto slash = after_scheme.find('/');
    if (slash == 9 && equals_ignoring_ascii_case(after_scheme.substr(0, 9), "localhost")) {
        return std::string(after_scheme.substr(9));
    }
    return std::nullopt;
}

std::optional<std::string> url_for_token(const std::string& text, const LinkContext& context) {
    if (starts_with_ignoring_ascii_case(text, "http://") || starts_with_ignoring_ascii_case(text, "https://")) {
        return text;
    }
    if (starts_with_ignoring_ascii_case(text, "www.")) return "https://" + text;
    if (starts_with_ignoring_ascii_case(text, "file://")) {
        // With local paths off, a file URL ends here and is not tried as anything else.
        if (!context.local_paths) return std::nullopt;
        const auto path = local_path_of_file_url(std::string_view(text).substr(7));
        if (!path) return std::nullopt;
        // A file URL writes its path percent-encoded ("a%20b" for "a b").
        return canonicalize_path_to_file_url(osc_intercept::percent_decode_path(*path));
    }
    // The suffix is removed just to judge the shape. The full text is passed on, and
    // canonicalize_path_to_file_url removes the suffix itself.
    const std::string_view stripped = strip_line_col_suffix(text);
    if (has_path_start(stripped) && has_path_like_structure(stripped)) {
        if (!context.local_paths) return std::nullopt;
        if (!is_relative_path(stripped)) return canonicalize_path_to_file_url(text);
        const auto& directory = context.working_directory;
        // A relative path needs an absolute directory from the context; otherwise it would be
        // resolved from this process's own directory and could name another file. "/w" and
        // "../x.c:3" are joined to "/w/../x.c:3", and the lookup folds the "..".
        if (!directory || !directory->starts_with('/')) return std::nullopt;
        return canonicalize_path_to_file_url(*directory + "/" + text);
    }
    if (!text.starts_with('.') && looks_like_implicit_web_url(text)) return "http://" + text;
    return std::nullopt;
}

}  // namespace

// Columns are indices into the code points of the line, and the returned range is inclusive at
// both ends. In "see (./a.c:3)," column 7 widens to 4 up to 14, trimming leaves 5 up to 12, and
// the result covers 5 to 11. A column on trimmed punctuation still finds the link, so the range
// need not contain it.
std::optional<LinkInLine> find_link_in_line(std::span<const char32_t> line, std::size_t column,
                                            const LinkContext& context) {
    if (column >= line.size() || quorvane_core::is_white_space(line[column])) return std::nullopt;
    std::size_t start = column;
    while (start > 0 && !quorvane_core::is_white_space(line[start - 1])) --start;
    std::size_t end = column + 1;  // exclusive
    while (end < line.size() && !quorvane_core::is_white_space(line[end])) ++end;
    // The dots of a leading "./" or "../" belong to the path: trimming them would turn "../x" into "/x".
    const auto starts_relative_path = [&](std::size_t at) {
        // Reads up to the untrimmed end, so the start must be trimmed before the end is.
        const std::u32string_view rest(line.data() + at, end - at);
        return rest.starts_with(U"./") || rest.starts_with(U"../");
    };
    while (start < end && is_link_punctuation(line[start]) && !starts_relative_path(start)) ++start;
    while (end > start && is_link_punctuation(line[end - 1])) --end;
    // The run was nothing but punctuation.
    if (start == end) return std::nullopt;

    std::string text;
    for (std::size_t i = start; i < end; ++i) append_utf8(text, line[i]);
    while (text.ends_with(':')) text.pop_back();
    if (text.empty()) return std::nullopt;

    auto url = url_for_token(text, context);
    if (!url) return std::nullopt;
    return LinkInLine{std::move(*url), start, end - 1};
}

// Removes at most two numbers, a line and a column: "a.c:10:5" gives "a.c", but "a.c:1:2:3" gives
// "a.c:1".
std::string_view strip_line_col_suffix(std::string_view text) {
    const auto first = numeric_suffix_start(text);
    if (!first) return text;
    const std::string_view once = text.substr(0, *first);
    if (const auto second = numeric_suffix_start(once)) return once.substr(0, *second);
    return once;
}

// A slash or backslash is enough; otherwise the text needs an extension of 1 to 10 ASCII letters
// or digits. "main.cpp" passes, "end." does not.
bool has_path_like_structure(std::string_view text) {
    if (text.find_first_of("/\\") != std::string_view::npos) return true;
    const auto dot = text.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = text.substr(dot + 1);
    return !extension.empty() && extension.size() <= 10 &&
           std::all_of(extension.begin(), extension.end(), is_ascii_alphanumeric);
}

bool looks_like_implicit_web_url(std::string_view text) {
    // For "example.com:8080/x" the authority is "example.com:8080", the host "example.com" and the
    // port "8080".
    const std::string_view authority = text.substr(0, text.find('/'));
    const auto colon = authority.rfind(':');
    const std::string_view host = colon == std::string_view::npos ? authority : authority.substr(0, colon);
    const bool port_valid = colon != std::string_view::npos && is_valid_port(authority.substr(colon + 1));

    if (std::none_of(host.begin(), host.end(), is_ascii_letter)) return false;
    // A bare "main.cpp" is spelled like a host name, so a slash or a valid port has to show that
    // an address is meant.
    if (text.find('/') == std::string_view::npos && !port_valid) return false;
    if (equals_ignoring_ascii_case(host, "localhost")) return true;

    if (host.find('.') == std::string_view::npos) return false;
    // Checks the host label by label; the last label has no dot after it and runs to the end of
    // the host.
    for (std::size_t begin = 0;;) {
        const auto dot = host.find('.', begin);
        if (!is_valid_host_label(host.substr(begin, dot == std::string_view::npos ? dot : dot - begin))) return false;
        if (dot == std::string_view::npos) break;
        begin = dot + 1;
    }
    // A colon must be followed by a valid port, so "a.com:x/y" is turned down although it has a
    // slash.
    return colon == std::string_view::npos || port_valid;
}

}  // namespace terminal_ui::links

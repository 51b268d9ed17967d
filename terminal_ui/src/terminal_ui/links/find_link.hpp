#pragma once
// Finds the link under a column of one terminal line: web addresses written out or implied ("www.", host with path
// or port), file URLs, and paths of existing files and directories, which become "file:" URLs of their resolved
// absolute path. Called on the UI thread; path resolution touches the file system (see file_url.hpp).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace terminal_ui::links {

struct LinkInLine {
    std::string url;
    std::size_t start_column = 0;
    std::size_t end_column = 0;  // inclusive
    friend bool operator==(const LinkInLine&, const LinkInLine&) = default;
};

// Where the line's text came from, so that paths are resolved where they were written.
struct LinkContext {
    // The working directory the shell reported (absolute); "./x" and "../x" resolve against it and give no link
    // without it.
    std::optional<std::string> working_directory;
    // Off for terminals of another machine (SSH): paths and file URLs there name remote files, so they give no link.
    bool local_paths = true;
};

// `line` holds one character per cell.
std::optional<LinkInLine> find_link_in_line(std::span<const char32_t> line, std::size_t column,
                                            const LinkContext& context = {});

// "file.rs:12:5" -> "file.rs", "file.rs:12" -> "file.rs"; anything else unchanged.
std::string_view strip_line_col_suffix(std::string_view text);

// Contains a separator, or ends in a short alphanumeric extension.
bool has_path_like_structure(std::string_view text);

// "example.com/path", "localhost:8080", "host.example:443/x" and the like, without a scheme.
bool looks_like_implicit_web_url(std::string_view text);

}  // namespace terminal_ui::links

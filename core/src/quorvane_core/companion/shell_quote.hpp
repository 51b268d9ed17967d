#pragma once
// Quoting for texts placed in remote POSIX shell commands and scripts. Every value that reaches a remote shell goes
// through these functions; nothing is ever pasted into a command unquoted.

#include <string>
#include <string_view>

namespace quorvane_core::companion {

// The text in POSIX single quotes: "'" + text with each "'" written as "'\''" + "'". Always quoted, also when it
// needs no quoting; an empty text gives "''". Every other byte is copied as it is (UTF-8 stays intact). Meant for
// sh: fish reads backslashes inside single quotes differently, which is why remote commands run under "sh -lc".
std::string shell_quote(std::string_view text);

// Appends `shell_quote(text)` to `script`.
void append_single_quoted(std::string& script, std::string_view text);

// Appends a here-document that writes `content` to the file named by `path_expression`:
//   cat > <path_expression> <<'<delimiter>'
//   <content>
//   <delimiter>
// The path expression is inserted verbatim (callers pass a double-quoted shell expression). In the content CR LF
// becomes LF and any other CR becomes LF; when the content is empty or does not end with LF, one LF is added before
// the delimiter line. The delimiter is quoted, so nothing in the content is expanded.
void append_write_file(std::string& script, std::string_view path_expression, std::string_view delimiter,
                       std::string_view content);

}  // namespace quorvane_core::companion

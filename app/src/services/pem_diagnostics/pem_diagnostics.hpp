#pragma once
// A one-line summary of a PEM text for the log, so that a key that fails to parse can be diagnosed without
// printing it: its boundary labels, whether they match, stray white space on the first line, its length and how
// many BEGIN lines it has.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::services::pem_diagnostics {

struct PemDiagnostics {
    std::optional<std::string> begin_label;  // of the first BEGIN boundary line
    std::optional<std::string> end_label;    // of the first END boundary line
    std::optional<bool> labels_match;        // only when both labels are present
    bool first_line_has_surrounding_whitespace = false;
    std::size_t byte_len = 0;
    std::size_t block_count = 0;  // lines that have the form of a BEGIN boundary

    static PemDiagnostics of(std::string_view text);

    // "begin_label=... end_label=... labels_match=... first_line_has_surrounding_whitespace=... byte_len=...
    // block_count=...", absent labels as "<missing>", an absent match as "<unknown>".
    std::string display() const;
};

}  // namespace quorvane::services::pem_diagnostics

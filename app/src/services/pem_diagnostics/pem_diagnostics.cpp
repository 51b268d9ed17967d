/*
 * Summarises a PEM text in one pass over its lines, keeping boundary labels and measurements but
 * never the lines between them. The text is split into views, each line is trimmed before it is
 * tested as a boundary, and display then formats the collected fields. The BEGIN and END labels
 * are found independently, so with several blocks the first of each are compared.
 */
#include "quorvane/services/pem_diagnostics/pem_diagnostics.hpp"

#include <fmt/format.h>

#include <vector>

#include "quorvane_core/lib/text.hpp"

namespace quorvane::services::pem_diagnostics {

namespace {

// Lines split at line feeds, a carriage return before a line feed belonging to the ending; a final ending makes no
// extra empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A carriage return that ends the text without a line feed stays in the line.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The minimum is prefix plus suffix, 11 + 5 = 16 for BEGIN and 9 + 5 = 14 for END, which keeps the
// length subtraction from wrapping. A line of just that size, "-----BEGIN -----", gives an empty
// label, which still counts as present.
std::optional<std::string> label_between(std::string_view line, std::string_view prefix, std::size_t minimum) {
    constexpr std::string_view suffix = "-----";
    if (line.size() < minimum || !line.starts_with(prefix) || !line.ends_with(suffix)) return std::nullopt;
    return std::string(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
}

}  // namespace

PemDiagnostics PemDiagnostics::of(std::string_view text) {
    PemDiagnostics out;
    out.byte_len = text.size();
    const auto lines = lines_of(text);
    for (const std::string_view line : lines) {
        const std::string_view trimmed = quorvane_core::trim(line);
        if (auto label = label_between(trimmed, "-----BEGIN ", 16)) {
            ++out.block_count;
            if (!out.begin_label) out.begin_label = std::move(label);
        }
        if (!out.end_label) out.end_label = label_between(trimmed, "-----END ", 14);
    }
    if (out.begin_label && out.end_label) out.labels_match = *out.begin_label == *out.end_label;
    // Compares the untrimmed line; a CR LF ending is already gone and does not count as stray
    // white space.
    out.first_line_has_surrounding_whitespace = !lines.empty() && quorvane_core::trim(lines[0]) != lines[0];
    return out;
}

std::string PemDiagnostics::display() const {
    const auto label = [](const std::optional<std::string>& value) {
        return value ? *value : std::string("<missing>");
    };
    return fmt::format(
        "begin_label={} end_label={} labels_match={} first_line_has_surrounding_whitespace={} byte_len={} "
        "block_count={}",
        label(begin_label), label(end_label), labels_match ? (*labels_match ? "true" : "false") : "<unknown>",
        first_line_has_surrounding_whitespace, byte_len, block_count);
}

}  // namespace quorvane::services::pem_diagnostics

#pragma once
// The completion payload: the typed line, the cursor in it, the directory and the shell, as a compact JSON object
// in standard padded Base64. The completer gets it unchanged; the host reads it back only to check an acceptance
// and to summarise it for debug logs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal_ui::runtime {

// {"line":..,"cursor":..,"cwd":..|null,"shell":..|null,"source":"terminal"} in Base64. `cursor` counts characters.
// Text that is not UTF-8 is carried with U+FFFD in place of the bad bytes, so building never fails.
std::string build_autocomplete_payload(std::string_view line, std::size_t cursor, const std::optional<std::string>& cwd,
                                       const std::optional<std::string>& shell);

struct DecodedAutocompletePayload {
    std::optional<std::int64_t> cursor;
    std::optional<std::string> source;
    std::optional<std::string> line;
    std::optional<std::string> shell;
};

// Base64 (only the padding the encoder writes), UTF-8, then one JSON object whose "line", "shell" and "source" are
// strings or null and whose "cursor" is an integer or null (other members ignored, nothing but white space after
// it). None when any step fails.
std::optional<DecodedAutocompletePayload> decode_autocomplete_payload(std::string_view payload);

// For debug logs: "source={} shell={} line_len={} empty={} whitespace_only={} cursor={}", or "decode=error". The
// line's text never appears (a password typed on a command line must not reach a log); its length is in bytes.
std::string autocomplete_payload_summary(std::string_view payload);

}  // namespace terminal_ui::runtime

/*
 * Packs a command line and its context into Base64 JSON and unpacks it again. Building turns the
 * texts into UTF-8, writes the record and encodes it; decoding takes the steps backwards and stops
 * with none at the first that fails. The summary goes through the decoder, so it reports an error
 * for exactly the payloads the decoder rejects.
 */
#include "terminal_ui/runtime/autocomplete_payload.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/json.hpp"
#include "terminal_ui/text/unicode_text.hpp"

namespace terminal_ui::runtime {

namespace json = quorvane_core::json;

namespace {

// build_autocomplete_payload fills this by position, in declaration order, and leaves source at
// its default. Reordering the members means changing that initialiser too.
struct PayloadRecord {
    std::string line;
    std::uint64_t cursor = 0;
    std::optional<std::string> cwd;
    std::optional<std::string> shell;
    std::string source = "terminal";
    static constexpr auto json_record() {
        return json::record("Payload", json::field("line", &PayloadRecord::line),
                            json::field("cursor", &PayloadRecord::cursor), json::field("cwd", &PayloadRecord::cwd),
                            json::field("shell", &PayloadRecord::shell), json::field("source", &PayloadRecord::source));
    }
};

// The members are optional so that null stays distinct from an empty string or a zero cursor. The
// directory is not read back.
struct DecodedRecord {
    std::optional<std::int64_t> cursor;
    std::optional<std::string> source;
    std::optional<std::string> line;
    std::optional<std::string> shell;
    static constexpr auto json_record() {
        return json::record("DecodedAutocompletePayload", json::field("cursor", &DecodedRecord::cursor),
                            json::field("source", &DecodedRecord::source), json::field("line", &DecodedRecord::line),
                            json::field("shell", &DecodedRecord::shell));
    }
};

// Keeps none as none, so that an unknown directory or shell is not written as an empty string.
std::optional<std::string> lossy(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return quorvane_core::lossy_utf8(*text);
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string build_autocomplete_payload(std::string_view line, std::size_t cursor, const std::optional<std::string>& cwd,
                                       const std::optional<std::string>& shell) {
    PayloadRecord record{quorvane_core::lossy_utf8(line), cursor, lossy(cwd), lossy(shell)};
    auto text = json::write(record);
    const auto& bytes = *text;  // every text member is UTF-8 by now, so writing cannot fail
    return quorvane_core::base64_encode(quorvane_core::as_bytes(bytes));
}

std::optional<DecodedAutocompletePayload> decode_autocomplete_payload(std::string_view payload) {
    auto bytes = quorvane_core::base64_decode(payload);
    if (!bytes) return std::nullopt;
    const std::string text(bytes->begin(), bytes->end());
    // Bad bytes are refused here, whereas building replaces them.
    if (!quorvane_core::is_valid_utf8(text)) return std::nullopt;
    // The object form only: the first non-blank character must open an object.
    const auto first = std::find_if_not(text.begin(), text.end(), is_json_space);
    // The end test must come first: empty or blank text leaves no character to dereference.
    if (first == text.end() || *first != '{') return std::nullopt;
    auto record = json::read<DecodedRecord>(text);
    if (!record) return std::nullopt;
    return DecodedAutocompletePayload{record->cursor, std::move(record->source), std::move(record->line),
                                      std::move(record->shell)};
}

std::string autocomplete_payload_summary(std::string_view payload) {
    const auto decoded = decode_autocomplete_payload(payload);
    if (!decoded) return "decode=error";
    const std::string line = decoded->line.value_or("");
    // A line that is none counts as empty and a cursor that is none prints as -1. A line of two
    // spaces gives line_len=2 empty=false whitespace_only=true.
    return fmt::format("source={} shell={} line_len={} empty={} whitespace_only={} cursor={}",
                       decoded->source.value_or("unknown"), decoded->shell.value_or("unknown"), line.size(),
                       line.empty(), text::trim_white_space(text::decode_utf8(line)).empty(),
                       decoded->cursor.value_or(-1));
}

}  // namespace terminal_ui::runtime

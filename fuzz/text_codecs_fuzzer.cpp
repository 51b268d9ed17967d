// The text forms a server reply carries inside its JSON: Base64, hex, RFC 3339 and database times, and UUIDs. Each
// decoder is strict, so whatever it accepts must encode back to the accepted text (hex and UUIDs in lower case).
// Every input also goes through the UTF-8 check and the lossy decoder, whose output must always pass the check and
// equal the input when the input passed it.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_support.hpp"
#include "quorvane_core/lib/date_time.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/uuid.hpp"

using quorvane_fuzz::as_text;

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view text = as_text(std::span(data + 1, size - 1));
    const std::string decoded = quorvane_core::lossy_utf8(text);
    QUORVANE_FUZZ_CHECK(quorvane_core::is_valid_utf8(decoded));
    QUORVANE_FUZZ_CHECK(!quorvane_core::is_valid_utf8(text) || decoded == text);
    switch (data[0] % 5) {
        case 0:
            if (auto bytes = quorvane_core::base64_decode(text)) {
                QUORVANE_FUZZ_CHECK(quorvane_core::base64_encode(*bytes) == text);
            }
            break;
        case 1:
            if (auto bytes = quorvane_core::hex_decode(text)) {
                QUORVANE_FUZZ_CHECK(quorvane_core::hex_encode(*bytes) == lower(text));
            }
            break;
        case 2:
            if (auto time = quorvane_core::UtcDateTime::parse_rfc3339(text)) {
                auto again = quorvane_core::UtcDateTime::parse_rfc3339(time->to_rfc3339());
                QUORVANE_FUZZ_CHECK(again.has_value() && *again == *time);
                auto database = quorvane_core::UtcDateTime::parse_database_text(time->to_database_text());
                QUORVANE_FUZZ_CHECK(database.has_value() && *database == *time);
            }
            break;
        case 3:
            if (auto time = quorvane_core::UtcDateTime::parse_database_text(text)) {
                auto again = quorvane_core::UtcDateTime::parse_database_text(time->to_database_text());
                QUORVANE_FUZZ_CHECK(again.has_value() && *again == *time);
            }
            break;
        default:
            if (auto uuid = quorvane_core::Uuid::parse(text)) {
                QUORVANE_FUZZ_CHECK(uuid->to_string() == lower(text));
            }
            break;
    }
    return 0;
}

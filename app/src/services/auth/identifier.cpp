/*
 * Turns a typed sign-in identifier into the request path that asks for its key parameters.
 */
#include "quorvane/services/auth/identifier.hpp"

#include <string_view>

#include "quorvane_core/lib/text.hpp"

namespace quorvane::services::auth {

std::string normalize_identifier(std::string_view text) {
    return quorvane_core::to_lower_full(quorvane_core::trim(text));
}

std::string encode_path_segment(std::string_view text) {
    static constexpr std::string_view kKept = "-._~!$&'()*+,;=:@";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Without the unsigned cast, a byte such as 0xC3 could be negative and index outside kHex;
        // here it gives 12 and 3, so "%C3".
        const auto byte = static_cast<unsigned char>(c);
        const bool alphanumeric =
            (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
        if (alphanumeric || kKept.find(c) != std::string_view::npos) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0f]);
        }
    }
    return out;
}

// Does not normalise; the caller must. "a/b" gives "auth/params/a%2Fb".
std::string login_params_path(std::string_view normalized_identifier) {
    return "auth/params/" + encode_path_segment(normalized_identifier);
}

}  // namespace quorvane::services::auth

#pragma once
// How the texts a user types are sent: sign-in identifiers and e-mail addresses trimmed of Unicode White_Space and
// fully lower-cased; usernames, reset tokens and TOTP codes only trimmed (`quorvane_core::trim`); passwords
// exactly as typed.

#include <string>
#include <string_view>

namespace quorvane::services::auth {

// White_Space trimmed, then full Unicode lower-casing.
std::string normalize_identifier(std::string_view text);

// `text` as one URL path segment: every byte outside RFC 3986 `pchar` (unreserved, sub-delims, ":" and "@") is
// percent-encoded with upper-case hex digits, so an ordinary e-mail address or user name goes out unchanged while
// "/", "?", "#", "%", spaces and non-ASCII text cannot change the request's path.
std::string encode_path_segment(std::string_view text);

// "auth/params/" followed by the encoded identifier.
std::string login_params_path(std::string_view normalized_identifier);

}  // namespace quorvane::services::auth

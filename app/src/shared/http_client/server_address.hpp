#pragma once
// The account server a user chose: the build's own (its API base URL) or an address typed at sign-in or sign-up,
// kept per account. Only `https://` is taken for another computer; plain `http://` only for this one (a loopback
// host), since the session's device token and the account's sealed vault travel over it. TLS is always verified,
// against the system's CA store and, for a server with a private CA, a CA file the user gives with it.

#include <optional>
#include <string>
#include <string_view>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/json.hpp"

namespace quorvane::shared::http_client {

struct ServerChoice {
    // Normalised: lower-case scheme and host, no trailing slash.
    std::string base_url;
    // A PEM file of the certificate authorities trusted for this server besides the system's.
    std::optional<std::string> ca_file;

    bool operator==(const ServerChoice&) const = default;
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("ServerChoice", json::field("base_url", &ServerChoice::base_url),
                            json::field("ca_file", &ServerChoice::ca_file));
    }
};

// Whether `host` (as written in a URL: brackets around an IPv6 address) names this computer: "localhost" (or a name
// under it), an address of 127.0.0.0/8, or ::1.
bool is_loopback_host(std::string_view host);

// Checks and normalises an address the user typed ("https://sync.example.com", "https://example.com:8443/api/",
// "http://127.0.0.1:8787"). The failure's message is the one to show beside the field:
//   "Enter the server's address, starting with https://"
//   "Use https:// (plain http:// is only for a server on this computer)"
//   "The server address has no host name"
//   "The server address's port is not a number"
//   "The server address cannot contain a user name, a query or a fragment"
//   "The server address cannot contain spaces"
quorvane_core::Result<std::string> normalize_server_address(std::string_view text);

// The scheme, host and port of `url` ("https://example.com:8443"); empty when it has none.
std::string origin_of(std::string_view url);

}  // namespace quorvane::shared::http_client

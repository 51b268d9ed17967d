/*
 * Turns a typed server address into one canonical base URL, and cuts a URL down to its origin. The
 * address is split by hand into scheme, authority and path, using views into the caller's text;
 * pieces are copied when they are lower-cased or joined into the result. The loopback test gets
 * the host already cut from the authority, since it decides whether plain http is accepted.
 */
#include "quorvane/shared/http_client/server_address.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "quorvane_core/lib/text.hpp"

namespace quorvane::shared::http_client {

using quorvane_core::fail;

namespace {

// The host of an authority ("[::1]:8787" -> "[::1]", "example.com:443" -> "example.com").
std::string_view host_of(std::string_view authority) {
    // An IPv6 host has colons of its own, so a bracketed one ends at its bracket rather than at
    // the first colon.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

}  // namespace

bool is_loopback_host(std::string_view host) {
    const std::string name = quorvane_core::to_ascii_lower(host);
    if (name == "localhost" || name.ends_with(".localhost")) return true;
    if (name == "[::1]") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return false;
}

quorvane_core::Result<std::string> normalize_server_address(std::string_view text) {
    const std::string_view typed = quorvane_core::trim(text);
    const auto scheme_end = typed.find("://");
    if (scheme_end == std::string_view::npos) return fail("Enter the server's address, starting with https://");
    const std::string scheme = quorvane_core::to_ascii_lower(typed.substr(0, scheme_end));
    if (scheme != "https" && scheme != "http") return fail("Enter the server's address, starting with https://");
    std::string_view rest = typed.substr(scheme_end + 3);
    if (std::any_of(rest.begin(), rest.end(), [](unsigned char c) { return std::isspace(c) != 0 || c < 0x20; })) {
        return fail("The server address cannot contain spaces");
    }
    if (rest.find_first_of("?#@") != std::string_view::npos) {
        return fail("The server address cannot contain a user name, a query or a fragment");
    }
    const auto slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    const std::string host = quorvane_core::to_ascii_lower(host_of(authority));
    if (host.empty() || host == "[]") return fail("The server address has no host name");
    // Whatever follows the host, colon included: ":8443" passes the test below, while ":" alone
    // and the "x" of "[::1]x" do not.
    const std::string_view port = authority.substr(host_of(authority).size());
    if (!port.empty() &&
        (port.size() < 2 || port.front() != ':' ||
         !std::all_of(port.begin() + 1, port.end(), [](unsigned char c) { return std::isdigit(c); }))) {
        return fail("The server address's port is not a number");
    }
    if (scheme == "http" && !is_loopback_host(host)) {
        return fail("Use https:// (plain http:// is only for a server on this computer)");
    }
    while (path.ends_with('/')) path.remove_suffix(1);
    return scheme + "://" + host + std::string(port) + std::string(path);
}

std::string origin_of(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return {};
    const auto authority_end = url.find('/', scheme_end + 3);
    return quorvane_core::to_ascii_lower(url.substr(0, authority_end));
}

}  // namespace quorvane::shared::http_client

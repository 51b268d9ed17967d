/*
 * Turns the text of a forwarding rule into a `PortForward` or an error message.
 * `parse_port_forward` takes off the leading letter and hands the rest to
 * `parse_forward_argument`, which cuts it at the colons, tells from the number of parts whether a
 * bind address was written, and passes the ports to `parse_port`. The first check that fails
 * decides the error, and no partly filled rule is returned.
 */
#include "quorvane/services/vault/port_forward_argument.hpp"

#include <vector>

#include "quorvane_core/lib/text.hpp"

namespace quorvane::services::vault {

using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;
using types::PortForward;
using types::PortForwardKind;

namespace {

// The text cut at colons outside brackets; brackets are taken off the parts they enclose. None for unbalanced
// brackets or text after a closing bracket other than a colon.
std::optional<std::vector<std::string>> split_address_parts(std::string_view text) {
    std::vector<std::string> parts;
    std::string part;
    bool bracketed = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A bracket may open only at the start of a part: "[::1]:8080:db:80" gives "::1", "8080",
        // "db" and "80", while "a[b" is refused below.
        if (c == '[' && part.empty() && !bracketed) {
            bracketed = true;
        } else if (c == ']' && bracketed) {
            bracketed = false;
            if (i + 1 < text.size() && text[i + 1] != ':') return std::nullopt;
        } else if (c == ':' && !bracketed) {
            parts.push_back(std::move(part));
            // A moved-from string has unspecified content, so it is emptied before the next part
            // is collected.
            part.clear();
        } else if (c == '[' || c == ']') {
            return std::nullopt;
        } else {
            part += c;
        }
    }
    if (bracketed) return std::nullopt;
    // No colon follows the last part, so it is added here. Even empty text yields one empty part,
    // which keeps `front()` and `back()` valid for callers.
    parts.push_back(std::move(part));
    return parts;
}

// Called only when a bind part was written, so ":1080" listens on every interface while "1080"
// keeps the default address.
std::string bind_address_of(const std::string& text) {
    if (text.empty() || text == "*") return "0.0.0.0";
    return text;
}

}  // namespace

Result<std::uint16_t> parse_port(std::string_view text) {
    unsigned value = 0;
    // Five digits keep the value at 99999 or less, so the sum cannot overflow before the range
    // check. Leading zeros count: "00080" is 80, "000080" is refused.
    bool valid = !text.empty() && text.size() <= 5;
    for (const char c : text) {
        if (c < '0' || c > '9') valid = false;
        if (valid) value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!valid || value < 1 || value > 65535) return failf("Enter a port between 1 and 65535: {}", text);
    return static_cast<std::uint16_t>(value);
}

Result<PortForward> parse_forward_argument(PortForwardKind kind, std::string_view text) {
    const std::string_view trimmed = quorvane_core::trim(text);
    const auto parts = split_address_parts(trimmed);
    PortForward forward;
    forward.kind = kind;
    if (kind == PortForwardKind::Dynamic) {
        // An IPv6 address without brackets ends here too: "::1:1080" splits into four parts.
        if (!parts || parts->size() > 2) return fail("Write a dynamic forward as [bind_address:]port");
        if (parts->size() == 2) forward.bind_address = bind_address_of(parts->front());
        auto port = parse_port(parts->back());
        if (!port) return std::unexpected(port.error());
        forward.bind_port = *port;
        return forward;
    }
    // The part before the last is the target host. The size checks come first so that this index
    // exists.
    if (!parts || parts->size() < 3 || parts->size() > 4 || (*parts)[parts->size() - 2].empty()) {
        return failf("Write a {} forward as [bind_address:]port:host:hostport", types::to_string(kind));
    }
    // Index of the listening port: 0 for three parts, 1 for four, when a bind address precedes it.
    const std::size_t first = parts->size() - 3;
    if (first == 1) forward.bind_address = bind_address_of(parts->front());
    // Tested before `parse_port`, which would refuse both forms with its general message.
    if (kind == PortForwardKind::Remote && ((*parts)[first].empty() || (*parts)[first] == "0")) {
        // OpenSSH lets the server choose the port here, but the SSH library reports the chosen port wrongly, so the
        // rule could never show where it listens.
        return fail(std::string(kRemoteForwardPortRequired));
    }
    auto bind_port = parse_port((*parts)[first]);
    if (!bind_port) return std::unexpected(bind_port.error());
    auto target_port = parse_port((*parts)[first + 2]);
    if (!target_port) return std::unexpected(target_port.error());
    forward.bind_port = *bind_port;
    forward.target_host = (*parts)[first + 1];
    forward.target_port = *target_port;
    return forward;
}

Result<PortForward> parse_port_forward(std::string_view text) {
    std::string_view rest = quorvane_core::trim(text);
    if (!rest.empty() && rest.front() == '-') rest.remove_prefix(1);
    // `front()` below needs at least one character, and a lone "-" leaves none.
    if (rest.empty()) return fail("Start a forward with L, R or D, e.g. L 8080:localhost:80");
    PortForwardKind kind;
    switch (rest.front()) {
        case 'L':
        case 'l':
            kind = PortForwardKind::Local;
            break;
        case 'R':
        case 'r':
            kind = PortForwardKind::Remote;
            break;
        case 'D':
        case 'd':
            kind = PortForwardKind::Dynamic;
            break;
        default:
            return fail("Start a forward with L, R or D, e.g. L 8080:localhost:80");
    }
    rest.remove_prefix(1);
    return parse_forward_argument(kind, rest);
}

}  // namespace quorvane::services::vault

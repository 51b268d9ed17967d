#pragma once
// Forwarding rules read from the text OpenSSH users write them in: the arguments of `-L`, `-R` and `-D`
// ("[bind_address:]port:host:hostport", "[bind_address:]port"), IPv6 addresses in brackets. The host dialog reads a
// rule typed as "L 8080:db:5432" (or "-L 8080:db:5432"); the SSH config import reads the `LocalForward`,
// `RemoteForward` and `DynamicForward` lines.

#include <cstdint>
#include <string_view>

#include "quorvane/services/vault/types.hpp"

namespace quorvane::services::vault {

// A port as these texts write it: 1 to 65535 in decimal digits only. Error: "Enter a port between 1 and 65535: {text}".
quorvane_core::Result<std::uint16_t> parse_port(std::string_view text);

// A remote rule's listening port is never left to the server (port 0, or none written): the SSH library misreads the
// port a server chooses.
inline constexpr std::string_view kRemoteForwardPortRequired =
    "A remote forward must name its port (1 to 65535): a port the server chooses cannot be read back";

// One rule of `kind` from its argument. An absent bind address is "127.0.0.1"; an empty one or "*" is "0.0.0.0"
// (every interface, as OpenSSH reads it). Errors: "Enter a port between 1 and 65535: {text}",
// "Write a {local|remote} forward as [bind_address:]port:host:hostport", "Write a dynamic forward as
// [bind_address:]port", and `kRemoteForwardPortRequired`.
quorvane_core::Result<types::PortForward> parse_forward_argument(types::PortForwardKind kind, std::string_view text);

// A rule written as a letter and its argument: "L ...", "R ...", "D ..." (a leading "-" and the letter's case are
// free, the space after the letter optional). Other text: "Start a forward with L, R or D, e.g. L 8080:localhost:80".
quorvane_core::Result<types::PortForward> parse_port_forward(std::string_view text);

}  // namespace quorvane::services::vault

/*
 * Builds the session settings for one host from its address, login and known hosts, filling in the
 * fixed terminal and keep-alive values. Each call draws a new random key, so two sessions to the
 * same host never share settings by key.
 */
#include "quorvane/components/ssh/session/exec_config.hpp"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <cstdlib>

namespace quorvane::components::ssh::session {

std::string random_uuid_v4() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::abort();  // no secure randomness: nothing sensible can go on
    }
    // The high four bits of byte 6 carry the version and the top two bits of byte 8 the variant:
    // 0xAB becomes 0x4B, and 0xFF becomes 0xBF. The other 122 bits stay random.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += fmt::format("{:02x}", bytes[i]);
    }
    return text;
}

quorvane_core::ssh::SessionConfig core_exec_config(const std::string& host, std::uint16_t port,
                                                   quorvane_core::ssh::Credentials credentials,
                                                   const std::vector<quorvane_core::ssh::KnownHost>& known_hosts) {
    quorvane_core::ssh::SessionConfig config;
    config.keepalive_interval_secs = 3;
    config.session_key = random_uuid_v4();
    config.host = host;
    config.known_hosts = known_hosts;
    config.term = "xterm-256color";
    config.credentials = std::move(credentials);
    config.generation = 0;
    config.keepalive_max = 1;
    config.pixel_width = 0;
    config.pixel_height = 0;
    config.cols = 80;
    config.rows = 24;
    config.port = port;
    config.open_shell = true;
    return config;
}

}  // namespace quorvane::components::ssh::session

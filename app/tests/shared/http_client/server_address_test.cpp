// The server a user types at sign-in and sign-up: what is taken, how it is written, and the message for what is not.

#include "quorvane/shared/http_client/server_address.hpp"

#include <gtest/gtest.h>

namespace quorvane::shared::http_client {
namespace {

// Runs each typed address through normalize_server_address and compares either the written form or
// the exact message a user would see.
TEST(ServerAddressTest, TakesHttpsAnywhereAndHttpOnlyOnThisComputer) {
    struct Case {
        std::string_view typed;
        std::string_view normalized;  // empty: refused with `message`
        std::string_view message;
    };
    const Case cases[] = {
        {"https://sync.example.com", "https://sync.example.com", ""},
        {"  HTTPS://Sync.Example.COM:8443/api/  ", "https://sync.example.com:8443/api", ""},
        {"https://[2001:db8::1]:443/", "https://[2001:db8::1]:443", ""},
        {"http://127.0.0.1:8787/", "http://127.0.0.1:8787", ""},
        {"http://127.1.2.3", "http://127.1.2.3", ""},
        {"http://localhost:8787", "http://localhost:8787", ""},
        {"http://sync.localhost", "http://sync.localhost", ""},
        {"http://[::1]:8787", "http://[::1]:8787", ""},
        {"http://sync.example.com", "", "Use https:// (plain http:// is only for a server on this computer)"},
        {"http://10.0.0.2:8787", "", "Use https:// (plain http:// is only for a server on this computer)"},
        {"http://128.0.0.1", "", "Use https:// (plain http:// is only for a server on this computer)"},
        {"http://localhost.example.com", "", "Use https:// (plain http:// is only for a server on this computer)"},
        {"sync.example.com", "", "Enter the server's address, starting with https://"},
        {"", "", "Enter the server's address, starting with https://"},
        {"ftp://sync.example.com", "", "Enter the server's address, starting with https://"},
        {"https://", "", "The server address has no host name"},
        {"https://:443", "", "The server address has no host name"},
        {"https://example.com:https", "", "The server address's port is not a number"},
        {"https://user:pw@example.com", "", "The server address cannot contain a user name, a query or a fragment"},
        {"https://example.com/?a=b", "", "The server address cannot contain a user name, a query or a fragment"},
        {"https://example.com/#top", "", "The server address cannot contain a user name, a query or a fragment"},
        {"https://exa mple.com", "", "The server address cannot contain spaces"},
    };
    for (const Case& c : cases) {
        // The typed text is repeated in each failure message, since the loop gives no other hint
        // of which row went wrong.
        auto normalized = normalize_server_address(c.typed);
        if (c.normalized.empty()) {
            ASSERT_FALSE(normalized) << c.typed << " -> " << *normalized;
            EXPECT_EQ(normalized.error().message(), c.message) << c.typed;
        } else {
            ASSERT_TRUE(normalized) << c.typed << ": " << normalized.error().message();
            EXPECT_EQ(*normalized, c.normalized) << c.typed;
        }
    }
}

// An origin drops the path and lowercases the host but keeps the port, so addresses that differ
// only in path or in letter case compare equal as plain strings.
TEST(ServerAddressTest, OriginsCompareSchemeHostAndPort) {
    EXPECT_EQ(origin_of("https://Sync.example.com:8443/api/avatars/a.png"), "https://sync.example.com:8443");
    EXPECT_EQ(origin_of("http://127.0.0.1:8787"), "http://127.0.0.1:8787");
    EXPECT_EQ(origin_of("not a url"), "");
}

}  // namespace
}  // namespace quorvane::shared::http_client

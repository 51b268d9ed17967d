#include "quorvane/services/vault/port_forward_argument.hpp"

#include <gtest/gtest.h>

namespace quorvane::services::vault {
namespace {

using types::PortForward;
using types::PortForwardKind;

struct SpecCase {
    const char* text;
    const char* result;  // the rule as `describe` writes it, or the error
};

TEST(PortForwardArgumentTest, ReadsTheCommandLineForms) {
    for (const SpecCase& c : {
             SpecCase{"L 8080:localhost:80", "L 127.0.0.1:8080 -> localhost:80"},
             SpecCase{"-L8080:db.internal:5432", "L 127.0.0.1:8080 -> db.internal:5432"},
             SpecCase{"l 0.0.0.0:8080:web:80", "L 0.0.0.0:8080 -> web:80"},
             SpecCase{"L *:8080:web:80", "L 0.0.0.0:8080 -> web:80"},
             SpecCase{"L :8080:web:80", "L 0.0.0.0:8080 -> web:80"},
             SpecCase{"L [::1]:8080:[fe80::1]:22", "L [::1]:8080 -> [fe80::1]:22"},
             SpecCase{"R 9000:127.0.0.1:3000", "R 127.0.0.1:9000 -> 127.0.0.1:3000"},
             SpecCase{"D 1080", "D 127.0.0.1:1080"},
             SpecCase{" -D 10.0.0.1:1080 ", "D 10.0.0.1:1080"},
             SpecCase{"L 8080:web", "Write a local forward as [bind_address:]port:host:hostport"},
             SpecCase{"R 1:2:3:4:5", "Write a remote forward as [bind_address:]port:host:hostport"},
             SpecCase{"L 8080::80", "Write a local forward as [bind_address:]port:host:hostport"},
             SpecCase{"L [::1:8080:web:80", "Write a local forward as [bind_address:]port:host:hostport"},
             SpecCase{"L 0:web:80", "Enter a port between 1 and 65535: 0"},
             // A remote rule names its port: the server's own choice would be misreported.
             SpecCase{"R 0:localhost:3000", kRemoteForwardPortRequired.data()},
             SpecCase{"R 0.0.0.0:0:localhost:3000", kRemoteForwardPortRequired.data()},
             SpecCase{"R :localhost:3000", kRemoteForwardPortRequired.data()},
             SpecCase{"R 70000:localhost:3000", "Enter a port between 1 and 65535: 70000"},
             SpecCase{"L 8080:web:65536", "Enter a port between 1 and 65535: 65536"},
             SpecCase{"D http", "Enter a port between 1 and 65535: http"},
             SpecCase{"D a:b:1080", "Write a dynamic forward as [bind_address:]port"},
             SpecCase{"X 8080:web:80", "Start a forward with L, R or D, e.g. L 8080:localhost:80"},
             SpecCase{"", "Start a forward with L, R or D, e.g. L 8080:localhost:80"},
         }) {
        auto forward = parse_port_forward(c.text);
        EXPECT_EQ(forward ? types::describe(*forward) : forward.error().message(), c.result) << c.text;
    }
}

TEST(PortForwardArgumentTest, DynamicRulesHaveNoTarget) {
    auto forward = parse_forward_argument(PortForwardKind::Dynamic, "1080");
    ASSERT_TRUE(forward);
    EXPECT_EQ(*forward, (PortForward{PortForwardKind::Dynamic, "127.0.0.1", 1080, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace quorvane::services::vault

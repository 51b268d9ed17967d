// The jump hosts of a vault host: chains followed through the vault, loops and missing hosts refused, each jump
// host's own login.

#include "quorvane/components/ssh/session/host_route.hpp"

#include <gtest/gtest.h>

#include <map>

// The designated initializers here name only the members a case sets; the others keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quorvane::components::ssh::session {
namespace {

namespace qssh = quorvane_core::ssh;
using quorvane_core::Uuid;
using services::vault::types::SshHost;
using services::vault::types::SshHostAuth;
using services::vault::types::VaultItem;

Uuid route_id(std::uint8_t last) {
    Uuid::Bytes bytes{};
    bytes[15] = last;
    return Uuid(bytes);
}

VaultItem<SshHost> route_host(std::uint8_t n, std::string name) {
    return {route_id(n), SshHost{.name = std::move(name),
                                 .hostname = "10.0.0." + std::to_string(n),
                                 .port = static_cast<std::uint16_t>(2200 + n),
                                 .auth = {SshHostAuth::Password{"user" + std::to_string(n), "pw"}}}};
}

TEST(ResolveJumpHostsTest, ChainsLoopsAndMissingHosts) {
    const std::vector<VaultItem<SshHost>> hosts = {
        route_host(1, "db"),    route_host(2, "bastion"), route_host(3, "edge"), route_host(4, "loopa"),
        route_host(5, "loopb"), route_host(6, "orphan"),  route_host(7, "self"), route_host(8, "keyless")};
    std::vector<VaultItem<SshHost>> with_bad_login = hosts;
    with_bad_login[7].content.auth = {SshHostAuth::Key{route_id(99), "k"}};
    // db -> bastion -> edge; loopa <-> loopb; orphan -> a host not in the vault; self -> self; keyless' login dangles.
    const std::map<Uuid, Uuid> jumps = {
        {route_id(1), route_id(2)},  {route_id(2), route_id(3)}, {route_id(4), route_id(5)}, {route_id(5), route_id(4)},
        {route_id(6), route_id(42)}, {route_id(7), route_id(7)}, {route_id(9), route_id(8)}};
    const RouteOf route_of = [&](const VaultItem<SshHost>& h) {
        HostRoute route;
        if (auto it = jumps.find(h.id); it != jumps.end()) route.jump_host_id = it->second;
        return route;
    };
    struct Case {
        const char* name;
        VaultItem<SshHost> target;
        std::vector<std::string> hops;  // "hostname:port user", first connected first
        std::string error;
    };
    const Case cases[] = {
        {"direct", route_host(3, "edge"), {}, ""},
        {"one jump host", route_host(2, "bastion"), {"10.0.0.3:2203 user3"}, ""},
        {"a chain of two, the farthest first", route_host(1, "db"), {"10.0.0.3:2203 user3", "10.0.0.2:2202 user2"}, ""},
        {"a loop", route_host(4, "loopa"), {}, "The jump hosts of loopa lead back to loopa"},
        {"a host naming itself", route_host(7, "self"), {}, "The jump hosts of self lead back to self"},
        {"a jump host gone from the vault", route_host(6, "orphan"), {}, "The jump host of orphan is not in the vault"},
        {"a jump host whose login does not resolve",
         route_host(9, "inner"),
         {},
         "jump host keyless: SSH key reference " + route_id(99).to_string() + " was not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chain = resolve_jump_hosts(c.target, with_bad_login, {}, {}, route_of);
        if (!c.error.empty()) {
            ASSERT_FALSE(chain);
            EXPECT_EQ(chain.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(chain) << chain.error().message();
        std::vector<std::string> hops;
        for (const auto& hop : *chain) {
            hops.push_back(hop.host + ":" + std::to_string(hop.port) + " " + hop.credentials.user());
        }
        EXPECT_EQ(hops, c.hops);
    }
}

}  // namespace
}  // namespace quorvane::components::ssh::session

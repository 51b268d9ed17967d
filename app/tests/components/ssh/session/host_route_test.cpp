// A vault host's route: its fields as the session's route, and its jump hosts (chains followed through the vault,
// loops and missing hosts refused, each jump host's own login).

#include "quorvane/components/ssh/session/host_route.hpp"

#include <gtest/gtest.h>

#include <map>

#include "vault_item_ids.hpp"

// The designated initializers here name only the members a case sets; the others keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quorvane::components::ssh::session {
namespace {

using namespace vault_item_ids;

VaultItem<SshHost> route_host(std::uint8_t n, std::string name) {
    return {item_id(n), SshHost{.name = std::move(name),
                                .hostname = "10.0.0." + std::to_string(n),
                                .port = static_cast<std::uint16_t>(2200 + n),
                                .auth = {SshHostAuth::Password{"user" + std::to_string(n), "pw"}}}};
}

// Walks the chain through a small vault whose links are kept in one map, apart from the hosts, so
// that each shape of chain can be seen at a glance.
TEST(ResolveJumpHostsTest, ChainsLoopsAndMissingHosts) {
    const std::vector<VaultItem<SshHost>> hosts = {
        route_host(1, "db"),    route_host(2, "bastion"), route_host(3, "edge"), route_host(4, "loopa"),
        route_host(5, "loopb"), route_host(6, "orphan"),  route_host(7, "self"), route_host(8, "keyless")};
    std::vector<VaultItem<SshHost>> with_bad_login = hosts;
    // Index 7 is host 8, "keyless". Its login now refers to key 99, which is in no list handed to
    // the resolver.
    with_bad_login[7].content.auth = {SshHostAuth::Key{item_id(99), "k"}};
    // db -> bastion -> edge; loopa <-> loopb; orphan -> a host not in the vault; self -> self; keyless' login dangles.
    const std::map<Uuid, Uuid> jumps = {{item_id(1), item_id(2)}, {item_id(2), item_id(3)},  {item_id(4), item_id(5)},
                                        {item_id(5), item_id(4)}, {item_id(6), item_id(42)}, {item_id(7), item_id(7)},
                                        {item_id(9), item_id(8)}};
    // Works on a copy and sets the link by id; a host without an entry in the map, such as 3,
    // stays directly reachable.
    const auto jumping = [&](VaultItem<SshHost> h) {
        if (auto it = jumps.find(h.id); it != jumps.end()) h.content.jump_host_id = it->second;
        return h;
    };
    // The vault's copies need the links too, because the resolver finds the second and later hops
    // through them.
    for (auto& h : with_bad_login) h = jumping(h);
    struct Case {
        const char* name;
        VaultItem<SshHost> target;
        std::vector<std::string> hops;  // "hostname:port user", first connected first
        std::string error;
    };
    // From db the walk finds bastion and then edge, which has no jump host. The result is turned
    // round, edge before bastion, because edge is the one reached directly. Host 9, "inner", is
    // not in the vault itself, which shows that only jump hosts are looked up there.
    const Case cases[] = {
        {"direct", route_host(3, "edge"), {}, ""},
        {"one jump host", route_host(2, "bastion"), {"10.0.0.3:2203 user3"}, ""},
        {"a chain of two, the farthest first", route_host(1, "db"), {"10.0.0.3:2203 user3", "10.0.0.2:2202 user2"}, ""},
        {"a loop", route_host(4, "loopa"), {}, "Jump hosts form a loop: loopa -> loopb -> loopa"},
        {"a host naming itself", route_host(7, "self"), {}, "Jump hosts form a loop: self -> self"},
        {"a jump host gone from the vault",
         route_host(6, "orphan"),
         {},
         "The jump host of orphan is not in the vault."},
        {"a jump host whose login does not resolve",
         route_host(9, "inner"),
         {},
         "jump host keyless: SSH key reference " + item_id(99).to_string() + " was not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The target is built afresh in each case and has to be given its link here. The two empty
        // arguments leave a login by reference with nothing to resolve to, while the password
        // logins need no lookup.
        auto chain = resolve_jump_hosts(jumping(c.target), with_bad_login, {}, {});
        if (!c.error.empty()) {
            ASSERT_FALSE(chain);
            EXPECT_EQ(chain.error().message(), c.error);
            // A failed chain has no hops to compare, so the rest of the loop is skipped.
            continue;
        }
        ASSERT_TRUE(chain) << chain.error().message();
        std::vector<std::string> hops;
        for (const auto& hop : *chain) {
            // The user is part of the text, so a hop that took over the target's login instead of
            // its own would show up: host 3 must give user3.
            hops.push_back(hop.host + ":" + std::to_string(hop.port) + " " + hop.credentials.user());
        }
        EXPECT_EQ(hops, c.hops);
    }
}

// The plain host is checked first, so that the values seen afterwards are known to come from the
// fields set below and not from defaults.
TEST(HostRouteTest, TheHostsJumpHostAgentForwardingAndRulesBecomeTheRoute) {
    using services::vault::types::PortForward;
    using services::vault::types::PortForwardKind;
    using Kind = qssh::ForwardRule::Kind;
    auto host = route_host(1, "db");
    EXPECT_EQ(host_route(host).jump_host_id, std::nullopt);
    EXPECT_FALSE(host_route(host).forward_agent);
    EXPECT_TRUE(host_route(host).forwards.empty());

    host.content.jump_host_id = item_id(2);
    host.content.agent_forwarding = true;
    // The rules' names come from their positions, so the order matters: the third becomes
    // forward-2. A dynamic rule has no destination, and its two empty optionals turn into "" and
    // 0.
    host.content.port_forwards = {
        PortForward{PortForwardKind::Local, "127.0.0.1", 8080, "db.internal", 5432},
        PortForward{PortForwardKind::Remote, "0.0.0.0", 9000, "localhost", 3000},
        PortForward{PortForwardKind::Dynamic, "::1", 1080, std::nullopt, std::nullopt},
    };
    const HostRoute route = host_route(host);
    EXPECT_EQ(route.jump_host_id, item_id(2));
    EXPECT_TRUE(route.forward_agent);
    const std::vector<qssh::ForwardRule> expected = {
        {"forward-0", Kind::Local, "127.0.0.1", 8080, "db.internal", 5432},
        {"forward-1", Kind::Remote, "0.0.0.0", 9000, "localhost", 3000},
        {"forward-2", Kind::Dynamic, "::1", 1080, "", 0},
    };
    // Compares whole rules in order, so a lost, added or swapped rule fails the test.
    EXPECT_EQ(route.forwards, expected);
}

}  // namespace
}  // namespace quorvane::components::ssh::session

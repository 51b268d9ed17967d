#include "quorvane/services/vault/jump_hosts.hpp"

#include <gtest/gtest.h>

namespace quorvane::services::vault {
namespace {

using types::SshHost;
using types::Uuid;
using types::VaultItem;

Uuid id(int n) { return Uuid::parse(fmt::format("0191a3b4-0000-7000-8000-{:012x}", n)).value(); }

VaultItem<SshHost> host(int n, std::optional<int> jump) {
    VaultItem<SshHost> item{id(n), SshHost{}};
    item.content.name = fmt::format("h{}", n);
    if (jump) item.content.jump_host_id = id(*jump);
    return item;
}

std::string names(const std::vector<VaultItem<SshHost>>& chain) {
    std::string text;
    for (const auto& hop : chain) text += (text.empty() ? "" : ",") + hop.content.name;
    return text;
}

TEST(JumpHostsTest, ChainIsDialledFromTheFirstHop) {
    // h1 direct; h2 via h1; h3 via h2; h4 via a host not in the vault; h5 and h6 jump through each other.
    const std::vector hosts{host(1, std::nullopt), host(2, 1), host(3, 2), host(4, 99), host(5, 6), host(6, 5)};
    EXPECT_EQ(names(jump_host_chain(hosts, hosts[0]).value()), "");
    EXPECT_EQ(names(jump_host_chain(hosts, hosts[2]).value()), "h1,h2");
    EXPECT_EQ(jump_host_chain(hosts, hosts[3]).error().message(), "The jump host of h4 is not in the vault.");
    EXPECT_EQ(jump_host_chain(hosts, hosts[4]).error().message(), "Jump hosts form a loop: h5 -> h6 -> h5");
    EXPECT_FALSE(jump_host_loop(hosts, hosts[3]));

    // The host is judged by the content given, not by its stored entry: an edit that would close a loop.
    EXPECT_EQ(jump_host_chain(hosts, host(1, 3)).error().message(), "Jump hosts form a loop: h1 -> h3 -> h2 -> h1");
}

TEST(JumpHostsTest, CandidatesThatWouldLoopAreNotOffered) {
    const std::vector hosts{host(1, std::nullopt), host(2, 1), host(3, 2), host(5, 6), host(6, 5), host(7, 99)};
    struct Case {
        int host;
        int candidate;
        bool allowed;
    };
    for (const Case c : {Case{3, 1, true}, Case{3, 2, true}, Case{1, 3, false}, Case{1, 2, false}, Case{1, 1, false},
                         Case{2, 5, false}, Case{2, 42, false}, Case{1, 7, true}}) {
        EXPECT_EQ(may_jump_through(hosts, id(c.host), id(c.candidate)), c.allowed)
            << "h" << c.host << " through h" << c.candidate;
    }
}

}  // namespace
}  // namespace quorvane::services::vault

#pragma once
// Machines of their own for a test: each a Linux network namespace with one Ethernet link to a shared segment (a
// bridge in a namespace of its own), its own address, and nothing else: no route out, no loopback shared with the
// test. The test's own namespace is on the segment too (its end of a link, an address of its own), so that a fixture
// can reach a daemon started on a machine. Addresses are taken from 198.18.0.0/15, the range set aside for tests
// of networks, one /24 per run.
//
// Making one needs root (or CAP_NET_ADMIN and CAP_SYS_ADMIN) and iproute2's `ip`; the error says which command
// failed and why. Everything is removed when the object goes, and namespaces a killed run of a test left behind
// (named after a process that no longer exists) are removed when the next one is made.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_testing {

class NamespaceNetwork {
public:
    // One machine per name ("server", "alice"), in order: the first has the segment's address .1, the next .2, ...
    static quorvane_core::Result<std::unique_ptr<NamespaceNetwork>> create(const std::vector<std::string>& machines);

    NamespaceNetwork(const NamespaceNetwork&) = delete;
    NamespaceNetwork& operator=(const NamespaceNetwork&) = delete;
    // Removes the namespaces (their links go with them). Processes still running in one keep it alive unseen: stop
    // them first.
    ~NamespaceNetwork();

    // The machine's address on the segment ("198.18.N.2").
    const std::string& address(const std::string& machine) const;
    // The namespace's name, as `ip netns` knows it.
    const std::string& namespace_name(const std::string& machine) const;
    // The command line prefix that runs a program on the machine: {"ip", "netns", "exec", NAME}.
    std::vector<std::string> run_on(const std::string& machine) const;

private:
    NamespaceNetwork() = default;

    struct Machine {
        std::string namespace_name;
        std::string address;
    };
    std::map<std::string, Machine> machines_;
    std::vector<std::string> made_;  // every namespace made, the hub's too, removed in reverse
    std::string host_link_;          // the test namespace's end of its link to the hub
};

}  // namespace quorvane_testing

/*
 * Builds a star-shaped network by running the ip command: a hub namespace holding a bridge, with a
 * veth link to it from each machine's namespace and from the test's own. create clears leftovers
 * of dead runs, then makes the hub, the machines and last the test's link, noting each namespace
 * in made_ once it exists. A failing step returns early, and the destructor of the half-built
 * object deletes what made_ lists.
 */
#include "quorvane_testing/namespace_network.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "quorvane_testing/process.hpp"

namespace quorvane_testing {

using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;

namespace {

// Namespace names are this prefix, the process id, a dash and a machine name, as in qvt4711-hub.
// remove_stale_namespaces parses the same form, so the two have to change together.
constexpr std::string_view kPrefix = "qvt";

Result<void> ip(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ip");
    const auto ran = run_process(arguments);
    if (ran.status != 0) {
        std::string command;
        for (const auto& a : arguments) command += (command.empty() ? "" : " ") + a;
        return failf("`{}` failed (status {}): {}", command, ran.status, ran.err);
    }
    return {};
}

// Namespaces of this kind named after a process that is gone: a run that was killed before it could clean up.
void remove_stale_namespaces() {
    const auto listed = run_process({"ip", "netns", "list"});
    if (listed.status != 0) return;
    std::istringstream lines(listed.out);
    std::string line;
    while (std::getline(lines, line)) {
        // ip may add an id after the name, as in "qvt4711-hub (id: 0)". Without a space, find
        // gives npos and substr keeps the whole line.
        const std::string name = line.substr(0, line.find(' '));
        if (!name.starts_with(kPrefix)) continue;
        const auto dash = name.find('-');
        if (dash == std::string::npos) continue;
        // In qvt4711-hub the dash is at index 7, so 4 characters from index 3 give 4711. A name
        // with anything but digits there is not of this form and is left alone.
        const std::string pid_text = name.substr(kPrefix.size(), dash - kPrefix.size());
        if (pid_text.empty() || pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
        // Signal 0 delivers nothing and only asks whether the process exists. ESRCH alone proves
        // it gone: EPERM means it runs as another user, so its namespaces must stay.
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        (void)ip({"netns", "delete", name});
    }
}

}  // namespace

Result<std::unique_ptr<NamespaceNetwork>> NamespaceNetwork::create(const std::vector<std::string>& machines) {
    // Machines take .1 to .200 at most, which keeps them clear of .254, the test's own address,
    // and of the broadcast address .255.
    if (machines.empty() || machines.size() > 200) return fail("a network needs 1 to 200 machines");
    remove_stale_namespaces();
    std::unique_ptr<NamespaceNetwork> network(new NamespaceNetwork());
    // The pid picks the subnet: for 4711, (4711 >> 8) % 2 is 0 and 4711 % 256 is 103, which gives
    // 198.18.103.
    const pid_t pid = ::getpid();
    // One /24 per run: two runs at once on one machine do not share a segment.
    const std::string subnet = fmt::format("198.{}.{}", 18 + (pid >> 8) % 2, pid % 256);
    const std::string base = fmt::format("{}{}-", kPrefix, pid);
    const std::string hub = base + "hub";
    const auto made = [&](Result<void> step) -> Result<void> {
        if (!step) return std::unexpected(step.error().context("cannot make the test network"));
        return {};
    };
    if (auto r = made(ip({"netns", "add", hub})); !r) return std::unexpected(r.error());
    network->made_.push_back(hub);
    for (const auto& step : std::vector<std::vector<std::string>>{
             {"-n", hub, "link", "add", "hub", "type", "bridge"},
             {"-n", hub, "link", "set", "hub", "up"},
         }) {
        if (auto r = made(ip(step)); !r) return std::unexpected(r.error());
    }
    // A link from `inside` (a namespace, or "" for the test's own) to the bridge, named `name` at both ends.
    const auto link = [&](const std::string& inside, const std::string& name, const std::string& address) {
        const std::string outer = name + "h";
        // Made where it is used, so that two runs at once never meet over a name in the test's own namespace.
        std::vector<std::string> add = {"link", "add", name, "type", "veth", "peer", "name", outer, "netns", hub};
        if (!inside.empty()) add.insert(add.begin(), {"-n", inside});
        std::vector<std::vector<std::string>> steps = {
            add,
            {"-n", hub, "link", "set", outer, "master", "hub"},
            {"-n", hub, "link", "set", outer, "up"},
        };
        if (!inside.empty()) {
            steps.push_back({"-n", inside, "addr", "add", address + "/24", "dev", name});
            steps.push_back({"-n", inside, "link", "set", name, "up"});
            // Loopback starts down in a new namespace; until it is up, programs on the machine
            // cannot reach 127.0.0.1.
            steps.push_back({"-n", inside, "link", "set", "lo", "up"});
        } else {
            steps.push_back({"addr", "add", address + "/24", "dev", name});
            steps.push_back({"link", "set", name, "up"});
        }
        for (const auto& step : steps) {
            if (auto r = made(ip(step)); !r) return r;
        }
        return Result<void>();
    };
    for (std::size_t i = 0; i < machines.size(); ++i) {
        const std::string name = base + machines[i];
        // ip refuses a name that exists, so a repeated machine name, or one called "hub", fails
        // here before made_ or machines_ gets a second entry for it.
        if (auto r = made(ip({"netns", "add", name})); !r) return std::unexpected(r.error());
        network->made_.push_back(name);
        Machine machine{name, fmt::format("{}.{}", subnet, i + 1)};
        // Interfaces are numbered m0, m1 and so on, so a long machine name cannot break Linux's
        // limit of 15 characters for an interface name.
        if (auto r = link(name, fmt::format("m{}", i), machine.address); !r) return std::unexpected(r.error());
        network->machines_.emplace(machines[i], std::move(machine));
    }
    // Unlike m0, this name lives in the test's own namespace, so it carries the pid. Even a
    // 7-digit pid gives 10 characters, or 11 with the "h" of the hub's end.
    network->host_link_ = fmt::format("qvt{}", pid);
    if (auto r = link("", network->host_link_, subnet + ".254"); !r) return std::unexpected(r.error());
    return network;
}

NamespaceNetwork::~NamespaceNetwork() {
    // The test's end of its link goes with its peer in the hub.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) (void)ip({"netns", "delete", *it});
}

// An unknown machine name makes at() throw std::out_of_range; namespace_name and run_on behave the
// same way.
const std::string& NamespaceNetwork::address(const std::string& machine) const { return machines_.at(machine).address; }

const std::string& NamespaceNetwork::namespace_name(const std::string& machine) const {
    return machines_.at(machine).namespace_name;
}

std::vector<std::string> NamespaceNetwork::run_on(const std::string& machine) const {
    return {"ip", "netns", "exec", namespace_name(machine)};
}

}  // namespace quorvane_testing

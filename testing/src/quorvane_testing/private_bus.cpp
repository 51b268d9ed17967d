/*
 * Runs a dbus-daemon as a child process under a configuration written here, and learns the bus
 * address from the line the daemon prints into a pipe. The start without arguments makes a
 * temporary directory and passes it to the other one, which does the work; the address line
 * doubles as the sign that the daemon is up. Afterwards address_ leads clients to the bus, dir_
 * leads to the log, and pid_ tells the destructor whether there is a daemon to stop.
 */
#include "quorvane_testing/private_bus.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <utility>

#include "quorvane_testing/files.hpp"

namespace quorvane_testing {

namespace fs = std::filesystem;
using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;

namespace {

// Generous: on a busy two-core machine running tests side by side a cold start can take seconds.
constexpr auto kStartDeadline = std::chrono::seconds(60);
constexpr auto kStopDeadline = std::chrono::seconds(10);
constexpr const char* kDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kSend = "/usr/bin/dbus-send";

}  // namespace

Result<std::unique_ptr<PrivateBus>> PrivateBus::start() {
    auto dir = TempDir::create("quorvane-bus-");
    if (!dir) return fail(dir.error());
    const fs::path path = dir->path();
    auto bus = start(path);
    // On failure the inner start has already destroyed its half-made bus, so a spawned daemon is
    // stopped before dir goes out of scope here.
    if (!bus) return bus;
    (*bus)->own_dir_.emplace(std::move(*dir));
    return bus;
}

Result<std::unique_ptr<PrivateBus>> PrivateBus::start(const fs::path& dir,
                                                      std::optional<std::vector<std::string>> environment) {
    // dbus-send is needed only by emit_signal, but its absence is reported here, before a test is
    // under way.
    for (const char* program : {kDaemon, kSend}) {
        if (::access(program, X_OK) != 0) {
            return failf("{} is missing (scripts/install installs it)", program);
        }
    }
    std::unique_ptr<PrivateBus> bus(new PrivateBus());
    bus->dir_ = dir;
    const fs::path config = dir / "bus.conf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the daemon reads it. The policy lets any client own any name and see messages meant
    // for others.
    std::ofstream(config) << fmt::format(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:path={}</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n",
        (dir / "bus.socket").string());
    int address_pipe[2];
    if (::pipe2(address_pipe, O_CLOEXEC) != 0) {
        return failf("pipe: {}", std::strerror(errno));
    }
    ChildSpec spec;
    // --nofork keeps the daemon itself as the direct child, so the pid from spawn_child stays the
    // one to signal and wait for. --print-address=1 writes the address to descriptor 1, its
    // stdout.
    spec.argv = {kDaemon, "--config-file=" + config.string(), "--print-address=1", "--nofork", "--nopidfile"};
    spec.environment = std::move(environment);
    spec.stdout_fd = address_pipe[1];
    spec.log = dir / "bus.log";
    // Nothing of a killed test's bus is worth a clean shutdown.
    spec.death_signal = SIGKILL;
    // The test's copy of the write end is closed right after the spawn. If it stayed open, a
    // daemon that died early would never show as end of file, and the read would last until its
    // deadline.
    auto pid = spawn_child(spec);
    ::close(address_pipe[1]);
    if (!pid) {
        ::close(address_pipe[0]);
        return fail(pid.error());
    }
    // Set before the wait, so that an early return below destroys a bus that knows its daemon and
    // stops it.
    bus->pid_ = *pid;
    auto address = read_line(address_pipe[0], std::chrono::steady_clock::now() + kStartDeadline);
    ::close(address_pipe[0]);
    if (!address || address->empty()) {
        return failf("dbus-daemon did not print its address ({}): {}",
                     address ? "empty line" : address.error().message(), bus->log());
    }
    bus->address_ = *address;
    return bus;
}

PrivateBus::~PrivateBus() {
    if (pid_ > 0) stop_child(std::exchange(pid_, -1), kStopDeadline);
}

std::string PrivateBus::log() const { return read_file(dir_ / "bus.log"); }

Result<void> PrivateBus::emit_signal(const std::string& object_path, const std::string& interface_member,
                                     const std::vector<std::string>& arguments) const {
    // No --dest is given, so the bus passes the signal to the clients whose match rules fit it.
    std::vector<std::string> argv = {kSend, "--bus=" + address_, "--type=signal", object_path, interface_member};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto sent = run_program(argv);
    if (!sent) return fail(sent.error());
    return {};
}

}  // namespace quorvane_testing

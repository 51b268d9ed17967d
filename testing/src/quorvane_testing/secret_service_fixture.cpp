/*
 * Builds a private Secret Service step by step: a temporary directory, a session bus in it, a
 * keyring daemon on that bus, then a wait until the default collection is open. The order matters,
 * because the keyring's environment carries the address of the bus, and the directory holds the
 * homes and logs of the daemons. Each step stores what it made in the fixture, so a start that
 * fails half-way is undone by the same destructor that ends a complete one.
 */
#include "quorvane_testing/secret_service_fixture.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "quorvane_testing/files.hpp"
#include "quorvane_testing/poll.hpp"
#include "quorvane_testing/process.hpp"

extern char** environ;

namespace quorvane_testing {

namespace fs = std::filesystem;
using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;

namespace {

// Generous: on a busy two-core machine running tests side by side a cold start can take seconds.
constexpr auto kKeyringStartDeadline = std::chrono::seconds(60);
constexpr auto kKeyringStopDeadline = std::chrono::seconds(10);

constexpr const char* kSecretsName = "org.freedesktop.secrets";

// Used both to name new directories and to recognise old ones, so the two cannot drift apart.
constexpr std::string_view kDirPrefix = "quorvane-keyring-";
constexpr const char* kOwnerFile = "owner.pid";

// A test process killed outright takes its daemons along (PR_SET_PDEATHSIG) but leaves its directory: directories of
// this fixture whose owning process is gone are removed by the next start. One without an owner file is still being
// made and is left alone.
void remove_abandoned_dirs() {
    // A failure to list /tmp is not reported: the loop then has nothing to visit and the start
    // goes on.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/tmp", ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kDirPrefix)) continue;
        std::ifstream owner_file(entry.path() / kOwnerFile);
        pid_t owner = -1;
        if (!(owner_file >> owner) || owner <= 0) continue;
        // Signal 0 is not delivered and only tests whether the process exists; EPERM means it
        // does, under another user. If the id now belongs to an unrelated process, the directory
        // stays until a later start finds the id unused.
        if (::kill(owner, 0) == 0 || errno == EPERM) continue;
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

}  // namespace

Result<std::unique_ptr<SecretServiceFixture>> SecretServiceFixture::start() {
    for (const char* program :
         {"/usr/bin/dbus-daemon", "/usr/bin/dbus-send", "/usr/bin/gnome-keyring-daemon", "/usr/bin/secret-tool"}) {
        if (::access(program, X_OK) != 0) {
            return failf("{} is missing (scripts/install installs it)", program);
        }
    }
    remove_abandoned_dirs();
    // From here on an early return destroys the fixture, which stops the daemons started so far
    // and removes the directory.
    std::unique_ptr<SecretServiceFixture> fixture(new SecretServiceFixture());
    std::string pattern = fmt::format("/tmp/{}XXXXXX", kDirPrefix);
    // mkdtemp replaces the six X's in place, so `pattern` holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return failf("cannot create a temporary directory: {}", std::strerror(errno));
    }
    fixture->dir_ = pattern;
    // Marks the directory as owned by a living process; other test processes may be running
    // remove_abandoned_dirs at this moment.
    std::ofstream(fixture->dir_ / kOwnerFile) << ::getpid() << '\n';
    for (const char* sub : {"home", "data", "config", "cache", "runtime"}) {
        std::error_code ec;
        fs::create_directory(fixture->dir_ / sub, ec);
        if (ec) {
            return failf("cannot create {}: {}", (fixture->dir_ / sub).string(), ec.message());
        }
        ::chmod((fixture->dir_ / sub).c_str(), 0700);
    }
    if (auto started = fixture->start_bus(); !started) {
        return fail(started.error());
    }
    // Must follow start_bus: daemon_environment gives out the bus address only once `bus_` is set.
    if (auto started = fixture->start_keyring(); !started) {
        return fail(started.error());
    }
    if (auto ready = fixture->wait_until_ready(); !ready) {
        // The logs go into the message now, because returning the error removes the directory they
        // are in.
        return failf("{}\n{}", ready.error().message(), fixture->log());
    }
    return fixture;
}

std::vector<std::string> SecretServiceFixture::daemon_environment() const {
    // Everything that could lead a daemon to the user's own session, keyring or display is replaced or left out.
    static constexpr std::string_view kReplaced[] = {"HOME=",
                                                     "XDG_DATA_HOME=",
                                                     "XDG_CONFIG_HOME=",
                                                     "XDG_CACHE_HOME=",
                                                     "XDG_RUNTIME_DIR=",
                                                     "DISPLAY=",
                                                     "WAYLAND_DISPLAY=",
                                                     "SSH_AUTH_SOCK=",
                                                     "GNOME_KEYRING_CONTROL=",
                                                     "DBUS_SESSION_BUS_ADDRESS=",
                                                     "DBUS_STARTER_ADDRESS=",
                                                     "DBUS_STARTER_BUS_TYPE="};
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        bool replaced = false;
        // The prefixes include the "=", so "HOME=" does not also drop a variable such as HOMEPAGE.
        for (auto prefix : kReplaced) replaced = replaced || text.starts_with(prefix);
        if (!replaced) env.emplace_back(text);
    }
    env.push_back("HOME=" + (dir_ / "home").string());
    env.push_back("XDG_DATA_HOME=" + (dir_ / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
    env.push_back("XDG_CACHE_HOME=" + (dir_ / "cache").string());
    env.push_back("XDG_RUNTIME_DIR=" + (dir_ / "runtime").string());
    // Left out in the call from start_bus, where no bus exists yet; the call from start_keyring
    // gets it.
    if (bus_) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address());
    return env;
}

Result<void> SecretServiceFixture::start_bus() {
    auto bus = PrivateBus::start(dir_, daemon_environment());
    if (!bus) {
        return fail(bus.error());
    }
    bus_ = std::move(*bus);
    return {};
}

Result<void> SecretServiceFixture::start_keyring() {
    int password_pipe[2];
    if (::pipe2(password_pipe, O_CLOEXEC) != 0) {
        return failf("pipe: {}", std::strerror(errno));
    }
    // --unlock reads the login password from stdin up to its end and creates the login collection with it. The
    // password goes into the pipe before the daemon exists, so a daemon that dies at once cannot raise SIGPIPE here.
    password_ = random_hex(16);
    // The read end is still open here, so the write has a reader and the few bytes fit into the
    // pipe's buffer. Closing the write end afterwards gives the daemon the end of input it waits
    // for.
    const bool written =
        ::write(password_pipe[1], password_.data(), password_.size()) == static_cast<ssize_t>(password_.size());
    ::close(password_pipe[1]);
    if (!written) {
        ::close(password_pipe[0]);
        return failf("could not hand the login password to gnome-keyring-daemon: {}", std::strerror(errno));
    }
    ChildSpec spec;
    // In the foreground the daemon keeps the pid that spawn_child returned, which child_exited and
    // stop_child depend on.
    spec.argv = {"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"};
    spec.environment = daemon_environment();
    spec.stdin_fd = password_pipe[0];
    spec.log = dir_ / "keyring.log";
    spec.death_signal = SIGKILL;
    // The child has its own copy of the read end as stdin, so the parent's can be closed whether
    // or not the start succeeded.
    auto pid = spawn_child(spec);
    ::close(password_pipe[0]);
    if (!pid) {
        return fail(pid.error());
    }
    keyring_pid_ = *pid;
    return {};
}

// Asks the bus through dbus-send in rounds until three answers are right, each question building
// on the one before. `last` keeps the latest answer or error for the timeout message.
Result<void> SecretServiceFixture::wait_until_ready() {
    const std::string bus = "--bus=" + bus_address();
    auto ask = [&](std::vector<std::string> call) {
        call.insert(call.begin(), {"/usr/bin/dbus-send", bus, "--print-reply"});
        return run_program(call);
    };
    std::string last;
    std::optional<std::string> gone;
    // The poll also ends with true when a daemon has died, so that a failed start does not use up
    // the whole deadline. That is why `gone` is checked before `ready` below.
    const bool ready = poll_until(
        [&] {
            // An exit seen here also sets keyring_pid_ to -1, so stop() will not signal the reaped
            // process.
            if (child_exited(keyring_pid_)) {
                gone = "gnome-keyring-daemon exited during start-up";
                return true;
            }
            if (bus_->has_exited()) {
                gone = "dbus-daemon exited during start-up";
                return true;
            }
            // The name is owned, the default alias names a collection, and that collection is unlocked.
            auto owned = ask({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.NameHasOwner", std::string("string:") + kSecretsName});
            last = owned ? *owned : owned.error().message();
            if (!owned || owned->find("boolean true") == std::string::npos) return false;
            auto alias = ask({std::string("--dest=") + kSecretsName, "/org/freedesktop/secrets",
                              "org.freedesktop.Secret.Service.ReadAlias", "string:default"});
            last = alias ? *alias : alias.error().message();
            // Cuts the path out of the printed reply: from `object path "/a/b"` it takes /a/b, the
            // text between the quotes. The path "/" stands for an alias without a collection, so
            // the wait goes on.
            const auto open = alias ? alias->find("object path \"") : std::string::npos;
            if (open == std::string::npos) return false;
            const auto begin = open + std::strlen("object path \"");
            const std::string path = alias->substr(begin, alias->find('"', begin) - begin);
            if (path == "/") return false;
            auto locked = ask({std::string("--dest=") + kSecretsName, path, "org.freedesktop.DBus.Properties.Get",
                               "string:org.freedesktop.Secret.Collection", "string:Locked"});
            last = locked ? *locked : locked.error().message();
            return locked && locked->find("boolean false") != std::string::npos;
        },
        kKeyringStartDeadline, std::chrono::milliseconds(20));
    if (gone) {
        return fail(*gone);
    }
    if (ready) {
        return {};
    }
    return failf("the Secret Service did not become ready (last answer: {})", last);
}

Result<std::string> SecretServiceFixture::secret_tool(const std::vector<std::string>& arguments,
                                                      const std::string& input, bool with_stderr) const {
    // The test's own environment is inherited except for what env changes here: the private bus is
    // set, and the variables that could lead to the user's keyring or display are removed.
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "-u",
                                     "GNOME_KEYRING_CONTROL",
                                     "-u",
                                     "DISPLAY",
                                     "DBUS_SESSION_BUS_ADDRESS=" + bus_address(),
                                     "/usr/bin/secret-tool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (with_stderr) {
        // The word after the script becomes $0, so "$@" is exactly the command built above, with
        // arguments containing spaces or quotes intact. The redirection merges stderr into the
        // stdout that run_program returns.
        argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"});
    }
    return run_program(argv, input);
}

std::string SecretServiceFixture::log() const {
    // The bus may be missing if its start failed; its part is then left blank.
    return fmt::format("dbus-daemon: {}\ngnome-keyring-daemon: {}", bus_ ? bus_->log() : std::string(),
                       read_file(dir_ / "keyring.log"));
}

void SecretServiceFixture::stop() {
    // The keyring first: it leaves on its own once its bus goes, but should not see that as a crash.
    if (keyring_pid_ > 0) stop_child(std::exchange(keyring_pid_, -1), kKeyringStopDeadline);
    bus_.reset();
}

SecretServiceFixture::~SecretServiceFixture() {
    // The daemons have to be gone before the directory is removed, as they could still write into
    // it.
    stop();
    if (!dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

}  // namespace quorvane_testing

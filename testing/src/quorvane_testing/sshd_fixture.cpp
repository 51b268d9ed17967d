#include "sshd_fixture.hpp"  // beside this file, so the benchmarks can build it too

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "quorvane_testing/files.hpp"
#include "quorvane_testing/loopback_ports.hpp"
#include "quorvane_testing/poll.hpp"
#include "quorvane_testing/process.hpp"
#include "quorvane_testing/process_tree.hpp"

namespace quorvane_testing {

namespace fs = std::filesystem;
using quorvane_core::Error;
using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;

namespace {

// Whether the fixture directory's owner (the process id it was made by) has ended. A directory without one, or
// whose owner is alive (or whose number was given to another process since), counts as in use.
bool owner_ended(const fs::path& dir) {
    std::ifstream file(dir / "owner");
    long pid = 0;
    if (!(file >> pid) || pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// How long a pinned port or account held by another run is waited for.
constexpr auto kPinnedWait = std::chrono::minutes(2);

}  // namespace

namespace {

// Where the committed test-only keys are.
fs::path test_only_keys() {
#ifdef QUORVANE_TESTING_KEYS_DIR
    return QUORVANE_TESTING_KEYS_DIR;
#else  // built into a benchmark, without the test library's definitions
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "keys";
#endif
}

}  // namespace

fs::path test_only_host_key(const std::string& name) { return test_only_keys() / ("test-only-host-key-" + name); }

fs::path test_only_client_key() { return test_only_keys() / "test-only-client-key"; }

Result<std::unique_ptr<SshdFixture>> SshdFixture::start(const std::string& host_key_kind,
                                                        const std::string& extra_config, const SshdPinned& pinned) {
    if (host_key_kind != "ed25519" && host_key_kind != "rsa") {
        return failf("unsupported host key kind {}", host_key_kind);
    }
    std::unique_ptr<SshdFixture> fixture(new SshdFixture());
    fixture->host_key_kind_ = host_key_kind;
    fixture->extra_config_ = extra_config;
    fixture->pinned_ = pinned;
    if (auto prepared = fixture->prepare(); !prepared) {
        return fail(prepared.error());
    }
    if (auto launched = fixture->launch(); !launched) {
        return fail(launched.error());
    }
    return fixture;
}

Result<void> SshdFixture::prepare() {
    char pattern[] = "/tmp/quorvane-sshd-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return fail(std::strerror(errno));
    }
    dir_ = pattern;
    ::chmod(dir_.c_str(), 0755);  // the login account must reach its home inside
    // Names the process that owns the directory, so a later run can tell a killed run's leftovers from a live one.
    std::ofstream(dir_ / "owner") << ::getpid() << '\n';
    fs::path home = dir_ / "home";
    fs::create_directory(home);

    if (::geteuid() == 0) {
        if (auto added = add_account(home); !added) {
            return fail(added.error());
        }
    } else {
        passwd* entry = ::getpwuid(::geteuid());
        if (entry == nullptr) {
            return fail("no account for the current user");
        }
        user_ = entry->pw_name;
    }

    fs::path host_key = dir_ / "host_key";
    if (!pinned_.host_key.empty()) {
        std::error_code failed;
        fs::copy_file(pinned_.host_key, host_key, failed);
        if (!failed) fs::copy_file(pinned_.host_key.string() + ".pub", host_key.string() + ".pub", failed);
        if (failed) {
            return failf("the host key {} could not be copied: {}", pinned_.host_key.string(), failed.message());
        }
        ::chmod(host_key.c_str(), 0600);  // sshd refuses a private key that others may read
    } else {
        std::vector<std::string> keygen = {"ssh-keygen", "-q", "-t", host_key_kind_, "-N",
                                           "",           "-C", "",   "-f",           host_key.string()};
        if (host_key_kind_ == "rsa") {
            keygen.insert(keygen.begin() + 4, {"-b", "2048"});
        }
        if (auto made = run_program(keygen); !made) {
            return fail(made.error());
        }
    }
    if (auto read = read_host_key(); !read) {
        return fail(read.error());
    }

    std::ofstream(dir_ / "authorized_keys").close();
    ::chmod((dir_ / "authorized_keys").c_str(), 0644);
    return {};
}

Result<void> SshdFixture::add_account(const fs::path& home) {
    // Test processes running side by side contend for the account database lock: try a few times.
    auto with_retries = [](const std::function<Result<std::string>()>& step) {
        Result<std::string> outcome = step();
        for (int attempt = 1; !outcome && attempt < 10; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
            outcome = step();
        }
        return outcome;
    };
    if (pinned_.user.empty()) {
        user_ = "qvt" + random_hex(6);
    } else {
        user_ = pinned_.user;
        // The name is free, or held by a fixture that no longer runs (a run killed before it could clean up: its
        // directory is gone, or the process it names has ended; the account and the directory are removed), or by a
        // running one (waited for).
        const bool free = poll_until(
            [&] {
                passwd* entry = ::getpwnam(user_.c_str());
                if (entry == nullptr) return true;
                const std::string other_home = entry->pw_dir != nullptr ? entry->pw_dir : "";
                if (!other_home.starts_with("/tmp/quorvane-sshd-")) return false;
                const fs::path other_dir = fs::path(other_home).parent_path();
                if (!fs::exists(other_home) || owner_ended(other_dir)) {
                    (void)run_program({"userdel", user_});
                    std::error_code ignored;
                    if (fs::exists(other_home)) fs::remove_all(other_dir, ignored);
                }
                return false;
            },
            kPinnedWait, std::chrono::milliseconds(200));
        if (!free) {
            return failf("the account {} stays in use by another test run", user_);
        }
    }
    password_ = random_hex(16);
    if (auto added = with_retries([&] {
            return run_program({"useradd", "-M", "-d", home.string(), "-s", "/bin/bash", user_});
        });
        !added) {
        return fail(added.error());
    }
    created_user_ = true;
    if (auto set = with_retries([&] { return run_program({"chpasswd"}, user_ + ":" + password_ + "\n"); }); !set) {
        return fail(set.error());
    }
    passwd* entry = ::getpwnam(user_.c_str());
    if (entry == nullptr || ::chown(home.c_str(), entry->pw_uid, entry->pw_gid) != 0) {
        return fail("could not hand the home directory to the test account");
    }
    // sshd running as root needs its privilege-separation directory.
    ::mkdir("/run/sshd", 0755);
    return {};
}

Result<void> SshdFixture::read_host_key() {
    auto listed = run_program({"ssh-keygen", "-l", "-E", "sha256", "-f", (dir_ / "host_key.pub").string()});
    if (!listed) {
        return fail(listed.error());
    }
    // "256 SHA256:... comment (ED25519)"
    std::istringstream words(*listed);
    std::string bits;
    std::string type;
    words >> bits >> host_key_fingerprint_;
    const auto open = listed->rfind('(');
    if (open != std::string::npos) type = listed->substr(open + 1, listed->find(')', open) - open - 1);
    host_key_type_ = type == "RSA" ? "ssh-rsa" : "ssh-ed25519";
    return {};
}

Result<void> SshdFixture::replace_host_key(const fs::path& key) {
    const fs::path host_key = dir_ / "host_key";
    std::error_code failed;
    fs::copy_file(key, host_key, fs::copy_options::overwrite_existing, failed);
    if (!failed) {
        fs::copy_file(key.string() + ".pub", host_key.string() + ".pub", fs::copy_options::overwrite_existing, failed);
    }
    if (failed) {
        return failf("the host key {} could not be copied: {}", key.string(), failed.message());
    }
    ::chmod(host_key.c_str(), 0600);
    if (auto read = read_host_key(); !read) {
        return fail(read.error());
    }
    const auto listening = [&] {
        std::size_t count = 0;
        const std::string text = log();
        for (auto at = text.find("Server listening"); at != std::string::npos;
             at = text.find("Server listening", at + 1))
            ++count;
        return count;
    };
    const std::size_t before = listening();
    if (::kill(pid_, SIGHUP) != 0) {
        return failf("sshd could not be told to restart: {}", std::strerror(errno));
    }
    if (!poll_until([&] { return listening() > before; }, std::chrono::seconds(20), std::chrono::milliseconds(10))) {
        return failf("sshd did not listen again with the new key: {}", log());
    }
    return {};
}

Result<void> SshdFixture::launch() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (pinned_.port != 0) {
            port_ = pinned_.port;
            if (!poll_until([&] { return port_free(port_); }, kPinnedWait, std::chrono::milliseconds(200))) {
                return failf("port {} stays taken by another process", port_);
            }
        } else {
            auto port = free_loopback_port();
            if (!port) {
                return fail(port.error());
            }
            port_ = *port;
        }
        fs::path config = dir_ / "sshd_config";
        std::ofstream(config) << fmt::format(
            "{extra}"
            "ListenAddress 127.0.0.1:{port}\n"
            "HostKey {dir}/host_key\n"
            "PidFile {dir}/sshd.pid\n"
            "AuthorizedKeysFile {dir}/authorized_keys\n"
            "StrictModes no\n"
            "UsePAM no\n"
            "PasswordAuthentication yes\n"
            "KbdInteractiveAuthentication no\n"
            "PubkeyAuthentication yes\n"
            "PermitRootLogin no\n"
            "AcceptEnv LANG LC_*\n"
            "PrintMotd no\n"
            "PrintLastLog no\n"
            "UseDNS no\n"
            "LogLevel VERBOSE\n"
            "MaxStartups 100\n"
            "MaxSessions 20\n",
            fmt::arg("port", port_), fmt::arg("dir", dir_.string()), fmt::arg("extra", extra_config_));
        auto spawned = spawn_child(ChildSpec{
            {"/usr/sbin/sshd", "-D", "-e", "-f", config.string()}, std::nullopt, -1, -1, dir_ / "sshd.log", SIGTERM});
        if (!spawned) {
            return fail(spawned.error());
        }
        pid_ = *spawned;
        bool gave_up = false;
        const bool listening = poll_until(
            [&] {
                // sshd gives up when the port was taken meanwhile: then another port is tried.
                gave_up = child_exited(pid_);
                return gave_up || accepts_connections(port_);
            },
            std::chrono::seconds(10), std::chrono::milliseconds(10));
        if (gave_up) continue;
        if (listening) {
            // The probe that found the port open is a connection too: wait until sshd has logged it, so a test that
            // counts the connections it causes does not count the probe's late log line.
            (void)poll_until([&] { return log().find("Connection from") != std::string::npos; },
                             std::chrono::seconds(5), std::chrono::milliseconds(10));
            return {};
        }
        stop();
        return failf("sshd did not start listening: {}", log());
    }
    return failf("sshd could not start: {}", log());
}

Result<std::string> SshdFixture::make_client_key(const std::string& type, const std::string& passphrase,
                                                 bool authorize) {
    fs::path path = dir_ / fmt::format("client_{}_{}", type, ++key_counter_);
    std::vector<std::string> argv = {"ssh-keygen", "-q", "-t", type, "-N", passphrase, "-C", "", "-f", path.string()};
    if (type == "rsa") {
        argv.insert(argv.begin() + 4, {"-b", "2048"});
    }
    if (auto made = run_program(argv); !made) {
        return fail(made.error());
    }
    if (authorize) {
        std::ofstream(dir_ / "authorized_keys", std::ios::app) << read_file(path.string() + ".pub");
    }
    return read_file(path);
}

std::string SshdFixture::log() const { return read_file(dir_ / "sshd.log"); }

std::size_t SshdFixture::accepted_logins() const {
    const std::string text = log();
    std::size_t count = 0;
    // "Accepted <method> for <user> from ...": at VERBOSE sshd also logs "Accepted key ... found at" for a public key
    // it then checks, which is no login.
    constexpr std::string_view kAccepted = "Accepted ";
    for (auto at = text.find(kAccepted); at != std::string::npos; at = text.find(kAccepted, at + 1)) {
        const auto method_end = text.find(' ', at + kAccepted.size());
        if (method_end != std::string::npos && text.compare(method_end, 5, " for ") == 0) {
            ++count;
        }
    }
    return count;
}

std::vector<pid_t> SshdFixture::connection_processes() const {
    if (pid_ <= 0) {
        return {};
    }
    return descendants_of(pid_);
}

void SshdFixture::signal_connections(int signal) const {
    for (pid_t pid : connection_processes()) {
        ::kill(pid, signal);
    }
}

void SshdFixture::stop() {
    if (pid_ > 0) {
        signal_connections(SIGCONT);
        signal_connections(SIGKILL);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

SshdFixture::~SshdFixture() {
    stop();
    if (created_user_) {
        if (passwd* entry = ::getpwnam(user_.c_str())) {
            uid_t uid = entry->pw_uid;
            // Sessions of the throwaway account that outlived sshd (by pid, owned by that account only).
            for (pid_t pid : all_pids()) {
                struct stat info {};
                if (::stat(fmt::format("/proc/{}", pid).c_str(), &info) == 0 && info.st_uid == uid) {
                    ::kill(pid, SIGKILL);
                }
            }
        }
        for (int attempt = 0; attempt < 10 && !run_program({"userdel", user_}); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100 * (attempt + 1)));
        }
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

void SshdSuite::start_sshd(const std::string& extra_config) {
    auto started = SshdFixture::start("ed25519", extra_config);
    ASSERT_TRUE(started) << started.error().chain_text();
    sshd_ = std::move(*started);
}

void SshdSuite::TearDownTestSuite() { sshd_.reset(); }

}  // namespace quorvane_testing

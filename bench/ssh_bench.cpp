// Bulk output of an SSH session's shell channel against OpenSSH's own client on the same loopback sshd.
// Both read 200 MiB of "head -c" output through a pseudo-terminal on the server.

#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "quorvane_core/ssh/session.hpp"
#include "quorvane_testing/sshd_fixture.hpp"

namespace {

// Times two SSH clients draining the same bulk output from one loopback sshd: the project's own
// session, run in this process and read through its event channel, and the `ssh` command, run
// through the shell. Both benchmarks take the server and client key from a shared peer that is
// built on first use, before either loop begins. Each hands its own wall-clock time to the
// benchmark library. The session's clock starts after its connection phase, while the command's
// covers process start, connection and login.
constexpr std::size_t kBytes = 200u * 1024 * 1024;

// The key is kept in two forms: the in-process session takes its text, and the `ssh` command needs
// a file to name with -i.
struct Peer {
    std::unique_ptr<quorvane_testing::SshdFixture> sshd;
    std::string key_path;
    std::string key_text;
};

// The static is built on the first call and lives until the process exits, so one sshd serves both
// benchmarks. If the server cannot start, the process aborts, as neither benchmark could run
// without it.
Peer& peer() {
    static Peer instance = [] {
        Peer p;
        auto started = quorvane_testing::SshdFixture::start();
        if (!started) {
            std::fprintf(stderr, "sshd: %s\n", started.error().chain_text().c_str());
            std::abort();
        }
        p.sshd = std::move(*started);
        auto key = p.sshd->make_client_key("ed25519", "");
        p.key_text = *key;
        p.key_path = (p.sshd->dir() / "bench_key").string();
        // The temporary stream closes at the end of this statement, so the key is written out
        // before its mode becomes 0600. OpenSSH's client refuses a private key file that others
        // can read.
        std::ofstream(p.key_path) << p.key_text;
        ::chmod(p.key_path.c_str(), 0600);
        return p;
    }();
    return instance;
}

void BM_SessionShellBulkOutput(benchmark::State& state) {
    namespace ssh = quorvane_core::ssh;
    Peer& p = peer();
    for (auto _ : state) {
        ssh::SessionConfig config;
        config.session_key = "bench";
        config.host = p.sshd->host();
        config.port = p.sshd->port();
        config.term = "xterm-256color";
        config.known_hosts = {
            ssh::KnownHost{p.sshd->host(), p.sshd->host_key_type(), p.sshd->host_key_fingerprint(), p.sshd->port()}};
        config.credentials =
            ssh::Credentials{ssh::Credentials::Key{p.sshd->user(), p.key_text, std::nullopt, std::nullopt}};
        ssh::Session session = ssh::Session::connect_with_hook(std::move(config), nullptr);
        // Events up to the status with stage 5 are dropped here, which keeps the time they take
        // out of the measurement.
        while (auto event = session.events.recv()) {
            if (auto* status = std::get_if<ssh::SessionEvent::Status>(&event->event.value);
                status && status->stage == 5) {
                break;
            }
        }
        // Raw mode without echo stops the terminal from rewriting the output. The final `exit`
        // ends the shell, which lets the loop below finish on its Closed event.
        std::string command = "stty raw -echo; head -c " + std::to_string(kBytes) + " /dev/zero; exit\n";
        auto start = std::chrono::steady_clock::now();
        session.send(ssh::Command{ssh::Command::Data{ssh::Bytes(command.begin(), command.end())}});
        // Counts whatever the shell sends, a prompt included, so the MiB counter shows whether
        // about 200 arrived.
        std::size_t received = 0;
        while (auto event = session.events.recv()) {
            if (auto* data = std::get_if<ssh::SessionEvent::Data>(&event->event.value)) {
                received += data->bytes.size();
            } else if (std::holds_alternative<ssh::SessionEvent::Closed>(event->event.value)) {
                break;
            }
        }
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        state.counters["received_MiB"] = static_cast<double>(received) / (1024 * 1024);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_SessionShellBulkOutput)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// OpenSSH's client status 255 is its own failure (the connection or the login), not the remote command's.
constexpr int kSshOwnFailure = 255;

void BM_OpenSshClientBulkOutput(benchmark::State& state) {
    Peer& p = peer();
    const std::string errors_path = (p.sshd->dir() / "openssh_client_errors").string();
    // -tt forces a remote terminal even when the local input is not one, and BatchMode makes a
    // failed login end instead of waiting at a prompt.
    std::string command = "ssh -tt -o LogLevel=ERROR -i " + p.key_path +
                          " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -p " +
                          std::to_string(p.sshd->port()) + " " + p.sshd->user() +
                          "@127.0.0.1 'stty raw -echo; head -c " + std::to_string(kBytes) +
                          " /dev/zero' > /dev/null 2> " + errors_path;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int status = std::system(command.c_str());
        // A loaded machine (the sanitizer suite runs four tests at once beside this) can make the peer's login fail
        // on its own side; that says nothing of either client's throughput, so such a run is timed once more.
        if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == kSshOwnFailure) {
            // Read before the second run, because the command's 2> redirection empties this file
            // again.
            std::ifstream first_errors(errors_path);
            std::fprintf(stderr, "OpenSSH's client failed to connect, trying once more: %s\n",
                         std::string(std::istreambuf_iterator<char>(first_errors), {}).c_str());
            // The clock restarts so that the failed attempt is not counted.
            start = std::chrono::steady_clock::now();
            status = std::system(command.c_str());
        }
        if (status != 0) {
            std::ifstream errors(errors_path);
            const std::string sshd_log = p.sshd->log();
            // `status` is the raw wait status, so on Linux an exit code of 255 prints as 65280.
            // Only the log's last 2000 characters are kept: a log of 5000 is cut from 3000, and a
            // shorter one is taken whole.
            const std::string why = "ssh failed (status " + std::to_string(status) +
                                    "): " + std::string(std::istreambuf_iterator<char>(errors), {}) +
                                    "sshd: " + sshd_log.substr(sshd_log.size() > 2000 ? sshd_log.size() - 2000 : 0);
            state.SkipWithError(why.c_str());
            return;
        }
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_OpenSshClientBulkOutput)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

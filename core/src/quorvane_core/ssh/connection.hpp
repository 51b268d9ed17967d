#pragma once
// One libssh client connection over a socket we open ourselves, driven without blocking from the owning thread.
//
// Every wait is a poll() on the connection's socket (read, plus write while libssh has output pending), optionally
// together with one more descriptor (a queue's wake descriptor) and a deadline. Cancellation at a deadline shuts the
// socket down from the owning thread, so no libssh call is ever left waiting on a dead peer.

#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/ssh/command_inbox.hpp"
#include "quorvane_core/ssh/known_hosts.hpp"
#include "quorvane_core/ssh/remote_exec.hpp"

namespace quorvane_core::ssh {

// The error of a connection attempt or login given up because the client asked the session to close.
inline constexpr std::string_view kConnectionCancelled = "SSH connection attempt cancelled";

// Protocol settings applied to every connection.
inline constexpr std::uint64_t kRekeyBytes = 1073741824;  // 1 GiB in either direction
inline constexpr std::uint32_t kRekeySeconds = 3600;

struct WaitOutcome {
    bool socket_readable = false;
    bool extra_ready = false;
    bool timed_out = false;
};

// Waits until the session's socket has something for libssh (or can take its pending output), `extra_fd` (when >= 0)
// is readable, or `until` passes. A `timeout_cap` bounds the wait further (keep-alive timers).
WaitOutcome wait_for_session(ssh_session session, int extra_fd, Deadline until,
                             std::optional<std::chrono::milliseconds> timeout_cap = {});

// The current libssh error as an error value. When the connection is gone the error carries the peer-closed cause,
// so that `is_peer_closed` recognises it.
Error session_error(ssh_session session);

// True while the transport is up.
bool session_alive(ssh_session session);

class SshConnection {
public:
    // Resolves "host:port", connects to each address in turn, runs the handshake and asks `handler` about the server
    // key. `user` is the login name used later by authentication. `deadline` bounds the TCP connection, the version
    // exchange and the key exchange (not the host-key prompt, which waits for the user); passing it fails with
    // `kTimedOut`. With `commands`, a client that asks to close ends the attempt with `kConnectionCancelled`.
    static Result<std::unique_ptr<SshConnection>> open(const std::string& host, std::uint16_t port,
                                                       const std::string& user, ClientHandler& handler,
                                                       Deadline deadline = {}, CommandInbox* commands = nullptr);

    // The same over a transport already connected to the server (a jump host's forwarded channel, through a socket
    // pair); the connection owns `transport` from here on, failed or not. `host` and `port` name the server, for the
    // library and for the host-key check.
    static Result<std::unique_ptr<SshConnection>> open_over(int transport, const std::string& host, std::uint16_t port,
                                                            const std::string& user, ClientHandler& handler,
                                                            Deadline deadline = {}, CommandInbox* commands = nullptr);

    SshConnection(const SshConnection&) = delete;
    SshConnection& operator=(const SshConnection&) = delete;
    ~SshConnection();

    ssh_session raw() const noexcept { return session_; }

    // Sends a disconnect by application (reason 11); the outcome is ignored.
    void disconnect();

    // Ends all traffic at once (for time-outs); later libssh calls fail as on a dead peer.
    void shutdown_socket();

private:
    explicit SshConnection(ssh_session session) : session_(session) {}
    ssh_session session_;
};

// Opens a TCP connection to "host:port" (non-blocking connect bounded by `deadline`, given up with
// `kConnectionCancelled` when `commands` asks to close); returns the socket.
Result<int> connect_tcp(const std::string& host, std::uint16_t port, Deadline deadline,
                        CommandInbox* commands = nullptr);

}  // namespace quorvane_core::ssh

#pragma once
// One interactive SSH session per terminal tab, on a thread of its own.
//
// The UI builds a `SessionConfig`, calls `Session::connect_with_hook` and from then on talks to the session only
// through the two queues of the returned handle: `Command` values towards the session, `TaggedSessionEvent` values
// back. The session thread drives one non-blocking libssh session from one poll loop; its events end with exactly one
// `Closed`.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/ssh/credentials.hpp"
#include "quorvane_core/ssh/known_hosts.hpp"
#include "quorvane_core/ssh/remote_exec.hpp"
#include "quorvane_core/ssh/session_types.hpp"

namespace quorvane_core::ssh {

struct SessionConfig {
    std::optional<std::uint64_t>
        keepalive_interval_secs;  // seconds of silence before a keep-alive; none: no keep-alives
    std::string session_key;
    std::string host;
    std::vector<KnownHost> known_hosts;
    std::string term;
    Credentials credentials;
    std::uint64_t generation = 0;
    std::size_t keepalive_max = 0;  // unanswered keep-alives after which the connection is given up
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
    std::uint16_t port = 22;
    bool open_shell = true;  // false: stay connected and serve only `Exec` commands
};

// The caller's two steps between authentication and the shell. Each runs on a thread of its own with the live
// connection, which the session thread keeps answering the server meanwhile, so a step may wait on the user for as
// long as it takes; an error ends the session with that error.
class SessionLifecycleHook {
public:
    virtual ~SessionLifecycleHook() = default;
    virtual Result<void> after_authentication(RemoteConnection& connection) = 0;
    virtual Result<void> before_shell(RemoteConnection& connection) {
        (void)connection;
        return {};
    }
};

// A hook that does nothing (sessions that need no set-up steps).
class NoopLifecycleHook final : public SessionLifecycleHook {
public:
    Result<void> after_authentication(RemoteConnection&) override { return {}; }
};

inline constexpr std::string_view kSessionDisconnected = "SSH session is disconnected";
inline constexpr std::string_view kSessionDisconnectedBeforeCompletion =
    "SSH session disconnected before command completed";
inline constexpr std::string_view kExecAlreadyRunning = "an SSH command is already running";
inline constexpr std::string_view kStdinNeedsLiveConnection =
    "stdin remote execution is only available before shell startup";
inline constexpr std::string_view kKeepaliveTimeout = "SSH server stopped answering keep-alives";

// The handle the UI keeps. Copies share both queues; each event is taken by exactly one reader. When the last
// command sender is dropped the session treats it as `Close`.
class Session final : public RemoteExecutor {
public:
    Session() = default;
    Session(std::string session_key, QueueSender<Command> commands, QueueReceiver<TaggedSessionEvent> events,
            std::uint64_t generation)
        : session_key(std::move(session_key)),
          commands(std::move(commands)),
          events(std::move(events)),
          generation(generation) {}

    // Registers the generation, starts the detached session thread and returns at once.
    static Session connect_with_hook(SessionConfig config, std::shared_ptr<SessionLifecycleHook> hook);

    // Sends `Exec` and returns the reply receiver, or "SSH session is disconnected" when the session has ended.
    Result<QueueReceiver<ExecReply>> request_exec(std::string command) const;

    // The indirect exec path: no stdin; waits for the session's single reply (at most until `deadline`).
    Result<RemoteExecResult> execute(RemoteExecRequest request, Deadline deadline = {}) override;

    // Sends a command; false when the session thread has ended.
    bool send(Command command) const { return commands.send(std::move(command)); }

    std::string session_key;
    QueueSender<Command> commands;
    QueueReceiver<TaggedSessionEvent> events;
    std::uint64_t generation = 0;
};

// Whether an error means the peer went away (reset, abort, broken pipe, end of file, channel or connection closed).
bool is_peer_closed(const Error& error);

// The messages `is_peer_closed` recognises as causes; errors of a vanished peer carry one of them.
inline constexpr std::string_view kConnectionClosedByPeer = "Connection closed by the remote side";
inline constexpr std::string_view kChannelNotOpen = "Channel not open";

// The body of a session thread: connect, verify, authenticate, hooks, shell, relay. Never returns the `Error` kind of
// `DisconnectReason`; failures are errors.
Result<DisconnectReason> run_session(SessionConfig config, const EventSender& events, QueueReceiver<Command> commands,
                                     std::shared_ptr<SessionLifecycleHook> hook);

// The final events of a session from the outcome of `run_session`.
void send_final_events(const EventSender& events, const Result<DisconnectReason>& outcome);

}  // namespace quorvane_core::ssh

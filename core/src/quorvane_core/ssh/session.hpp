#pragma once
// One interactive SSH session per terminal tab, on a thread of its own.
//
// The UI builds a `SessionConfig`, calls `Session::connect_with_hook` and from then on talks to the session only
// through the two queues of the returned handle: `Command` values towards the session, `TaggedSessionEvent` values
// back. The session thread drives one non-blocking libssh session from one poll loop; its events end with exactly one
// `Closed`. It acts on `Close` (or on every command sender being gone) in every phase, connecting included, and the
// last handle to go waits for it to end, so no session thread outlives its handles.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/ssh/credentials.hpp"
#include "quorvane_core/ssh/known_hosts.hpp"
#include "quorvane_core/ssh/remote_exec.hpp"
#include "quorvane_core/ssh/session_types.hpp"

namespace quorvane_core::ssh {

inline constexpr std::chrono::milliseconds kDefaultConnectTimeout = std::chrono::seconds(30);

// A host a session goes through on its way to the server.
struct JumpHost {
    std::string host;
    std::uint16_t port = 22;
    Credentials credentials;
};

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
    // Bounds the TCP connection, the version exchange and the key exchange (not the host-key prompt); none: no bound.
    std::optional<std::chrono::milliseconds> connect_timeout = kDefaultConnectTimeout;
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
    std::uint16_t port = 22;
    bool open_shell = true;  // false: stay connected and serve only `Exec` commands
    // The jump hosts, first to last: each is connected through the one before it (a direct-tcpip channel of that
    // one's session as its transport), verifies its key against `known_hosts` with the same prompt, and logs in with
    // its own credentials.
    std::vector<JumpHost> jump_hosts;
    // Port forwards started with the shell.
    std::vector<ForwardRule> forwards;
    // Offers the user's agent at `agent_socket` to the server, and only when its key was verified (`ClientHandler`).
    bool forward_agent = false;
    std::optional<std::string> agent_socket;
    // Where the shell's output goes: called on the session thread as each chunk arrives, before the session's later
    // events are sent (so everything the shell wrote is delivered before `Closed`). None: `Data` events.
    std::function<void(std::span<const std::uint8_t>)> output;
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
inline constexpr std::string_view kStdinNeedsLiveConnection =
    "stdin remote execution is only available before shell startup";
inline constexpr std::string_view kKeepaliveTimeout = "SSH server stopped answering keep-alives";

// Remote commands of one session that run at once, each on its own channel; further ones wait their turn.
inline constexpr std::size_t kMaxParallelExecs = 4;

// The error text of a connection whose TCP connection, version exchange or key exchange did not finish in time.
std::string connect_timed_out_text(const std::string& host, std::uint16_t port);

// The error text of a connection the server closed before the handshake finished; `reason` is the library's text.
std::string handshake_closed_text(const std::string& host, std::uint16_t port, const std::string& reason);

// A session thread shared by the copies of its handle. The last copy to go waits for the thread to end; the thread
// ends promptly once no command sender is left (a handle's command sender goes before its thread, see `Session`).
class SessionThread {
public:
    explicit SessionThread(std::thread thread) : thread_(std::move(thread)) {}
    SessionThread(const SessionThread&) = delete;
    SessionThread& operator=(const SessionThread&) = delete;
    ~SessionThread();

private:
    std::thread thread_;
};

// The handle the UI keeps. Copies share both queues; each event is taken by exactly one reader. When the last
// command sender is dropped the session treats it as `Close`.
class Session final : public RemoteExecutor {
public:
    Session() = default;
    Session(std::string session_key, QueueSender<Command> commands, QueueReceiver<TaggedSessionEvent> events,
            std::uint64_t generation, std::shared_ptr<SessionThread> thread = nullptr)
        : thread(std::move(thread)),
          session_key(std::move(session_key)),
          commands(std::move(commands)),
          events(std::move(events)),
          generation(generation) {}

    Session(const Session&) = default;
    Session(Session&&) noexcept = default;
    // By swapping, so that the replaced handle goes as a whole (its command sender before its thread).
    Session& operator=(Session other) noexcept {
        std::swap(thread, other.thread);
        std::swap(session_key, other.session_key);
        std::swap(commands, other.commands);
        std::swap(events, other.events);
        std::swap(generation, other.generation);
        return *this;
    }
    ~Session() override = default;

    // Registers the generation, starts the session thread and returns at once.
    static Session connect_with_hook(SessionConfig config, std::shared_ptr<SessionLifecycleHook> hook);

    // Sends `Exec` and returns the reply receiver, or "SSH session is disconnected" when the session has ended.
    Result<QueueReceiver<ExecReply>> request_exec(std::string command) const;

    // The indirect exec path: no stdin; waits for the session's single reply (at most until `deadline`).
    Result<RemoteExecResult> execute(RemoteExecRequest request, Deadline deadline = {}) override;

    // Sends a command; false when the session thread has ended.
    bool send(Command command) const { return commands.send(std::move(command)); }

    // First, so that it goes last: by then this copy's command sender is gone.
    std::shared_ptr<SessionThread> thread;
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

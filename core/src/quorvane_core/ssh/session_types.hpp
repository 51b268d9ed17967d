#pragma once
// The messages between the UI and a session thread, and the stamping of events with session key and generation.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "quorvane_core/ssh/queue.hpp"
#include "quorvane_core/ssh/remote_exec.hpp"

namespace quorvane_core::ssh {

// A port-forwarding rule of a session.
struct ForwardRule {
    enum class Kind : std::uint8_t {
        Local = 0,    // a local listener; each connection goes to the target through the server
        Remote = 1,   // a listener on the server; each connection comes back to the target on this side
        Dynamic = 2,  // a local SOCKS5 listener; each connection goes where the SOCKS client asks, through the server
    };
    std::string id;
    Kind kind = Kind::Local;
    // Local and dynamic: the local address to listen on. Remote: the server's address (empty: the server's default).
    std::string bind_address = "127.0.0.1";
    std::uint16_t bind_port = 0;  // 0: any free port (reported back as the bound port)
    std::string target_host;      // local and remote; unused by dynamic rules
    std::uint16_t target_port = 0;
    friend bool operator==(const ForwardRule&, const ForwardRule&) = default;
};

enum class ForwardState : std::uint8_t { Starting = 0, Active = 1, Stopped = 2, Failed = 3 };

// The single answer to an `Exec` command: the result, or the error text.
using ExecReply = std::variant<RemoteExecResult, std::string>;

// UI to session.
struct Command {
    struct Data {
        Bytes bytes;
    };
    struct Resize {
        std::uint32_t pixel_width = 0;
        std::uint32_t pixel_height = 0;
        std::uint16_t cols = 0;
        std::uint16_t rows = 0;
    };
    struct Exec {
        QueueSender<ExecReply> reply;
        std::string command;
    };
    struct HostKeyDecision {
        std::uint8_t decision = 2;  // 0 accept once, 1 accept and save, 2 reject
    };
    struct Passphrase {
        std::uint8_t declined = 1;  // 0: `passphrase` is given; any other value: declined
        std::string passphrase;
    };
    struct Close {};
    // Starts a port-forwarding rule in a running session (a running rule of the same id is replaced).
    struct StartForward {
        ForwardRule rule;
    };
    struct StopForward {
        std::string id;
    };

    std::variant<Data, Resize, Exec, HostKeyDecision, Passphrase, Close, StartForward, StopForward> value;
};

// The decision bytes the host-key prompt understands as acceptance; every other byte refuses.
inline constexpr std::uint8_t kHostKeyAcceptOnce = 0;
inline constexpr std::uint8_t kHostKeyAcceptAndSave = 1;
inline constexpr std::uint8_t kHostKeyReject = 2;
inline bool host_key_decision_accepts(std::uint8_t decision) {
    return decision == kHostKeyAcceptOnce || decision == kHostKeyAcceptAndSave;
}

struct DisconnectReason {
    enum class Kind : std::uint8_t { ClosedByClient = 0, ClosedByPeer = 1, Error = 2 };
    Kind kind = Kind::ClosedByClient;
    std::string error;  // only for Kind::Error

    static DisconnectReason closed_by_client() { return {Kind::ClosedByClient, {}}; }
    static DisconnectReason closed_by_peer() { return {Kind::ClosedByPeer, {}}; }
    static DisconnectReason failed(std::string text) { return {Kind::Error, std::move(text)}; }
    friend bool operator==(const DisconnectReason&, const DisconnectReason&) = default;
};

// Session to UI.
struct SessionEvent {
    struct Status {
        std::uint8_t stage = 0;  // 0 started, 1 connected and host key accepted, 2 authenticated, 3 and 4 hooks done,
                                 // 5 shell requested
    };
    struct HostKeyPrompt {
        std::string host;
        std::string key_type;
        std::string fingerprint;
        std::optional<std::string> stored_fingerprint;  // present for a changed key
        std::uint16_t port = 0;
    };
    struct PassphraseRequired {
        std::string user;
    };
    struct Data {
        Bytes bytes;
    };
    struct Error {
        std::string text;
    };
    struct Closed {
        DisconnectReason reason;
    };
    // A port-forwarding rule changed state; `error` says why it failed, `bound_port` where it listens once active.
    struct Forward {
        std::string id;
        ForwardState state = ForwardState::Starting;
        std::string error;
        std::uint16_t bound_port = 0;
    };
    // A jump host on the way: `hop` counts from 0 (the first host connected to); `stage` as in `Status` up to 2
    // (started, host key accepted, logged in), then 3 once the channel to the next host is open.
    struct Hop {
        std::size_t hop = 0;
        std::string host;
        std::uint16_t port = 0;
        std::uint8_t stage = 0;
    };

    std::variant<Status, HostKeyPrompt, PassphraseRequired, Data, Error, Closed, Forward, Hop> value;
};

struct TaggedSessionEvent {
    std::string session_key;
    SessionEvent event;
    std::uint64_t generation = 0;
};

namespace generations {

// Highest generation ever connected per session key; never pruned. Its mutex is held for one lookup or update only.
struct Generations {
    std::mutex mutex;
    std::unordered_map<std::string, std::uint64_t> highest;
};

Generations& GENERATIONS();

// Raises the stored generation of `key` to `generation` (never lowers it).
void record(const std::string& key, std::uint64_t generation);

// True when `generation` is the stored one for `key`.
bool is_current(const std::string& key, std::uint64_t generation);

}  // namespace generations

// Delivers events stamped with the session key and generation, or drops them when a newer generation has taken
// over the key (or the UI has dropped its receiver).
class EventSender {
public:
    EventSender() = default;
    EventSender(std::string session_key, QueueSender<TaggedSessionEvent> sender, std::uint64_t generation)
        : session_key_(std::move(session_key)), sender_(std::move(sender)), generation_(generation) {}

    void send(SessionEvent event) const;

    const std::string& session_key() const noexcept { return session_key_; }
    std::uint64_t generation() const noexcept { return generation_; }

private:
    std::string session_key_;
    QueueSender<TaggedSessionEvent> sender_;
    std::uint64_t generation_ = 0;
};

}  // namespace quorvane_core::ssh

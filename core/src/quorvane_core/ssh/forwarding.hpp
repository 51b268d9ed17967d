#pragma once
// Port forwarding and agent forwarding of one session, driven by the session thread's poll loop: local listeners whose
// connections go out through direct-tcpip channels (a fixed target, or the one a SOCKS5 client names), the server's
// listeners whose connections come back as forwarded-tcpip channels to a local target, and the agent channels a
// server opens back, joined to the user's agent. Every channel is joined to one local socket by a `ChannelRelay`.

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <poll.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/ssh/session_types.hpp"

namespace quorvane_core::ssh {

inline constexpr std::string_view kRemoteForwardNeedsPort = "A remote forward needs a port to listen on";

// One channel joined to one local stream socket: bytes each way without waiting, end of file passed on, until both
// directions have ended or either side fails. Owns both.
class ChannelRelay {
public:
    ChannelRelay(ssh_channel channel, int fd);
    ChannelRelay(const ChannelRelay&) = delete;
    ChannelRelay& operator=(const ChannelRelay&) = delete;
    ~ChannelRelay();

    // Moves what can move now; false once the relay is over.
    bool pump();
    // The socket and what to wait for on it.
    pollfd poll_entry() const;
    // Forgets the channel without freeing it (the session's disconnect frees it).
    void release_channel() { channel_ = nullptr; }

private:
    ssh_channel channel_;
    int fd_;
    std::vector<std::uint8_t> to_socket_;
    std::vector<std::uint8_t> to_channel_;
    bool socket_ended_ = false;   // the local side sent end of file
    bool channel_ended_ = false;  // the remote side sent end of file
    bool eof_sent_ = false;
    bool socket_shut_ = false;
};

// What the SOCKS5 server of a dynamic forward has read of a client's greeting and request.
struct SocksRequest {
    enum class Progress : std::uint8_t { NeedMore, Greeted, Ready, Refused };
    Progress progress = Progress::NeedMore;
    std::string host;
    std::uint16_t port = 0;
    std::vector<std::uint8_t> reply;  // bytes to send the client now (method choice, or a refusal)
};

// Reads `bytes` (everything received so far from the client) as a SOCKS5 greeting ("no authentication" offered) and
// a CONNECT request for an IPv4 address, a domain name or an IPv6 address. `greeted` tells whether the method choice
// has already been answered.
SocksRequest parse_socks5(const std::vector<std::uint8_t>& bytes, bool greeted);

// The SOCKS5 reply to a CONNECT: success (0) or a failure code, with an empty bound address.
std::vector<std::uint8_t> socks5_reply(std::uint8_t code);

class Forwarder {
public:
    // `agent_socket`: the user's agent, for agent channels the server opens (set only when the session forwards it).
    Forwarder(ssh_session session, const EventSender& events, std::optional<std::string> agent_socket);
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;
    ~Forwarder();

    // Starts a rule (stopping a running rule of the same id first); its state is reported as `Forward` events.
    void start(const ForwardRule& rule);
    // Stops a rule: its listener closes, its connections end; reported as Stopped.
    void stop(const std::string& id);

    // The local sockets to wait on beside the session's own.
    void add_poll_entries(std::vector<pollfd>& fds) const;
    // Accepts, shakes hands, opens channels and moves bytes: whatever can happen now. `server_spoke`: the session's
    // socket had input since the last call.
    void service(bool server_spoke);
    // True while something waits for the server without any socket to show it (a channel being opened, a listener
    // being requested): the loop then looks again soon.
    bool waiting_on_server() const;
    // Forgets every channel without freeing it (before the session's disconnect, which frees them).
    void release();

private:
    struct Rule;
    struct Pending;
    void report(const std::string& id, ForwardState state, std::string error = {}, std::uint16_t bound_port = 0) const;
    void accept_local(Rule& rule);
    void advance_pending();
    void request_remote(Rule& rule);
    void accept_remote_channels();
    void accept_agent_channels();
    static ssh_channel on_agent_channel(ssh_session session, void* self);

    ssh_session session_;
    const EventSender& events_;
    std::optional<std::string> agent_socket_;
    ssh_callbacks_struct callbacks_{};
    std::vector<std::unique_ptr<Rule>> rules_;
    std::vector<std::unique_ptr<Pending>> pending_;
    std::deque<ssh_channel> agent_channels_;
    std::vector<std::unique_ptr<ChannelRelay>> agent_relays_;
};

}  // namespace quorvane_core::ssh

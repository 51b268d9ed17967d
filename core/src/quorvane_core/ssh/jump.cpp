/*
 * Builds a chain of SSH sessions, each tunnelled through the one before it. For each hop,
 * connect_through logs in, opens a channel to the next address and joins that channel to one end
 * of a socket pair; the other end becomes the transport of the next session. A JumpLink thread
 * then relays between the two, so bytes written by a later session pass through the pair into the
 * channel of the earlier hop and leave on that hop's own transport. The links must therefore
 * outlive whatever uses the final transport.
 */
#include "quorvane_core/ssh/jump.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quorvane_core/ssh/authentication.hpp"
#include "quorvane_core/ssh/forwarding.hpp"
#include "quorvane_core/ssh/log.hpp"

namespace quorvane_core::ssh {

// The thread starts in the constructor body, after connection_ and stop_fd_ are set, because run()
// reads both at once.
JumpLink::JumpLink(std::unique_ptr<SshConnection> connection, ssh_channel channel, int local_end)
    : connection_(std::move(connection)), stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::thread([this, channel, local_end] { run(channel, local_end); });
}

JumpLink::~JumpLink() {
    // Makes stop_fd_ readable, which ends the poll in run() without waiting for its timeout.
    const std::uint64_t one = 1;
    (void)::write(stop_fd_, &one, sizeof one);
    // The join comes before the close so that run() cannot poll a descriptor that is already
    // closed or reused.
    if (thread_.joinable()) thread_.join();
    ::close(stop_fd_);
}

void JumpLink::run(ssh_channel channel, int local_end) {
    // The inner block destroys the relay, and with it the channel and the local socket, before
    // disconnect() runs; the disconnect frees the session's channels, so a relay still alive then
    // would hold a dangling one.
    ssh_session session = connection_->raw();
    {
        ChannelRelay relay(channel, local_end);
        while (relay.pump() && session_alive(session)) {
            pollfd fds[3] = {{ssh_get_fd(session), POLLIN, 0}, relay.poll_entry(), {stop_fd_, POLLIN, 0}};
            // Write readiness is asked for only while output is queued; a socket is writable most
            // of the time, so asking always would make the loop spin.
            if ((ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0) fds[0].events |= POLLOUT;
            // Data the channel took from the socket pair may wait in the library for the window: looked at again soon.
            if (::poll(fds, 3, 100) < 0 && errno != EINTR) break;
            // After an interrupted poll the revents are still the zeros set above, so the loop
            // simply goes round again.
            if (fds[2].revents != 0) break;
        }
    }
    connection_->disconnect();
}

namespace {

// Cancellation is not passed through here, so that callers can still compare its bare text with
// kConnectionCancelled.
Error hop_error(const JumpHost& hop, const Error& error) {
    return Error(error).context(fmt::format("jump host {}:{}: {}", hop.host, hop.port, error.message()));
}

// Opens a direct-tcpip channel of `session` to `host:port`.
Result<ssh_channel> open_direct_channel(ssh_session session, const std::string& host, std::uint16_t port,
                                        CommandInbox& commands, Deadline deadline) {
    ssh_channel channel = ssh_channel_new(session);
    if (channel == nullptr) return fail(session_error(session));
    for (;;) {
        // Any result other than SSH_OK or SSH_ERROR means the open is still in progress, and the
        // same call is repeated on the same channel after a wait.
        const int rc = ssh_channel_open_forward(channel, host.c_str(), port, "127.0.0.1", 0);
        if (rc == SSH_OK) return channel;
        if (rc == SSH_ERROR) {
            Error error = session_error(session);
            ssh_channel_free(channel);
            return fail(Error::format("could not open a channel to {}:{}: {}", host, port, error.message()));
        }
        commands.absorb();
        if (commands.close_requested()) {
            ssh_channel_free(channel);
            return fail(std::string(kConnectionCancelled));
        }
        // Wakes for the server, for a new command or at the deadline; a close request is then seen
        // by the absorb() of the next round.
        if (wait_for_session(session, commands.wake_fd(), deadline).timed_out) {
            ssh_channel_free(channel);
            return fail(std::string(kTimedOut));
        }
    }
}

}  // namespace

// With hops a and b and target s, the first round connects to a directly and opens a channel to b,
// the second runs over that channel and opens one to s; the result holds two links and a transport
// leading to s. With no hops the chain is empty and its transport stays -1.
Result<JumpChain> connect_through(const std::vector<JumpHost>& hops, const std::string& host, std::uint16_t port,
                                  const std::vector<KnownHost>& known_hosts, const EventSender& events,
                                  CommandInbox& commands, Deadline deadline) {
    JumpChain chain;
    for (std::size_t i = 0; i < hops.size(); ++i) {
        const JumpHost& hop = hops[i];
        // Stages run from 0 (about to connect) through 1 (connected) and 2 (logged in) to 3 (link
        // running), so a failing hop stays at the last stage it reached.
        auto step = [&](std::uint8_t stage) {
            events.send(SessionEvent{SessionEvent::Hop{i, hop.host, hop.port, stage}});
        };
        step(0);
        ClientHandler handler(hop.host, known_hosts, events, &commands, hop.port, true);
        // Only the first hop finds no transport and connects by address. The exchange hands the
        // descriptor over and leaves -1 behind, so the chain no longer refers to it if a later
        // step fails.
        auto opened =
            chain.transport >= 0
                ? SshConnection::open_over(std::exchange(chain.transport, -1), hop.host, hop.port,
                                           hop.credentials.user(), handler, deadline, &commands)
                : SshConnection::open(hop.host, hop.port, hop.credentials.user(), handler, deadline, &commands);
        if (!opened) {
            if (opened.error().message() == kConnectionCancelled) return fail(opened.error());
            return fail(hop_error(hop, opened.error()));
        }
        step(1);
        if (auto login = authenticate((*opened)->raw(), hop.host, hop.credentials, events, &commands, deadline);
            !login) {
            if (login.error().message() == kConnectionCancelled) return fail(login.error());
            return fail(hop_error(hop, login.error()));
        }
        step(2);
        const bool last = i + 1 == hops.size();
        const std::string& next_host = last ? host : hops[i + 1].host;
        const std::uint16_t next_port = last ? port : hops[i + 1].port;
        auto channel = open_direct_channel((*opened)->raw(), next_host, next_port, commands, deadline);
        if (!channel) {
            if (channel.error().message() == kConnectionCancelled) return fail(channel.error());
            return fail(hop_error(hop, channel.error()));
        }
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            ssh_channel_free(*channel);
            return fail(hop_error(hop, Error(std::strerror(errno))));
        }
        // From here the link owns the connection, the channel and pair[0], while pair[1] stays
        // with the chain until the next hop or the caller takes it.
        chain.links.push_back(std::make_unique<JumpLink>(std::move(*opened), *channel, pair[0]));
        chain.transport = pair[1];
        log_debug(kSessionLogTarget, "jump host {}:{} opened the way to {}:{}", hop.host, hop.port, next_host,
                  next_port);
        step(3);
    }
    return chain;
}

}  // namespace quorvane_core::ssh

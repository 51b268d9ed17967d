// The body of a session thread: connect, verify the host key, log in, run the hook, open the shell and relay.

#include <libssh/callbacks.h>
#include <libssh/server.h>  // declares ssh_send_keepalive, which serves clients too
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "quorvane_core/ssh/authentication.hpp"
#include "quorvane_core/ssh/connection.hpp"
#include "quorvane_core/ssh/exec_operation.hpp"
#include "quorvane_core/ssh/forwarding.hpp"
#include "quorvane_core/ssh/jump.hpp"
#include "quorvane_core/ssh/log.hpp"
#include "quorvane_core/ssh/session.hpp"

namespace quorvane_core::ssh {

namespace {

using Clock = std::chrono::steady_clock;

// The interactive channel: output goes straight out from the libssh callbacks, to the configured output or as `Data`
// events.
class ShellChannel {
public:
    ShellChannel(ssh_session session, const EventSender& events,
                 const std::function<void(std::span<const std::uint8_t>)>& output)
        : session_(session), events_(events), output_(output) {
        channel_ = ssh_channel_new(session);
        callbacks_.userdata = this;
        callbacks_.channel_data_function = &ShellChannel::on_data;
        callbacks_.channel_eof_function = &ShellChannel::on_end;
        callbacks_.channel_close_function = &ShellChannel::on_end;
        ssh_callbacks_init(&callbacks_);
        if (channel_ != nullptr) {
            ssh_set_channel_callbacks(channel_, &callbacks_);
        }
    }
    ShellChannel(const ShellChannel&) = delete;
    ShellChannel& operator=(const ShellChannel&) = delete;
    ~ShellChannel() {
        if (channel_ != nullptr) {
            ssh_remove_channel_callbacks(channel_, &callbacks_);
            ssh_channel_free(channel_);
        }
    }

    ssh_channel raw() const noexcept { return channel_; }
    bool ended() const noexcept { return ended_; }

    // Forgets the channel without freeing it (the session's disconnect frees it).
    void release() {
        if (channel_ != nullptr) {
            ssh_remove_channel_callbacks(channel_, &callbacks_);
            channel_ = nullptr;
        }
    }

    // Lets libssh read what has arrived; output is delivered by the callbacks.
    void pump() {
        if (!ended_) {
            ssh_channel_poll(channel_, 0);
        }
    }

    // Runs one channel operation that may answer SSH_AGAIN to completion.
    template <typename Operation>
    Result<void> drive(Operation operation, bool refusal_is_error) {
        for (;;) {
            int rc = operation();
            if (rc == SSH_OK) {
                return {};
            }
            if (rc == SSH_ERROR) {
                if (!refusal_is_error && session_alive(session_) && !ssh_channel_is_closed(channel_)) {
                    // libssh always asks for an answer; the request was meant as fire-and-forget.
                    return {};
                }
                return fail(session_error(session_));
            }
            wait_for_session(session_, -1, std::nullopt);
        }
    }

    // Writes all bytes, waiting for window space as needed.
    Result<void> write_all(const Bytes& bytes) {
        std::size_t written = 0;
        while (written < bytes.size()) {
            if (ssh_channel_is_closed(channel_) || ended_) {
                return fail(Error(std::string(kChannelNotOpen)));
            }
            auto chunk = static_cast<uint32_t>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
            int rc = ssh_channel_write(channel_, bytes.data() + written, chunk);
            if (rc < 0) {
                return fail(session_error(session_));
            }
            written += static_cast<std::size_t>(rc);
            if (rc == 0) {
                wait_for_session(session_, -1, std::nullopt, std::chrono::milliseconds(1000));
                pump();
            }
        }
        return {};
    }

private:
    static int on_data(ssh_session, ssh_channel, void* data, uint32_t length, int, void* self) {
        auto* shell = static_cast<ShellChannel*>(self);
        auto* bytes = static_cast<const std::uint8_t*>(data);
        if (shell->output_) {
            shell->output_(std::span<const std::uint8_t>(bytes, length));
        } else {
            shell->events_.send(SessionEvent{SessionEvent::Data{Bytes(bytes, bytes + length)}});
        }
        return static_cast<int>(length);
    }
    static void on_end(ssh_session, ssh_channel, void* self) { static_cast<ShellChannel*>(self)->ended_ = true; }

    ssh_session session_;
    const EventSender& events_;
    const std::function<void(std::span<const std::uint8_t>)>& output_;
    ssh_channel channel_ = nullptr;
    ssh_channel_callbacks_struct callbacks_{};
    bool ended_ = false;
};

// Keep-alives after `interval` of inbound silence; the peer is given up once `max` of them went unanswered. Inbound
// traffic is read from libssh's socket byte counter, so data that libssh read in any call counts.
class KeepAlive {
public:
    KeepAlive(ssh_session session, std::optional<std::uint64_t> interval_secs, std::size_t max)
        : session_(session), max_(max) {
        if (interval_secs && *interval_secs > 0) {
            interval_ = std::chrono::seconds(*interval_secs);
            ssh_set_counters(session_, &counter_, nullptr);
        }
        last_activity_ = Clock::now();
    }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;
    ~KeepAlive() {
        if (interval_) {
            ssh_set_counters(session_, nullptr, nullptr);
        }
    }

    std::optional<std::chrono::milliseconds> time_to_next() const {
        if (!interval_) {
            return std::nullopt;
        }
        auto due = last_activity_ + *interval_ * static_cast<long>(unanswered_ + 1);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
        return std::max(left, std::chrono::milliseconds(0)) + std::chrono::milliseconds(1);
    }

    // True when the peer is to be given up; otherwise sends a keep-alive when one is due.
    bool tick() {
        if (!interval_) {
            return false;
        }
        if (counter_.in_bytes != seen_bytes_) {
            seen_bytes_ = counter_.in_bytes;
            last_activity_ = Clock::now();
            unanswered_ = 0;
        }
        auto due = last_activity_ + *interval_ * static_cast<long>(unanswered_ + 1);
        if (Clock::now() < due) {
            return false;
        }
        if (unanswered_ >= max_) {
            return true;
        }
        // libssh 0.10 tracks the answer of the previous keep-alive as an open global request: a call while that
        // answer is still recorded only clears it and sends nothing. The second call then sends (and is a no-op
        // while a request is really outstanding).
        ssh_send_keepalive(session_);
        ssh_send_keepalive(session_);
        ++unanswered_;
        return false;
    }

private:
    ssh_session session_;
    std::optional<std::chrono::seconds> interval_;
    std::size_t max_;
    ssh_counter_struct counter_{};
    std::uint64_t seen_bytes_ = 0;
    Clock::time_point last_activity_;
    std::size_t unanswered_ = 0;
};

struct PendingExec {
    std::unique_ptr<ExecOperation> operation;
    QueueSender<ExecReply> reply;
};

void send_reply(const QueueSender<ExecReply>& reply, Result<RemoteExecResult> outcome) {
    if (outcome) {
        reply.send(ExecReply{std::move(*outcome)});
    } else {
        reply.send(ExecReply{outcome.error().message()});
    }
}

// The remote commands of a running shell session: each on a channel of its own, at most `kMaxParallelExecs` at once,
// the others waiting in arrival order. A command whose requester has stopped waiting before its turn is not run.
class ExecRunner {
public:
    explicit ExecRunner(ssh_session session) : session_(session) {}

    void add(Command::Exec exec) { waiting_.push_back(std::move(exec)); }

    bool busy() const noexcept { return !running_.empty(); }

    // Starts what may start and advances every running command, replying for those that finished.
    void advance() {
        for (bool progressed = true; progressed;) {
            progressed = false;
            while (running_.size() < kMaxParallelExecs && !waiting_.empty()) {
                Command::Exec exec = std::move(waiting_.front());
                waiting_.pop_front();
                if (!exec.reply.has_receiver()) {
                    continue;
                }
                running_.push_back(
                    PendingExec{std::make_unique<ExecOperation>(session_, std::move(exec.command), Bytes{}),
                                std::move(exec.reply)});
            }
            for (auto it = running_.begin(); it != running_.end();) {
                if (it->operation->step()) {
                    send_reply(it->reply, it->operation->take_result());
                    it = running_.erase(it);
                    progressed = true;
                } else {
                    ++it;
                }
            }
        }
    }

    // Forgets every channel without freeing it (the session's disconnect frees them); the requesters see their reply
    // queues close.
    void release() {
        for (auto& pending : running_) {
            pending.operation->release();
        }
        running_.clear();
        waiting_.clear();
    }

private:
    ssh_session session_;
    std::vector<PendingExec> running_;
    std::deque<Command::Exec> waiting_;
};

// libssh frees every channel of a session when it disconnects (without closing them one by one first, which would
// leave the disconnect message stuck behind the channel closes), so the channel objects let go of theirs first.
DisconnectReason close_by_client(SshConnection& connection, ShellChannel& shell, ExecRunner& execs,
                                 Forwarder& forwarder) {
    execs.release();
    forwarder.release();
    shell.release();
    connection.disconnect();
    return DisconnectReason::closed_by_client();
}

Result<DisconnectReason> exec_only_loop(SshConnection& connection, CommandInbox& commands) {
    RemoteConnection remote(connection.raw());
    for (;;) {
        auto command = commands.next(true);
        if (!command || std::holds_alternative<Command::Close>(command->value)) {
            connection.disconnect();
            return DisconnectReason::closed_by_client();
        }
        // One at a time, in arrival order: each waits for the one before it.
        if (auto* exec = std::get_if<Command::Exec>(&command->value)) {
            send_reply(exec->reply, remote.exec_with_stdin(exec->command, {}));
        }
    }
}

// Waits for the session's socket, the command queue, the forwards' sockets or the cap; true when the session's socket
// had something.
bool wait_for_relay(ssh_session session, int command_fd, const Forwarder& forwarder,
                    std::optional<std::chrono::milliseconds> cap) {
    std::vector<pollfd> fds;
    const int socket_fd = ssh_get_fd(session);
    if (socket_fd < 0) {
        return true;  // the next call reports the closed connection
    }
    short socket_events = POLLIN;
    if ((ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0) {
        socket_events |= POLLOUT;
    }
    fds.push_back(pollfd{socket_fd, socket_events, 0});
    fds.push_back(pollfd{command_fd, POLLIN, 0});
    forwarder.add_poll_entries(fds);
    const int timeout = cap ? static_cast<int>(std::min<long long>(cap->count(), 1 << 30)) : -1;
    if (::poll(fds.data(), fds.size(), timeout) <= 0) {
        return false;
    }
    return (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

Result<DisconnectReason> relay(SshConnection& connection, ShellChannel& shell, const SessionConfig& config,
                               const EventSender& events, CommandInbox& commands, bool offer_agent) {
    ssh_session session = connection.raw();
    KeepAlive keepalive(session, config.keepalive_interval_secs, config.keepalive_max);
    ExecRunner execs(session);
    Forwarder forwarder(session, events, offer_agent ? config.agent_socket : std::nullopt);
    for (const auto& rule : config.forwards) {
        forwarder.start(rule);
    }
    int command_fd = commands.wake_fd();
    bool server_spoke = true;
    for (;;) {
        shell.pump();
        if (shell.ended() || !session_alive(session)) {
            return DisconnectReason::closed_by_peer();
        }

        commands.clear_wake();
        while (auto command = commands.next(false)) {
            auto& value = command->value;
            if (auto* data = std::get_if<Command::Data>(&value)) {
                if (auto written = shell.write_all(data->bytes); !written) {
                    return fail(written.error());
                }
            } else if (auto* size = std::get_if<Command::Resize>(&value)) {
                // libssh 0.10 sends no pixel sizes in window changes.
                if (ssh_channel_change_pty_size(shell.raw(), size->cols, size->rows) != SSH_OK) {
                    return fail(session_error(session));
                }
            } else if (auto* exec = std::get_if<Command::Exec>(&value)) {
                execs.add(std::move(*exec));
            } else if (auto* start = std::get_if<Command::StartForward>(&value)) {
                forwarder.start(start->rule);
            } else if (auto* stop = std::get_if<Command::StopForward>(&value)) {
                forwarder.stop(stop->id);
            } else if (std::holds_alternative<Command::Close>(value)) {
                return close_by_client(connection, shell, execs, forwarder);
            }
        }
        execs.advance();
        forwarder.service(server_spoke);

        auto cap = keepalive.time_to_next();
        if (execs.busy() || forwarder.waiting_on_server()) {
            // A finished command may wait for its exit status, and a channel being opened for the server's answer,
            // without further traffic on a socket this loop watches.
            cap = std::min(cap.value_or(std::chrono::milliseconds(100)), std::chrono::milliseconds(100));
        }
        server_spoke = wait_for_relay(session, command_fd, forwarder, cap);
        shell.pump();  // read what woke us, so the keep-alive sees it
        if (keepalive.tick()) {
            return fail(std::string(kKeepaliveTimeout));
        }
    }
}

Result<DisconnectReason> open_shell_and_relay(SshConnection& connection, const SessionConfig& config,
                                              const EventSender& events, CommandInbox& commands, bool offer_agent);

// Lets libssh read and handle whatever has arrived, without waiting: it answers the server's global requests
// (keep-alives among them) as it goes. False when libssh could not be asked to. Called with the connection's lock
// held.
bool serve_arrived_packets(ssh_session session) {
    ssh_event event = ssh_event_new();
    if (event == nullptr) {
        return false;
    }
    const bool added = ssh_event_add_session(event, session) == SSH_OK;
    if (added) {
        ssh_event_dopoll(event, 0);
        ssh_event_remove_session(event, session);
    }
    ssh_event_free(event);
    return added;
}

// Runs one step of the hook on a thread of its own while this thread keeps the connection answering the server. The
// hook may wait for the user (a prompt can stay open for minutes), and a server that hears nothing back from its
// keep-alives drops the connection. The hook's calls on the connection hold the connection's lock, so libssh is
// used by one thread at a time; while the hook runs a command, that command's own wait answers the server. When the
// client asks to close meanwhile, the socket is shut down so that the hook's calls on the connection fail at once, and
// the step's outcome is waited for as usual (the caller then sees `close_requested`).
template <typename Step>
Result<void> run_hook_step(ssh_session session, CommandInbox& commands, Step step) {
    std::mutex connection_lock;
    RemoteConnection remote(session, &connection_lock);
    auto [done_sender, done] = make_queue<Result<void>>();
    const int done_fd = done.wake_fd();
    const int command_fd = commands.wake_fd();
    std::jthread worker([&remote, &step, sender = std::move(done_sender)] { sender.send(step(remote)); });
    bool serving = true;
    for (;;) {
        done.clear_wake();
        if (auto outcome = done.try_recv()) {
            return std::move(*outcome);
        }
        if (serving) {
            commands.absorb();
            if (commands.close_requested()) {
                ::shutdown(ssh_get_fd(session), SHUT_RDWR);
                serving = false;
            }
        }
        pollfd fds[3] = {{done_fd, POLLIN, 0}, {-1, 0, 0}, {serving ? command_fd : -1, POLLIN, 0}};
        if (serving) {
            std::lock_guard lock(connection_lock);
            fds[1].fd = ssh_get_fd(session);
            fds[1].events =
                static_cast<short>(POLLIN | ((ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0 ? POLLOUT : 0));
        }
        // A negative descriptor is left out of the poll.
        if (::poll(fds, 3, -1) < 0 && errno != EINTR) {
            serving = false;
            continue;
        }
        if (fds[1].fd >= 0 && fds[1].revents != 0) {
            // Once the connection is gone (or cannot be served) only the hook is waited for, so that a socket that
            // stays readable does not spin this loop; the hook's next call on the connection reports the loss.
            std::lock_guard lock(connection_lock);
            serving = serve_arrived_packets(session) && session_alive(session);
        }
    }
}

}  // namespace

Result<DisconnectReason> run_session(SessionConfig config, const EventSender& events, QueueReceiver<Command> commands,
                                     std::shared_ptr<SessionLifecycleHook> hook) {
    struct WipeOnExit {
        SessionConfig& config;
        ~WipeOnExit() {
            wipe(config.credentials);
            for (auto& hop : config.jump_hosts) {
                wipe(hop.credentials);
            }
        }
    } wipe_on_exit{config};
    events.send(SessionEvent{SessionEvent::Status{0}});
    CommandInbox inbox(std::move(commands),
                       Command::Resize{config.pixel_width, config.pixel_height, config.cols, config.rows});
    ClientHandler handler(config.host, config.known_hosts, events, &inbox, config.port, true);
    Deadline handshake_deadline;
    if (config.connect_timeout) {
        handshake_deadline = Clock::now() + *config.connect_timeout;
    }
    // Declared before the connection, so that the jump hosts' links outlive the session that goes through them.
    JumpChain chain;
    if (!config.jump_hosts.empty()) {
        auto through = connect_through(config.jump_hosts, config.host, config.port, config.known_hosts, events, inbox,
                                       handshake_deadline);
        if (!through) {
            if (through.error().message() == kConnectionCancelled) {
                return DisconnectReason::closed_by_client();
            }
            return fail(through.error());
        }
        chain = std::move(*through);
    }
    auto opened = chain.transport >= 0
                      ? SshConnection::open_over(std::exchange(chain.transport, -1), config.host, config.port,
                                                 config.credentials.user(), handler, handshake_deadline, &inbox)
                      : SshConnection::open(config.host, config.port, config.credentials.user(), handler,
                                            handshake_deadline, &inbox);
    if (!opened) {
        if (opened.error().message() == kConnectionCancelled) {
            return DisconnectReason::closed_by_client();
        }
        if (is_timed_out(opened.error())) {
            return fail(opened.error().context(connect_timed_out_text(config.host, config.port)));
        }
        if (is_peer_closed(opened.error())) {
            // No session was ever up, so this is a failed connection, not a session the server ended: it is
            // reported with its reason (without the peer-closed cause).
            return fail(Error(handshake_closed_text(config.host, config.port, opened.error().message())));
        }
        return fail(opened.error());
    }
    SshConnection& connection = **opened;
    events.send(SessionEvent{SessionEvent::Status{1}});

    if (auto login = authenticate(connection.raw(), config.host, config.credentials, events, &inbox); !login) {
        if (login.error().message() == kConnectionCancelled) {
            connection.disconnect();
            return DisconnectReason::closed_by_client();
        }
        return fail(login.error());
    }
    events.send(SessionEvent{SessionEvent::Status{2}});

    // A hook step given up because the client asked to close ends the session as closed by the client, whatever
    // error the step itself saw on the shut-down connection.
    auto run_step = [&](auto step) -> std::optional<Result<DisconnectReason>> {
        auto done = run_hook_step(connection.raw(), inbox, step);
        if (inbox.close_requested()) {
            return DisconnectReason::closed_by_client();
        }
        if (!done) {
            return fail(done.error());
        }
        return std::nullopt;
    };
    if (hook) {
        if (auto ended = run_step([&](RemoteConnection& remote) { return hook->after_authentication(remote); })) {
            return std::move(*ended);
        }
    }
    events.send(SessionEvent{SessionEvent::Status{3}});
    if (hook) {
        if (auto ended = run_step([&](RemoteConnection& remote) { return hook->before_shell(remote); })) {
            return std::move(*ended);
        }
    }
    if (!config.open_shell) {
        return exec_only_loop(connection, inbox);
    }
    events.send(SessionEvent{SessionEvent::Status{4}});

    // The user's agent goes only to a server whose key was verified, never to one let in once from a prompt.
    const bool offer_agent = config.forward_agent && config.agent_socket && handler.verified();
    return open_shell_and_relay(connection, config, events, inbox, offer_agent);
}

namespace {

Result<DisconnectReason> open_shell_and_relay(SshConnection& connection, const SessionConfig& config,
                                              const EventSender& events, CommandInbox& commands, bool offer_agent) {
    // The pty starts at the latest size the client asked for, resizes sent during the prompts and the hooks included.
    commands.absorb();
    if (commands.close_requested()) {
        connection.disconnect();
        return DisconnectReason::closed_by_client();
    }
    const Command::Resize size = commands.size();
    ShellChannel shell(connection.raw(), events, config.output);
    if (shell.raw() == nullptr) {
        return fail(session_error(connection.raw()));
    }
    ssh_channel channel = shell.raw();
    if (auto opened_channel = shell.drive([&] { return ssh_channel_open_session(channel); }, true); !opened_channel) {
        return fail(opened_channel.error());
    }
    // libssh 0.10 offers no pixel sizes and no terminal modes in the pty request.
    if (auto pty = shell.drive(
            [&] { return ssh_channel_request_pty_size(channel, config.term.c_str(), size.cols, size.rows); }, false);
        !pty) {
        return fail(pty.error());
    }
    for (const char* name : {"LANG", "LC_CTYPE"}) {
        if (auto env = shell.drive([&] { return ssh_channel_request_env(channel, name, "C.UTF-8"); }, false); !env) {
            return fail(env.error());
        }
        log_debug(kSessionLogTarget, "requested environment variable {}", name);
    }
    if (offer_agent) {
        // Asked before the shell, so that the shell's environment names the forwarded agent.
        if (auto agent = shell.drive([&] { return ssh_channel_request_auth_agent(channel); }, false); !agent) {
            return fail(agent.error());
        }
    }
    if (auto started = shell.drive([&] { return ssh_channel_request_shell(channel); }, false); !started) {
        return fail(started.error());
    }
    events.send(SessionEvent{SessionEvent::Status{5}});
    return relay(connection, shell, config, events, commands, offer_agent);
}

}  // namespace

}  // namespace quorvane_core::ssh

/*
 * Opens a TCP connection, runs the libssh handshake over it and has the caller's handler judge the
 * server key before handing the connection out. Both the TCP connect and the handshake are loops
 * of non-blocking steps and poll() waits, which look at the shared deadline and at the client's
 * close request between steps. Later users of the session wait through the same helper. The
 * connection object owns the libssh session and frees it when destroyed.
 */
#include "quorvane_core/ssh/connection.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "quorvane_core/ssh/libssh_library.hpp"
#include "quorvane_core/ssh/log.hpp"
#include "quorvane_core/ssh/session.hpp"

namespace quorvane_core::ssh {

namespace {

constexpr std::string_view kConnectionLogTarget = "quorvane_core::ssh::connection";

// Turns a deadline and a cap into poll()'s time-out, the shorter one winning; with neither it is
// -1, which waits without limit. The cast drops part milliseconds, so one is added to keep poll()
// from waking just before the deadline: 2.7 ms left gives 3. A deadline 5 ms past gives 0, and
// 3000 ms left with a cap of 1000 gives 1000.
int poll_timeout_ms(Deadline until, std::optional<std::chrono::milliseconds> cap) {
    long long timeout = -1;
    if (until) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
        timeout = std::max<long long>(0, left.count() + 1);
    }
    if (cap) {
        timeout = timeout < 0 ? cap->count() : std::min<long long>(timeout, cap->count());
    }
    // Keeps the conversion to int in range for a far deadline; -1 passes through unchanged.
    return static_cast<int>(std::min<long long>(timeout, 1 << 30));
}

// Without a deadline this is false, so such a wait cannot time out.
bool passed(Deadline until) { return until && std::chrono::steady_clock::now() >= *until; }

// Opens libssh on the first connection and initialises it: why it cannot be when it cannot.
Result<void> ensure_library_initialised() {
    // The library must be open before ssh_init is called. A failure returns before the once flag
    // is touched, so a later attempt can still initialise.
    if (auto opened = open_libssh(); !opened) return opened;
    static std::once_flag once;
    std::call_once(once, [] { ssh_init(); });
    return {};
}

}  // namespace

// Walks the whole chain of causes, so a time-out is still recognised after callers have wrapped it
// in context. The match is on the exact message text.
bool is_timed_out(const Error& error) {
    for (const Error* e = &error; e != nullptr; e = e->cause()) {
        if (e->message() == kTimedOut) {
            return true;
        }
    }
    return false;
}

WaitOutcome wait_for_session(ssh_session session, int extra_fd, Deadline until,
                             std::optional<std::chrono::milliseconds> timeout_cap) {
    WaitOutcome outcome;
    pollfd fds[2] = {};
    int count = 0;
    int socket_fd = ssh_get_fd(session);
    if (socket_fd < 0) {
        // Nothing to wait for: let the caller's next libssh call report the closed connection.
        outcome.socket_readable = true;
        return outcome;
    }
    fds[count].fd = socket_fd;
    fds[count].events = POLLIN;
    // Write interest is added only while output is pending: an idle socket is nearly always
    // writable, and poll() would return at once each time.
    if (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) {
        fds[count].events |= POLLOUT;
    }
    ++count;
    if (extra_fd >= 0) {
        fds[count].fd = extra_fd;
        fds[count].events = POLLIN;
        ++count;
    }
    for (;;) {
        int rc = ::poll(fds, count, poll_timeout_ms(until, timeout_cap));
        // The retry works out the time-out again from the deadline, so signals do not push the
        // deadline back; a cap starts over.
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        // Only the deadline counts as timed out. When the cap ends the wait first, all three flags
        // stay false and the caller knows its timer is due.
        if (rc <= 0) {
            outcome.timed_out = passed(until);
            return outcome;
        }
        break;
    }
    // Errors and hang-ups count as readable too, so that the caller goes back to libssh, which
    // then reports them.
    outcome.socket_readable = (fds[0].revents & (POLLIN | POLLOUT | POLLERR | POLLHUP)) != 0;
    outcome.extra_ready = count > 1 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    return outcome;
}

bool session_alive(ssh_session session) {
    return ssh_is_connected(session) != 0 && (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
}

Error session_error(ssh_session session) {
    const char* text = ssh_get_error(session);
    std::string message = (text != nullptr && *text != '\0') ? text : "SSH connection failed";
    if (!session_alive(session)) {
        return Error(std::string(kConnectionClosedByPeer)).context(message);
    }
    return Error(message);
}

// Tries the resolved addresses in order. A failed address leads to the next one, but a time-out or
// a close request ends the whole attempt. The deadline is shared by all addresses and does not
// start again for each.
Result<int> connect_tcp(const std::string& host, std::uint16_t port, Deadline deadline, CommandInbox* commands) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        // Here the real reason is in errno; gai_strerror would only say that a system error
        // occurred.
        if (rc == EAI_SYSTEM) {
            return fail(std::strerror(errno));
        }
        return fail(::gai_strerror(rc));
    }
    // Frees the address list on each return. The sockets have no such owner, so each path that
    // gives one up closes it by hand.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    if (found == nullptr) {
        return fail("could not resolve to any address");
    }
    std::optional<Error> last_error;
    for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
        int fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            last_error = Error(std::strerror(errno));
            continue;
        }
        int error = 0;
        if (::connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
            error = errno;
            // The normal result of a non-blocking connect. Any other error skips the wait and goes
            // to the check below; an immediate success leaves the error at 0.
            if (error == EINPROGRESS) {
                pollfd pfds[2] = {{fd, POLLOUT, 0}, {commands != nullptr ? commands->wake_fd() : -1, POLLIN, 0}};
                for (;;) {
                    if (commands != nullptr) {
                        // Done before each poll(), so a close queued earlier is seen without
                        // waiting. It also clears the wake descriptor, which would otherwise keep
                        // ending the wait after a mere resize.
                        commands->absorb();
                        if (commands->close_requested()) {
                            ::close(fd);
                            return fail(std::string(kConnectionCancelled));
                        }
                    }
                    // A negative descriptor is left out of the poll.
                    int ready = ::poll(pfds, 2, poll_timeout_ms(deadline, std::nullopt));
                    if (ready < 0 && errno == EINTR) {
                        continue;
                    }
                    // Commands wake the poll() as well, so the deadline is checked on its own and
                    // not only when poll() runs out.
                    if (ready == 0 || passed(deadline)) {
                        ::close(fd);
                        return fail(std::string(kTimedOut));
                    }
                    // An event on the socket itself ends the wait, errors included. If only the
                    // wake descriptor fired, the loop goes round and absorbs the commands.
                    if (ready > 0 && pfds[0].revents != 0) {
                        break;
                    }
                    if (ready < 0) {
                        break;  // SO_ERROR below tells what went wrong
                    }
                }
                // A writable socket means the connect has finished, not that it succeeded.
                // SO_ERROR holds the result, 0 for success.
                socklen_t length = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                    error = errno;
                }
            }
        }
        if (error != 0) {
            // Kept so that, when no address works, the error gives the reason of the last one
            // tried.
            last_error = Error(std::strerror(error));
            ::close(fd);
            continue;
        }
        // Interactive traffic: keystrokes must not wait for Nagle's algorithm.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }
    return fail(last_error.value_or(Error("could not resolve to any address")));
}

Result<std::unique_ptr<SshConnection>> SshConnection::open(const std::string& host, std::uint16_t port,
                                                           const std::string& user, ClientHandler& handler,
                                                           Deadline deadline, CommandInbox* commands) {
    // Before anything reaches the network: a program without SSH says so instead of connecting.
    if (auto library = ensure_library_initialised(); !library) {
        return fail(fmt::format("could not create an SSH session: {}", library.error().message()));
    }
    auto fd = connect_tcp(host, port, deadline, commands);
    if (!fd) {
        return fail(fd.error());
    }
    // The socket belongs to open_over from here, so it must not be closed in this method.
    return open_over(*fd, host, port, user, handler, deadline, commands);
}

Result<std::unique_ptr<SshConnection>> SshConnection::open_over(int transport, const std::string& host,
                                                                std::uint16_t port, const std::string& user,
                                                                ClientHandler& handler, Deadline deadline,
                                                                CommandInbox* commands) {
    // Checked here as well, because callers with their own transport do not come through open.
    if (auto library = ensure_library_initialised(); !library) {
        ::close(transport);
        return fail(fmt::format("could not create an SSH session: {}", library.error().message()));
    }
    ssh_session session = ssh_new();
    if (session == nullptr) {
        ::close(transport);
        return fail("could not create an SSH session");
    }
    // From here the early returns free the session through this object.
    std::unique_ptr<SshConnection> connection(new SshConnection(session));

    int verbosity = SSH_LOG_NOLOG;
    ssh_options_set(session, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    int process_config = 0;  // the user's ssh_config files must not change what the application connects to
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &process_config);
    ssh_options_set(session, SSH_OPTIONS_HOST, host.c_str());
    unsigned int port_value = port;
    ssh_options_set(session, SSH_OPTIONS_PORT, &port_value);
    ssh_options_set(session, SSH_OPTIONS_USER, user.c_str());
    std::uint64_t rekey_bytes = kRekeyBytes;
    ssh_options_set(session, SSH_OPTIONS_REKEY_DATA, &rekey_bytes);
    std::uint32_t rekey_seconds = kRekeySeconds;
    ssh_options_set(session, SSH_OPTIONS_REKEY_TIME, &rekey_seconds);
    socket_t socket_fd = transport;
    // Gives libssh the socket that is already connected, so it does not open one itself. The host
    // and port set above then only name the server.
    if (ssh_options_set(session, SSH_OPTIONS_FD, &socket_fd) != SSH_OK) {
        ::close(transport);
        return fail(session_error(session));
    }
    // Makes ssh_connect return SSH_AGAIN when it would have to wait, which leaves the waiting to
    // the loop below.
    ssh_set_blocking(session, 0);

    // Each call handles what has arrived and returns; a peer that never stops talking (endless lines before its
    // version line) keeps the socket readable, so the deadline and the client's close are checked on every turn, not
    // only when a wait runs out.
    const int wake_fd = commands != nullptr ? commands->wake_fd() : -1;
    for (;;) {
        int rc = ssh_connect(session);
        if (rc == SSH_OK) {
            break;
        }
        if (rc == SSH_ERROR) {
            return fail(session_error(session));
        }
        if (commands != nullptr) {
            commands->absorb();
            if (commands->close_requested()) {
                connection->shutdown_socket();
                return fail(std::string(kConnectionCancelled));
            }
        }
        // A wait ended by the wake descriptor is not a time-out: the next turn absorbs the command
        // and looks for a close.
        if (passed(deadline) || wait_for_session(session, wake_fd, deadline).timed_out) {
            connection->shutdown_socket();
            return fail(std::string(kTimedOut));
        }
    }

    // The key is freed right after the check, whatever the answer, so a handler must copy what it
    // wants to keep.
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK) {
        return fail(session_error(session));
    }
    bool accepted = handler.check_server_key(key);
    ssh_key_free(key);
    if (!accepted) {
        log_debug(kConnectionLogTarget, "server key of {}:{} refused", host, port);
        return fail(std::string(kUnknownServerKey));
    }
    return connection;
}

// Sends no farewell of its own accord through disconnect(); a caller that wants that must call it
// first. Pointers taken from raw() are invalid afterwards.
SshConnection::~SshConnection() {
    if (session_ != nullptr) {
        ssh_free(session_);
    }
}

// May hold the owning thread for up to a second while the flush waits, even though the session is
// otherwise non-blocking.
void SshConnection::disconnect() {
    // libssh writes a packet straight to the socket only when it last saw the socket writable, and closes the socket
    // right after queueing the disconnect. So earlier packets (channel closes) are flushed first, and the socket is
    // declared writable, so that the disconnect goes out before the close instead of dying in the buffer.
    ssh_blocking_flush(session_, 1000);
    ssh_set_fd_towrite(session_);
    ssh_session_set_disconnect_message(session_, "");
    ssh_disconnect(session_);
}

void SshConnection::shutdown_socket() {
    // Shuts the traffic down but leaves the descriptor open. libssh still refers to it, and
    // closing it here could let its number be reused by another file under the session.
    int fd = ssh_get_fd(session_);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

}  // namespace quorvane_core::ssh

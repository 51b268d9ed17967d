#include "quorvane_core/ssh/execute.hpp"

#include "quorvane_core/ssh/authentication.hpp"
#include "quorvane_core/ssh/connection.hpp"

namespace quorvane_core::ssh {

Result<RemoteExecResult> execute(SessionConfig config, RemoteExecRequest request, Deadline deadline) {
    struct WipeOnExit {
        Credentials& credentials;
        ~WipeOnExit() { wipe(credentials); }
    } wipe_on_exit{config.credentials};
    if (auto* key = std::get_if<Credentials::Key>(&config.credentials.value)) {
        if (auto decoded = open_private_key(*key); !decoded) {
            return failf("failed to decode SSH key: {}", decoded.error().message());
        }
    }
    // Private channels: nothing is ever sent on the command queue and nobody reads the events.
    auto [command_sender, command_receiver] = make_queue<Command>();
    auto [event_sender, event_receiver] = make_queue<TaggedSessionEvent>();
    EventSender events(config.session_key, event_sender, config.generation);
    ClientHandler handler(config.host, config.known_hosts, events, command_receiver, config.port, false);

    auto opened = SshConnection::open(config.host, config.port, config.credentials.user(), handler, deadline);
    if (!opened) {
        return fail(opened.error());
    }
    SshConnection& connection = **opened;
    if (auto login =
            authenticate(connection.raw(), config.host, config.credentials, events, command_receiver, deadline);
        !login) {
        if (is_timed_out(login.error())) {
            connection.shutdown_socket();
        }
        return fail(login.error());
    }
    RemoteConnection remote(connection.raw());
    auto result = remote.exec_with_stdin(request.command, request.stdin_bytes, deadline);
    if (!result && is_timed_out(result.error())) {
        connection.shutdown_socket();
        return result;
    }
    connection.disconnect();
    return result;
}

}  // namespace quorvane_core::ssh

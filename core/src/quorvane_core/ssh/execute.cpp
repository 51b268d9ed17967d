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
    // No prompts and no commands: an unknown host key is refused, and nobody reads the events.
    auto [event_sender, event_receiver] = make_queue<TaggedSessionEvent>();
    EventSender events(config.session_key, event_sender, config.generation);
    ClientHandler handler(config.host, config.known_hosts, events, nullptr, config.port, false);

    auto opened = SshConnection::open(config.host, config.port, config.credentials.user(), handler, deadline);
    if (!opened) {
        return fail(opened.error());
    }
    SshConnection& connection = **opened;
    if (auto login = authenticate(connection.raw(), config.host, config.credentials, events, nullptr, deadline);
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

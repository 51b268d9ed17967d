/*
 * Joins an SSH session to a terminal: a small adapter passes the session's output bytes to the
 * terminal and turns the session's end into an exit event, while autocomplete requests are
 * forwarded to the session's backend.
 */
#include "quorvane/components/ssh/session/ssh_terminal_backend.hpp"

namespace quorvane::components::ssh::session {

namespace runtime = terminal_ui::runtime;

namespace {

class TerminalOutputHost final : public SessionOutputHost {
public:
    explicit TerminalOutputHost(runtime::TerminalBackendHost host) : host_(std::move(host)) {}
    void feed_output(std::span<const std::uint8_t> bytes) override { host_.feed_output(bytes); }
    // Sent as a default-constructed Exit, with no details filled in here.
    void emit_exit() override { host_.emit_event(runtime::RuntimeEvent::terminal(runtime::terminal_event::Exit{})); }

private:
    runtime::TerminalBackendHost host_;
};

}  // namespace

std::unique_ptr<SessionOutputHost> session_output_host(runtime::TerminalBackendHost host) {
    return std::make_unique<TerminalOutputHost>(std::move(host));
}

runtime::TerminalAutocompleteContext SshTerminalBackend::autocomplete_context() const {
    return backend_.autocomplete_context();
}

runtime::AutocompleteExecutor SshTerminalBackend::autocomplete_executor() const {
    return backend_.autocomplete_executor();
}

}  // namespace quorvane::components::ssh::session

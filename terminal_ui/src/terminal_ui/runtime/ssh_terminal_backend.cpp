/*
 * Adapts a terminal's backend host to the interface an SSH event pump feeds: bytes go straight to
 * the host, and the end of the session becomes the terminal's `Exit` event. The autocomplete
 * getters only forward to the wrapped backend.
 */
#include "terminal_ui/runtime/ssh_terminal_backend.hpp"

namespace terminal_ui::runtime {

namespace {

class TerminalOutputHost final : public ssh_session::SessionOutputHost {
public:
    explicit TerminalOutputHost(TerminalBackendHost host) : host_(std::move(host)) {}
    void feed_output(std::span<const std::uint8_t> bytes) override { host_.feed_output(bytes); }
    void emit_exit() override { host_.emit_event(RuntimeEvent::terminal(terminal_event::Exit{})); }

private:
    // Held by value, so the adapter needs no host kept alive elsewhere.
    TerminalBackendHost host_;
};

}  // namespace

std::unique_ptr<ssh_session::SessionOutputHost> session_output_host(TerminalBackendHost host) {
    return std::make_unique<TerminalOutputHost>(std::move(host));
}

TerminalAutocompleteContext SshTerminalBackend::autocomplete_context() const { return backend_.autocomplete_context(); }

AutocompleteExecutor SshTerminalBackend::autocomplete_executor() const { return backend_.autocomplete_executor(); }

}  // namespace terminal_ui::runtime

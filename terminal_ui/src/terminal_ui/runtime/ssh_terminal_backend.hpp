#pragma once
// An SSH session as a terminal backend: the session's input side behind `TerminalBackend`, and its event pump
// feeding the terminal through the backend host.

#include <memory>

#include "quorvane_core/ssh/session/backend.hpp"
#include "terminal_ui/runtime/backend.hpp"

namespace terminal_ui::runtime {

namespace ssh_session = quorvane::components::ssh::session;

// What the SSH event pump feeds: output into the terminal, and its end as the terminal's exit event.
std::unique_ptr<ssh_session::SessionOutputHost> session_output_host(TerminalBackendHost host);

class SshTerminalBackend final : public TerminalBackend {
public:
    explicit SshTerminalBackend(ssh_session::SshBackend backend) : backend_(std::move(backend)) {}

    void write(std::span<const std::uint8_t> bytes) const override { backend_.write(bytes); }
    using TerminalBackend::write;
    void resize(TerminalGeometry size) const override {
        backend_.resize(size.cell_width, size.cell_height, size.columns, size.lines);
    }
    void shutdown() const override { backend_.shutdown(); }
    AutocompleteBackendKind autocomplete_backend() const override { return AutocompleteBackendKind::Ssh; }
    std::optional<std::string> autocomplete_working_directory() const override {
        return backend_.autocomplete_working_directory();
    }
    TerminalAutocompleteContext autocomplete_context() const override;
    AutocompleteExecutor autocomplete_executor() const override;

    const ssh_session::SshBackend& session_backend() const { return backend_; }

private:
    ssh_session::SshBackend backend_;
};

}  // namespace terminal_ui::runtime

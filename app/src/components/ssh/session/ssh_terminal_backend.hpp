#pragma once
// An SSH session as a terminal backend: the session's input side behind `TerminalBackend`, and its event pump
// feeding the terminal through the backend host.

#include <memory>

#include "quorvane/components/ssh/session/backend.hpp"
#include "terminal_ui/runtime/backend.hpp"

namespace quorvane::components::ssh::session {

// What the SSH event pump feeds: output into the terminal, and its end as the terminal's exit event.
std::unique_ptr<SessionOutputHost> session_output_host(terminal_ui::runtime::TerminalBackendHost host);

class SshTerminalBackend final : public terminal_ui::runtime::TerminalBackend {
public:
    explicit SshTerminalBackend(SshBackend backend) : backend_(std::move(backend)) {}

    void write(std::span<const std::uint8_t> bytes) const override { backend_.write(bytes); }
    using TerminalBackend::write;
    void resize(terminal_ui::runtime::TerminalGeometry size) const override {
        backend_.resize(size.cell_width, size.cell_height, size.columns, size.lines);
    }
    void shutdown() const override { backend_.shutdown(); }
    terminal_ui::runtime::AutocompleteBackendKind autocomplete_backend() const override {
        return terminal_ui::runtime::AutocompleteBackendKind::Ssh;
    }
    std::optional<std::string> autocomplete_working_directory() const override {
        return backend_.autocomplete_working_directory();
    }
    terminal_ui::runtime::TerminalAutocompleteContext autocomplete_context() const override;
    terminal_ui::runtime::AutocompleteExecutor autocomplete_executor() const override;

    const SshBackend& session_backend() const { return backend_; }

private:
    SshBackend backend_;
};

}  // namespace quorvane::components::ssh::session

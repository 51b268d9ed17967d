#pragma once
// A remote terminal's backend: one SSH session (the session engine over libssh) on a thread of its own, beside the
// local pseudo-terminal's backend.
//
// The life of a byte:
//   typed: the UI thread's key handler -> `SshSessionBackend::write` -> the session's command queue -> the "SSH
//          session" thread -> the shell channel (libssh) -> the socket.
//   shown: the socket -> libssh on the "SSH session" thread -> the shell channel's data callback ->
//          `TerminalBackendHost::feed_output` on that same thread (shell reports taken out, the rest parsed into the
//          terminal core under its lock) -> a wake-up -> the UI thread paints the grid.
// Nothing else touches the bytes. The "SSH events" thread carries only what the application answers or shows:
// progress, the host-key and passphrase prompts, errors and the end, through `SshSessionPrompts`; once the session has
// ended it sends the terminal's `Exit` event, after every byte of output.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/ssh/session.hpp"
#include "terminal_ui/runtime/backend.hpp"

namespace terminal_ui::runtime {

// The application's side of an SSH session. Called on the "SSH events" thread, in the session's order; a prompt may
// wait for the user as long as it takes (the session keeps the connection answered meanwhile).
class SshSessionPrompts {
public:
    virtual ~SshSessionPrompts() = default;
    // A connection stage (`SessionEvent::Status`); `session` serves remote commands from stage 5, the shell's start.
    virtual void on_stage(std::uint8_t stage, const quorvane_core::ssh::Session& session) = 0;
    // The server's key is unknown or changed: one of the `kHostKey*` decision bytes.
    virtual std::uint8_t on_host_key(const quorvane_core::ssh::SessionEvent::HostKeyPrompt& prompt) = 0;
    // The key of a key login needs a passphrase that is not stored; none declines (the login then fails).
    virtual std::optional<std::string> on_passphrase(const std::string& user) = 0;
    // A failure, as the session words it (the session ends after it).
    virtual void on_error(const std::string& text) = 0;
    // The end of the session; sent once, last.
    virtual void on_closed(const quorvane_core::ssh::DisconnectReason& reason) = 0;
    // A step of a jump host on the way to the server.
    virtual void on_hop(const quorvane_core::ssh::SessionEvent::Hop& hop) { (void)hop; }
    // A port-forwarding rule changed state.
    virtual void on_forward(const quorvane_core::ssh::SessionEvent::Forward& forward) { (void)forward; }
};

// What completion asks an SSH terminal, answered by whoever runs completion's commands on the host.
struct SshAutocomplete {
    std::function<std::optional<std::string>()> working_directory;
    std::function<TerminalAutocompleteContext()> context;
    std::function<AutocompleteExecutor()> executor;
};

class SshSessionBackend final : public TerminalBackend {
public:
    // Starts the session thread and the events thread and returns at once; `config.output` is set to `host`. Fails
    // when the system has no thread left.
    static quorvane_core::Result<std::unique_ptr<SshSessionBackend>> connect(
        quorvane_core::ssh::SessionConfig config, std::shared_ptr<quorvane_core::ssh::SessionLifecycleHook> hook,
        TerminalBackendHost host, std::shared_ptr<SshSessionPrompts> prompts, SshAutocomplete autocomplete = {});

    // Never waits; ignored once the session has ended.
    void write(std::span<const std::uint8_t> bytes) const override;
    using TerminalBackend::write;
    // Pixel sizes are the cell counts times the cell size.
    void resize(TerminalGeometry size) const override;
    // Asks the session to close; the events thread reports the end.
    void shutdown() const override;
    AutocompleteBackendKind autocomplete_backend() const override { return AutocompleteBackendKind::Ssh; }
    std::optional<std::string> autocomplete_working_directory() const override;
    TerminalAutocompleteContext autocomplete_context() const override;
    AutocompleteExecutor autocomplete_executor() const override;

    // The session handle, for remote commands beside the shell.
    const quorvane_core::ssh::Session& session() const { return session_; }

private:
    SshSessionBackend(quorvane_core::ssh::Session session, SshAutocomplete autocomplete)
        : session_(std::move(session)), autocomplete_(std::move(autocomplete)) {}

    quorvane_core::ssh::Session session_;
    SshAutocomplete autocomplete_;
};

// The "SSH events" thread's body: hands each event of `session` to `prompts` (answering prompts back to the session)
// until the closed event or the end of the queue, then calls `ended` once. Bytes of output, when the session sends
// them as events, go to `output`.
void run_ssh_event_pump(const quorvane_core::ssh::Session& session,
                        quorvane_core::ssh::QueueReceiver<quorvane_core::ssh::TaggedSessionEvent> events,
                        SshSessionPrompts& prompts, const std::function<void()>& ended,
                        const std::function<void(std::span<const std::uint8_t>)>& output = {});

// Pixel size from cells and cell size: the single-precision product with its fraction dropped, 0 for negative or NaN,
// 4294967295 above the 32-bit range.
std::uint32_t pixel_size(std::uint16_t cells, float cell_size);

}  // namespace terminal_ui::runtime

#include "quorvane/components/ssh/session/backend.hpp"

#include <system_error>

#include "quorvane/components/ssh/session/discovery.hpp"
#include "quorvane/components/ssh/session/log_target.hpp"
#include "quorvane_core/lib/text.hpp"
#include "quorvane_core/ssh/log.hpp"

namespace quorvane::components::ssh::session {

namespace qssh = quorvane_core::ssh;
using terminal_ui::runtime::TerminalAutocompleteContext;

void SshTabPrompts::on_stage(std::uint8_t stage, const qssh::Session& session) {
    if (stage != 5) return;
    status_.send(ConnectionStatus{ConnectionStatus::Ready{}});
    if (!std::exchange(discovery_spawned_, true)) {
        spawn_ssh_background_discovery(session, spec_names_, status_, completion_);
    }
}

std::uint8_t SshTabPrompts::on_host_key(const qssh::SessionEvent::HostKeyPrompt& prompt) {
    status_.send(ConnectionStatus{
        ConnectionStatus::HostKeyPrompt{HostKeyInfo{prompt.key_type, prompt.fingerprint, prompt.stored_fingerprint}}});
    auto decision = host_key_decisions_.recv();
    return decision ? static_cast<std::uint8_t>(*decision) : qssh::kHostKeyReject;
}

std::optional<std::string> SshTabPrompts::on_passphrase(const std::string&) {
    // The application never asks for a key passphrase: a key whose passphrase is not stored fails.
    status_.send(ConnectionStatus{ConnectionStatus::Failed{std::string(kPassphraseRequired)}});
    failure_reported_ = true;
    return std::nullopt;
}

void SshTabPrompts::on_error(const std::string& text) {
    qssh::log_error(kSessionLogTarget, "SSH session error: {}", text);
    status_.send(ConnectionStatus{ConnectionStatus::Failed{text}});
    failure_reported_ = true;
}

void SshTabPrompts::on_closed(const qssh::DisconnectReason& reason) {
    if (reason.kind == qssh::DisconnectReason::Kind::Error && !failure_reported_) {
        status_.send(ConnectionStatus{ConnectionStatus::Failed{reason.error}});
    }
}

void SshTabPrompts::on_hop(const qssh::SessionEvent::Hop& hop) {
    status_.send(ConnectionStatus{ConnectionStatus::JumpHop{hop.hop, hop.host, hop.port, hop.stage}});
}

void SshTabPrompts::on_forward(const qssh::SessionEvent::Forward& forward) {
    status_.send(ConnectionStatus{ConnectionStatus::Forward{forward.id, static_cast<std::uint8_t>(forward.state),
                                                            forward.error, forward.bound_port}});
}

quorvane_core::Result<std::unique_ptr<terminal_ui::runtime::TerminalBackend>> connect_ssh_backend(
    qssh::SessionConfig config, std::shared_ptr<qssh::SessionLifecycleHook> hook, std::vector<std::string> spec_names,
    qssh::QueueSender<ConnectionStatus> status, std::shared_ptr<SshCompletionState> completion,
    qssh::QueueReceiver<HostKeyDecision> host_key_decisions, terminal_ui::runtime::TerminalBackendHost host) {
    auto [request_sender, request_receiver] = qssh::make_queue<AutocompleteTaskRequest>();
    terminal_ui::runtime::SshAutocomplete autocomplete;
    autocomplete.working_directory = [completion]() -> std::optional<std::string> {
        std::lock_guard lock(completion->context_mutex);
        return completion->context.working_directory;
    };
    autocomplete.context = [completion] {
        std::lock_guard lock(completion->context_mutex);
        const auto& context = completion->context;
        TerminalAutocompleteContext result;
        result.kind = TerminalAutocompleteContext::Kind::Ssh;
        result.current_working_directory = context.working_directory;
        result.current_process = quorvane_core::current_process_from_env(context.environment);
        result.environment_variables = context.environment;
        result.available_commands = context.available_commands;
        result.generators_supported = context.generators_supported;
        return result;
    };
    autocomplete.executor = [requests = request_sender] { return make_autocomplete_executor(requests); };
    auto prompts = std::make_shared<SshTabPrompts>(std::move(spec_names), std::move(status), completion,
                                                   std::move(host_key_decisions));
    auto backend = terminal_ui::runtime::SshSessionBackend::connect(std::move(config), std::move(hook), std::move(host),
                                                                    std::move(prompts), std::move(autocomplete));
    if (!backend) return quorvane_core::fail(std::move(backend.error()));
    // The executor finishes on its own once every request sender (the backend's) is gone; nobody waits for it.
    try {
        spawn_autocomplete_executor(std::move(request_receiver), (*backend)->session(), std::move(completion)).detach();
    } catch (const std::system_error& error) {
        (*backend)->shutdown();
        return quorvane_core::fail(quorvane_core::Error::format("could not start the SSH session: {}", error.what()));
    }
    return std::unique_ptr<terminal_ui::runtime::TerminalBackend>(std::move(*backend));
}

}  // namespace quorvane::components::ssh::session

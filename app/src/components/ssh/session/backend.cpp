#include "quorvane/components/ssh/session/backend.hpp"

#include <thread>

#include "quorvane/components/ssh/session/discovery.hpp"
#include "quorvane/components/ssh/session/exec_config.hpp"
#include "quorvane/components/ssh/session/log_target.hpp"
#include "quorvane_core/lib/text.hpp"
#include "quorvane_core/ssh/log.hpp"

namespace quorvane::components::ssh::session {

using terminal_ui::runtime::AutocompleteExecutor;
using terminal_ui::runtime::TerminalAutocompleteContext;

namespace {
using quorvane_core::ssh::Command;
using quorvane_core::ssh::SessionEvent;
}  // namespace

SshBackend SshBackend::connect(quorvane_core::ssh::SessionConfig config,
                               std::shared_ptr<quorvane_core::ssh::SessionLifecycleHook> hook,
                               std::vector<std::string> spec_names,
                               quorvane_core::ssh::QueueSender<ConnectionStatus> status,
                               std::shared_ptr<SshCompletionState> completion,
                               quorvane_core::ssh::QueueReceiver<HostKeyDecision> host_key_decisions,
                               std::unique_ptr<SessionOutputHost> host) {
    auto session = quorvane_core::ssh::Session::connect_with_hook(std::move(config), std::move(hook));
    auto [request_sender, request_receiver] = quorvane_core::ssh::make_queue<AutocompleteTaskRequest>();
    // Both threads finish on their own (the executor when every request sender is gone, the pump after the closed
    // event); nobody waits for them.
    spawn_autocomplete_executor(std::move(request_receiver), session, completion).detach();
    std::thread([session, spec_names = std::move(spec_names), events = session.events, status = std::move(status),
                 completion, decisions = std::move(host_key_decisions), host = std::move(host)]() mutable {
        run_session_event_pump(std::move(session), std::move(spec_names), std::move(events), std::move(status),
                               std::move(completion), std::move(decisions), *host);
    }).detach();
    return SshBackend(std::move(session), std::move(request_sender), std::move(completion));
}

void SshBackend::write(std::span<const std::uint8_t> bytes) const {
    session_.send(Command{Command::Data{quorvane_core::ssh::Bytes(bytes.begin(), bytes.end())}});
}

void SshBackend::resize(float cell_width, float cell_height, std::uint16_t cols, std::uint16_t rows) const {
    session_.send(Command{Command::Resize{pixel_size(cols, cell_width), pixel_size(rows, cell_height), cols, rows}});
}

void SshBackend::shutdown() const { session_.send(Command{Command::Close{}}); }

std::optional<std::string> SshBackend::autocomplete_working_directory() const {
    std::lock_guard lock(completion_->context_mutex);
    return completion_->context.working_directory;
}

TerminalAutocompleteContext SshBackend::autocomplete_context() const {
    std::lock_guard lock(completion_->context_mutex);
    const auto& context = completion_->context;
    TerminalAutocompleteContext result;
    result.kind = TerminalAutocompleteContext::Kind::Ssh;
    result.current_working_directory = context.working_directory;
    result.current_process = quorvane_core::current_process_from_env(context.environment);
    result.environment_variables = context.environment;
    result.available_commands = context.available_commands;
    result.generators_supported = context.generators_supported;
    return result;
}

AutocompleteExecutor SshBackend::autocomplete_executor() const {
    return make_autocomplete_executor(autocomplete_requests_);
}

void run_session_event_pump(quorvane_core::ssh::Session session, std::vector<std::string> spec_names,
                            quorvane_core::ssh::QueueReceiver<quorvane_core::ssh::TaggedSessionEvent> events,
                            quorvane_core::ssh::QueueSender<ConnectionStatus> status,
                            std::shared_ptr<SshCompletionState> completion,
                            quorvane_core::ssh::QueueReceiver<HostKeyDecision> host_key_decisions,
                            SessionOutputHost& host) {
    bool failure_reported = false;
    bool discovery_spawned = false;
    while (auto tagged = events.recv()) {
        auto& event = tagged->event.value;
        if (auto* stage = std::get_if<SessionEvent::Status>(&event)) {
            if (stage->stage == 5) {
                status.send(ConnectionStatus{ConnectionStatus::Ready{}});
                if (!discovery_spawned) {
                    discovery_spawned = true;
                    spawn_ssh_background_discovery(session, spec_names, status, completion);
                }
            }
        } else if (auto* prompt = std::get_if<SessionEvent::HostKeyPrompt>(&event)) {
            status.send(ConnectionStatus{ConnectionStatus::HostKeyPrompt{
                HostKeyInfo{prompt->key_type, prompt->fingerprint, prompt->stored_fingerprint}}});
            auto decision = host_key_decisions.recv();
            std::uint8_t byte = decision ? static_cast<std::uint8_t>(*decision) : quorvane_core::ssh::kHostKeyReject;
            session.send(Command{Command::HostKeyDecision{byte}});
        } else if (std::holds_alternative<SessionEvent::PassphraseRequired>(event)) {
            // The application never asks for a key passphrase: a key whose passphrase is not stored fails.
            session.send(Command{Command::Passphrase{1, ""}});
            status.send(ConnectionStatus{ConnectionStatus::Failed{std::string(kPassphraseRequired)}});
            failure_reported = true;
        } else if (auto* data = std::get_if<SessionEvent::Data>(&event)) {
            host.feed_output(data->bytes);
        } else if (auto* error = std::get_if<SessionEvent::Error>(&event)) {
            quorvane_core::ssh::log_error(kSessionLogTarget, "SSH session error: {}", error->text);
            status.send(ConnectionStatus{ConnectionStatus::Failed{error->text}});
            failure_reported = true;
        } else if (auto* closed = std::get_if<SessionEvent::Closed>(&event)) {
            if (closed->reason.kind == quorvane_core::ssh::DisconnectReason::Kind::Error && !failure_reported) {
                status.send(ConnectionStatus{ConnectionStatus::Failed{closed->reason.error}});
            }
            host.emit_exit();
            return;
        }
    }
}

}  // namespace quorvane::components::ssh::session

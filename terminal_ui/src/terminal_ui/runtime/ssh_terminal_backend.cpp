#include "terminal_ui/runtime/ssh_terminal_backend.hpp"

#include <future>
#include <thread>

namespace terminal_ui::runtime {

namespace {

class TerminalOutputHost final : public ssh_session::SessionOutputHost {
public:
    explicit TerminalOutputHost(TerminalBackendHost host) : host_(std::move(host)) {}
    void feed_output(std::span<const std::uint8_t> bytes) override { host_.feed_output(bytes); }
    void emit_exit() override { host_.emit_event(RuntimeEvent::terminal(terminal_event::Exit{})); }

private:
    TerminalBackendHost host_;
};

}  // namespace

std::unique_ptr<ssh_session::SessionOutputHost> session_output_host(TerminalBackendHost host) {
    return std::make_unique<TerminalOutputHost>(std::move(host));
}

TerminalAutocompleteContext SshTerminalBackend::autocomplete_context() const {
    auto remote = backend_.autocomplete_context();
    TerminalAutocompleteContext context;
    context.kind = AutocompleteBackendKind::Ssh;
    context.current_working_directory = std::move(remote.current_working_directory);
    context.current_process = std::move(remote.current_process);
    context.environment_variables = std::move(remote.environment_variables);
    context.available_commands = std::move(remote.available_commands);
    context.generators_supported = remote.generators_supported;
    context.accepted_suggestions = std::move(remote.accepted_suggestions);
    return context;
}

AutocompleteExecutor SshTerminalBackend::autocomplete_executor() const {
    return [remote = backend_.autocomplete_executor()](TerminalAutocompleteExecRequest request) {
        ssh_session::TerminalAutocompleteExecRequest remote_request{std::move(request.command), std::move(request.args),
                                                                    std::move(request.cwd), std::move(request.env),
                                                                    request.timeout};
        auto remote_reply = remote(std::move(remote_request));
        std::promise<TerminalAutocompleteExecResponse> promise;
        auto reply = promise.get_future();
        // The remote answer arrives on the session's executor thread; hand it over in this module's type.
        std::thread([remote_reply = std::move(remote_reply), promise = std::move(promise)]() mutable {
            try {
                auto answer = remote_reply.get();
                promise.set_value(TerminalAutocompleteExecResponse{std::move(answer.stdout_text),
                                                                   std::move(answer.stderr_text), answer.status});
            } catch (const std::future_error&) {
                // The session's command runner is gone: the answer stays closed, as the remote one is.
            }
        }).detach();
        return reply;
    };
}

}  // namespace terminal_ui::runtime

/*
 * Connects a terminal to an SSH session running on threads of its own. `connect` starts the
 * session, then a detached thread whose pump turns each session event into a call on the prompts
 * and sends the answers back as commands. Input goes the other way: `write`, `resize` and
 * `shutdown` only queue commands on the shared session handle. The completion getters ask the
 * optional callbacks and fall back to neutral answers when one is unset.
 */
#include "terminal_ui/runtime/ssh_backend.hpp"

#include <cmath>
#include <system_error>
#include <thread>

namespace terminal_ui::runtime {

namespace qssh = quorvane_core::ssh;
using qssh::Command;
using qssh::SessionEvent;

// For 81 cells of 8.5 pixels the product is 688.5 and the result 688. NaN, zero and out-of-range
// products are settled before the cast, because converting such a float to an integer that cannot
// hold it is undefined.
std::uint32_t pixel_size(std::uint16_t cells, float cell_size) {
    const float product = static_cast<float>(cells) * cell_size;
    if (std::isnan(product) || product <= 0.0f) return 0;
    if (product >= 4294967295.0f) return 4294967295u;
    return static_cast<std::uint32_t>(product);
}

void run_ssh_event_pump(const qssh::Session& session, qssh::QueueReceiver<qssh::TaggedSessionEvent> events,
                        SshSessionPrompts& prompts, const std::function<void()>& ended,
                        const std::function<void(std::span<const std::uint8_t>)>& output) {
    // `recv` yields nothing once the queue has ended, which leaves the loop for the fallback below
    // it.
    while (auto tagged = events.recv()) {
        auto& event = tagged->event.value;
        if (auto* stage = std::get_if<SessionEvent::Status>(&event)) {
            prompts.on_stage(stage->stage, session);
        } else if (auto* prompt = std::get_if<SessionEvent::HostKeyPrompt>(&event)) {
            // The prompt runs inline, so no later event is handled until the user has decided.
            session.send(Command{Command::HostKeyDecision{prompts.on_host_key(*prompt)}});
        } else if (auto* passphrase = std::get_if<SessionEvent::PassphraseRequired>(&event)) {
            auto answer = prompts.on_passphrase(passphrase->user);
            // The leading 0 goes with an entered passphrase and 1 with a refusal, so declining
            // does not depend on the text being empty.
            session.send(answer ? Command{Command::Passphrase{0, std::move(*answer)}}
                                : Command{Command::Passphrase{1, ""}});
        } else if (auto* data = std::get_if<SessionEvent::Data>(&event)) {
            if (output) output(data->bytes);
        } else if (auto* error = std::get_if<SessionEvent::Error>(&event)) {
            prompts.on_error(error->text);
        } else if (auto* hop = std::get_if<SessionEvent::Hop>(&event)) {
            prompts.on_hop(*hop);
        } else if (auto* forward = std::get_if<SessionEvent::Forward>(&event)) {
            prompts.on_forward(*forward);
        } else if (auto* closed = std::get_if<SessionEvent::Closed>(&event)) {
            prompts.on_closed(closed->reason);
            ended();
            // Returning here keeps the fallback after the loop from reporting a second end.
            return;
        }
    }
    // The session thread ended without its closed event (it never does on purpose): the terminal still ends.
    prompts.on_closed(qssh::DisconnectReason::closed_by_peer());
    ended();
}

quorvane_core::Result<std::unique_ptr<SshSessionBackend>> SshSessionBackend::connect(
    qssh::SessionConfig config, std::shared_ptr<qssh::SessionLifecycleHook> hook, TerminalBackendHost host,
    std::shared_ptr<SshSessionPrompts> prompts, SshAutocomplete autocomplete) {
    // The host's copies share the terminal's core, listener and interceptor: the session thread feeds one, the events
    // thread ends the other.
    config.output = [host](std::span<const std::uint8_t> bytes) mutable { host.feed_output(bytes); };
    try {
        auto session = qssh::Session::connect_with_hook(std::move(config), std::move(hook));
        // The thread owns all it uses: a copy of the session handle, the event receiver, the
        // prompts and the host. It is detached, so it may outlive the backend. The handle is
        // copied here and only afterwards moved into the backend.
        std::thread([session, events = session.events, prompts = std::move(prompts), host = std::move(host)]() mutable {
            run_ssh_event_pump(
                session, std::move(events), *prompts,
                [&host] { host.emit_event(RuntimeEvent::terminal(terminal_event::Exit{})); },
                [&host](std::span<const std::uint8_t> bytes) { host.feed_output(bytes); });
        }).detach();
        return std::unique_ptr<SshSessionBackend>(new SshSessionBackend(std::move(session), std::move(autocomplete)));
    } catch (const std::system_error& error) {
        // Only `std::system_error`, which `std::thread` throws when it cannot start, becomes an
        // error result; other exceptions pass through.
        return quorvane_core::fail(quorvane_core::Error::format("could not start the SSH session: {}", error.what()));
    }
}

void SshSessionBackend::write(std::span<const std::uint8_t> bytes) const {
    // The span does not own its bytes, so the queued command takes a copy.
    session_.send(Command{Command::Data{qssh::Bytes(bytes.begin(), bytes.end())}});
}

void SshSessionBackend::resize(TerminalGeometry size) const {
    // Pixel sizes come before cell counts: 80 by 24 cells of 8.5 by 17 pixels send 680, 408, 80,
    // 24.
    session_.send(Command{Command::Resize{pixel_size(size.columns, size.cell_width),
                                          pixel_size(size.lines, size.cell_height), size.columns, size.lines}});
}

void SshSessionBackend::shutdown() const { session_.send(Command{Command::Close{}}); }

std::optional<std::string> SshSessionBackend::autocomplete_working_directory() const {
    return autocomplete_.working_directory ? autocomplete_.working_directory() : std::nullopt;
}

TerminalAutocompleteContext SshSessionBackend::autocomplete_context() const {
    // Without a callback the context still carries the SSH kind, so it is not taken for a default
    // one.
    if (autocomplete_.context) return autocomplete_.context();
    TerminalAutocompleteContext context;
    context.kind = TerminalAutocompleteContext::Kind::Ssh;
    return context;
}

AutocompleteExecutor SshSessionBackend::autocomplete_executor() const {
    return autocomplete_.executor ? autocomplete_.executor() : AutocompleteExecutor{};
}

}  // namespace terminal_ui::runtime

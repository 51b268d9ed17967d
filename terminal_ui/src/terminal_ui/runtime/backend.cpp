#include "terminal_ui/runtime/backend.hpp"

namespace terminal_ui::runtime {

namespace oe = osc_intercept::osc_event;
namespace te = terminal_event;

TerminalEvent terminal_event_for(osc_intercept::OscEvent event) {
    return std::visit(
        [](auto&& e) -> TerminalEvent {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, oe::WorkingDirectory>)
                return te::WorkingDirectory{std::move(e.path)};
            else if constexpr (std::is_same_v<E, oe::Notification>)
                return te::Notification{std::move(e.text)};
            else if constexpr (std::is_same_v<E, oe::Progress>)
                return te::Progress{e.state, e.value};
            else if constexpr (std::is_same_v<E, oe::PromptStart>)
                return te::PromptStart{};
            else if constexpr (std::is_same_v<E, oe::CommandStart>)
                return te::CommandStart{};
            else if constexpr (std::is_same_v<E, oe::CommandExecuted>)
                return te::CommandExecuted{};
            else if constexpr (std::is_same_v<E, oe::CommandFinished>)
                return te::CommandFinished{e.exit_code};
            else
                return te::TitledNotification{std::move(e.title), std::move(e.body)};
        },
        std::move(event));
}

FedOutput forward_intercepted(osc_intercept::OscInterceptor::Pass output, TerminalCore& core,
                              const JsonEventListener& listener) {
    // Each report's event is made once the output before it is in the core, so that the view never sees a prompt
    // mark ahead of the prompt's text, and the prompt's end takes the cursor where the prompt left it. The core is
    // locked once for the whole read and the events (the engine's own among them, in stream order) go out together
    // when it is fed.
    if (output.bytes.empty() && output.events.empty()) return {};
    const JsonEventListener::Batch batch(listener);
    FedOutput result;
    result.repaint = core.feed_output_in_runs(output.bytes, [&](TerminalCore::ReadFeed& feed) {
        for (std::size_t i = 0; i < output.events.size(); ++i) {
            feed.feed_to(output.event_offsets[i]);
            TerminalEvent event = terminal_event_for(std::move(output.events[i]));
            if (auto* start = std::get_if<te::CommandStart>(&event)) start->cursor = terminal_cursor_point(feed.term());
            listener.emit(RuntimeEvent::terminal(std::move(event)));
        }
    });
    result.fed = output.bytes.size();
    return result;
}

TerminalBackendHost::TerminalBackendHost(std::shared_ptr<TerminalCore> core, JsonEventListener listener)
    : core_(std::move(core)),
      listener_(std::move(listener)),
      interceptor_(std::make_shared<quorvane_core::terminal::FairMutex<osc_intercept::OscInterceptor>>()) {}

void TerminalBackendHost::feed_output(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    // The interceptor's lock is held while its output is fed: the output lives in its buffers, and chunks reach the
    // core in the order they were intercepted.
    const auto fed = interceptor_->with([&](osc_intercept::OscInterceptor& interceptor) {
        return forward_intercepted(interceptor.pass(bytes), *core_, listener_);
    });
    if (fed.fed == 0) return;
    listener_.emit(RuntimeEvent::terminal(te::Output{}));
    if (fed.repaint) listener_.send_event(terminal_engine::event::Wakeup{});
}

void TerminalBackendHost::emit_event(RuntimeEvent event) { listener_.emit(std::move(event)); }

}  // namespace terminal_ui::runtime

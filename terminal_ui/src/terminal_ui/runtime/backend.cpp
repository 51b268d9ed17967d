#include "terminal_ui/runtime/backend.hpp"

#include <algorithm>
#include <vector>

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
    FedOutput result;
    const auto feed_to = [&](std::size_t end) {
        if (end <= result.fed) return;
        result.repaint = core.feed_output(output.bytes.subspan(result.fed, end - result.fed)) || result.repaint;
        result.fed = end;
    };
    // Each report is sent once the output before it is in the core, so that the view never sees a prompt mark
    // ahead of the prompt's text; the reports between two runs of output go as one burst.
    std::vector<RuntimeEvent> events;
    for (std::size_t i = 0; i < output.events.size();) {
        feed_to(std::min(output.event_offsets[i], output.bytes.size()));
        events.clear();
        const std::size_t at = output.event_offsets[i];
        for (; i < output.events.size() && output.event_offsets[i] == at; ++i) {
            TerminalEvent event = terminal_event_for(std::move(output.events[i]));
            if (auto* start = std::get_if<te::CommandStart>(&event)) {
                start->cursor = core.with_term([](terminal_engine::Term& term) {
                    const auto& point = term.grid().cursor.point;
                    return TerminalPoint{point.line, point.column};
                });
            }
            events.push_back(RuntimeEvent::terminal(std::move(event)));
        }
        listener.emit_all(events);
    }
    feed_to(output.bytes.size());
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

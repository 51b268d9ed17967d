#include "terminal_ui/runtime/events.hpp"

#include "terminal_ui/render_metrics.hpp"

namespace terminal_ui::runtime {

JsonEventListener::JsonEventListener(RuntimeEventSender events, std::optional<WakeSender> wake)
    : events_(std::move(events)), wake_(std::move(wake)), wake_pending_(std::make_shared<std::atomic<bool>>(false)) {}

void JsonEventListener::send_event(terminal_engine::Event event) const {
    if (std::holds_alternative<terminal_engine::event::Wakeup>(event)) {
        render_metrics::RUNTIME_WAKEUP_COUNT.fetch_add(1);
        if (wake_pending_->exchange(true)) {
            wake();
            return;
        }
    }
    emit(RuntimeEvent::emulator(std::move(event)));
}

void JsonEventListener::emit(RuntimeEvent event) const {
    events_.send(std::move(event));
    wake();
}

void JsonEventListener::emit_all(std::span<RuntimeEvent> events) const {
    if (events.empty()) return;
    events_.send_all(events);
    if (wake_) wake_->send_copies(std::monostate{}, events.size());
}

void JsonEventListener::wake() const {
    if (wake_) wake_->send(std::monostate{});
}

namespace {
class EngineListener final : public terminal_engine::EventListener {
public:
    explicit EngineListener(JsonEventListener listener) : listener_(std::move(listener)) {}
    void send_event(terminal_engine::Event event) override { listener_.send_event(std::move(event)); }

private:
    JsonEventListener listener_;
};
}  // namespace

std::unique_ptr<terminal_engine::EventListener> JsonEventListener::engine_listener() const {
    return std::make_unique<EngineListener>(*this);
}

}  // namespace terminal_ui::runtime

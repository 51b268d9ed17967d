/*
 * Carries runtime events to the view over one channel and wake messages over another. Engine
 * events enter through send_event, which folds repeated wake-ups, and the rest go on to emit. Both
 * emit and wake first look for a batch open on the calling thread; if there is one they only
 * record there, and its destructor does the sending. Open batches form a per-thread stack, so each
 * must end on its own thread, in reverse order of opening.
 */
#include "terminal_ui/runtime/events.hpp"

#include "terminal_engine/term.hpp"
#include "terminal_ui/render_metrics.hpp"

namespace terminal_ui::runtime {

TerminalPoint terminal_cursor_point(const terminal_engine::Term& term) {
    const auto& point = term.grid().cursor.point;
    return TerminalPoint{point.line, point.column};
}

JsonEventListener::JsonEventListener(RuntimeEventSender events, std::optional<WakeSender> wake)
    : events_(std::move(events)), wake_(std::move(wake)), wake_pending_(std::make_shared<std::atomic<bool>>(false)) {}

void JsonEventListener::send_event(terminal_engine::Event event) const {
    if (std::holds_alternative<terminal_engine::event::Wakeup>(event)) {
        render_metrics::RUNTIME_WAKEUP_COUNT.fetch_add(1);
        // exchange returns the earlier value: the first wake-up sets the flag and goes out as an
        // event, while later ones find it set and send only a wake message.
        if (wake_pending_->exchange(true)) {
            wake();
            return;
        }
    }
    emit(RuntimeEvent::emulator(std::move(event)));
}

namespace {
// Innermost first, through each batch's `outer_`.
thread_local JsonEventListener::Batch* open_batches = nullptr;
// The storage of this thread's last batch, kept for its next one: a read full of reports makes thousands of events,
// and growing fresh storage for each read cost about as much as sending them. Up to what one such read needs.
thread_local std::vector<RuntimeEvent> spare_storage;
constexpr std::size_t kKeptBatchCapacity = 4096;
}  // namespace

JsonEventListener::Batch::Batch(const JsonEventListener& listener)
    : listener_(listener), outer_(open_batches), events_(std::move(spare_storage)) {
    open_batches = this;
}

JsonEventListener::Batch::~Batch() {
    open_batches = outer_;
    // Events go before wakes, so that a woken view finds them already queued.
    if (!events_.empty()) listener_.events_.send_all(events_);
    if (wakes_ != 0 && listener_.wake_) listener_.wake_->send_copies(std::monostate{}, wakes_);
    events_.clear();
    // Storage grown past the limit is freed instead of staying with the thread, and smaller
    // storage does not replace larger.
    if (events_.capacity() <= kKeptBatchCapacity && events_.capacity() > spare_storage.capacity())
        spare_storage = std::move(events_);
}

JsonEventListener::Batch* JsonEventListener::open_batch() const {
    // Copies share the flag's pointer, so comparing it finds the batch whichever copy is sending.
    for (Batch* batch = open_batches; batch != nullptr; batch = batch->outer_)
        if (batch->listener_.wake_pending_ == wake_pending_) return batch;
    return nullptr;
}

void JsonEventListener::emit(RuntimeEvent event) const {
    if (Batch* batch = open_batch()) {
        batch->events_.push_back(std::move(event));
        // Counted apart from the events, as folded wake-ups add to it too: three events and one
        // folded wake-up make 4.
        ++batch->wakes_;
        return;
    }
    events_.send(std::move(event));
    wake();
}

void JsonEventListener::wake() const {
    if (Batch* batch = open_batch()) {
        ++batch->wakes_;
        return;
    }
    if (wake_) wake_->send(std::monostate{});
}

namespace {
// Holds its listener by value, so it may outlive the one it was made from.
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

/*
 * The recording backend and the test share one record, which therefore outlives the terminal and
 * can still be read after shutdown. The drain helpers take messages off a channel without waiting,
 * so a second call sees only what came in between.
 */
#pragma once
// Shared helpers of the terminal runtime tests: a backend that records what the terminal asks of it, and draining
// of the runtime-event channel.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_testing/poll.hpp"
#include "terminal_ui/runtime/backend.hpp"
#include "terminal_ui/runtime/events.hpp"

namespace terminal_ui::testing {

using namespace terminal_ui::runtime;

// The backend holds the mutex for each change, so a test reading while calls may still arrive must
// lock it too.
struct BackendRecord {
    std::mutex mutex;
    std::string written;
    std::vector<TerminalGeometry> resizes;
    int shutdowns = 0;
};

// The overrides are const, so they change state only through the shared record. The autocomplete
// queries record nothing and give empty answers.
class RecordingBackend final : public TerminalBackend {
public:
    explicit RecordingBackend(std::shared_ptr<BackendRecord> record) : record_(std::move(record)) {}
    void write(std::span<const std::uint8_t> bytes) const override {
        std::lock_guard lock(record_->mutex);
        // Writes are joined without a separator: "ab" followed by "c" reads "abc".
        record_->written.append(quorvane_core::as_text(bytes));
    }
    void resize(TerminalGeometry size) const override {
        std::lock_guard lock(record_->mutex);
        record_->resizes.push_back(size);
    }
    void shutdown() const override {
        std::lock_guard lock(record_->mutex);
        // A count rather than a flag, so a repeated shutdown shows as 2.
        ++record_->shutdowns;
    }
    std::optional<std::string> autocomplete_working_directory() const override { return std::nullopt; }
    TerminalAutocompleteContext autocomplete_context() const override { return {}; }
    AutocompleteExecutor autocomplete_executor() const override { return {}; }

private:
    std::shared_ptr<BackendRecord> record_;
};

// Everything queued now.
inline std::vector<RuntimeEvent> drain(RuntimeEventReceiver& events) {
    std::vector<RuntimeEvent> out;
    while (auto event = events.try_recv()) out.push_back(std::move(*event));
    return out;
}

// Wake messages carry no data, so only their number is returned.
inline std::size_t drain_count(WakeReceiver& wake) {
    std::size_t count = 0;
    while (wake.try_recv()) ++count;
    return count;
}

using quorvane_testing::poll_until;

// An engine event gives a null pointer here and so yields false, whatever T is.
template <typename T>
bool is_terminal_event(const RuntimeEvent& event) {
    const auto* terminal = event.as_terminal();
    return terminal && std::holds_alternative<T>(*terminal);
}

template <typename T>
bool is_emulator_event(const RuntimeEvent& event) {
    const auto* emulator = event.as_emulator();
    return emulator && std::holds_alternative<T>(*emulator);
}

// A short description of an event for failure messages and order checks.
std::string describe(const RuntimeEvent& event);
std::vector<std::string> describe_all(const std::vector<RuntimeEvent>& events);

}  // namespace terminal_ui::testing

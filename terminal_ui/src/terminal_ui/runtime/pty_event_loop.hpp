#pragma once
// The "PTY reader": one thread, started with the first local terminal, serves every local terminal of the process
// from one poller. For each it reads the shell's output in bounded turns (a flood in one terminal leaves the others
// their turns), takes the shell reports out, feeds the rest to the terminal core and wakes the view; writes queued
// input, applies window sizes, ends synchronized updates whose deadline passed, and notices the child's exit. The
// UI side only posts messages. Feeding the core holds the reader, so a shell that prints faster than its terminal
// parses fills its pseudo-terminal and waits, rather than the process buffering its output.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/terminal/terminal_core.hpp"
#include "terminal_ui/runtime/events.hpp"
#include "terminal_ui/runtime/pty.hpp"
#include "terminal_ui/runtime/shell_integration.hpp"

namespace terminal_ui::runtime {

using quorvane_core::terminal::TerminalCore;

namespace event_loop_msg {
struct Input {
    std::vector<std::uint8_t> bytes;
};
struct Shutdown {};
struct Resize {
    PtyWindowSize size;
};
}  // namespace event_loop_msg
using EventLoopMsg = std::variant<event_loop_msg::Input, event_loop_msg::Shutdown, event_loop_msg::Resize>;

namespace detail {
// One terminal's message queue on the shared reader; `id` names the terminal there.
struct EventLoopShared {
    explicit EventLoopShared(std::uint64_t id) : id(id) {}
    const std::uint64_t id;
    std::mutex mutex;
    std::deque<EventLoopMsg> queue;
    bool receiver_alive = true;
    // The PTY's master while input may still be written to it (-1 once output is over or the session ends), and
    // whether the reader holds input it has not written yet. With nothing queued and nothing held, the sender writes
    // input itself (the master does not block), so a key's bytes reach the shell without waiting for the reader's
    // turn; what does not fit is queued behind, in order.
    int master = -1;
    bool input_held = false;
};
}  // namespace detail

class EventLoopSender {
public:
    explicit EventLoopSender(std::shared_ptr<detail::EventLoopShared> shared) : shared_(std::move(shared)) {}
    // Queues the message and wakes the reader (input goes straight to the PTY when nothing is waiting before it);
    // "sending on a closed channel" once the terminal's session on the reader has ended.
    quorvane_core::Result<void> send(EventLoopMsg message) const;

private:
    std::shared_ptr<detail::EventLoopShared> shared_;
};

struct NativeEventLoopSizes {
    static constexpr std::size_t kReadBuffer = 1024 * 1024;  // one, shared by every terminal
    static constexpr std::size_t kEvents = 1024;
    // Bytes fed from one terminal before the reader turns to messages, input and the other terminals.
    static constexpr std::size_t kReadBudget = 65535;
};

// Hands the terminal to the shared reader (started on first use). Its session there owns the PTY, the integration
// directory (removed after the child is reaped) and its holds on the core and the listener.
quorvane_core::Result<EventLoopSender> start_native_event_loop(Pty pty, std::shared_ptr<TerminalCore> core,
                                                               JsonEventListener listener,
                                                               std::shared_ptr<IntegrationDirectory> integration);

}  // namespace terminal_ui::runtime

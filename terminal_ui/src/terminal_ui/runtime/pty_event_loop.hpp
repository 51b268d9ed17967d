#pragma once
// The "PTY reader" thread of a local terminal: reads the shell's output in large chunks, takes the shell reports
// out, feeds the rest to the terminal core and wakes the view; writes queued input, applies window sizes, ends
// synchronized updates whose deadline passed, and notices the child's exit. The UI side only posts messages.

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
// The loop's message queue and its readiness poller (epoll with an eventfd for wake-ups).
struct EventLoopShared {
    EventLoopShared();
    ~EventLoopShared();
    std::mutex mutex;
    std::deque<EventLoopMsg> queue;
    bool receiver_alive = true;
    int epoll_fd = -1;
    int wake_fd = -1;
};
}  // namespace detail

class EventLoopSender {
public:
    explicit EventLoopSender(std::shared_ptr<detail::EventLoopShared> shared) : shared_(std::move(shared)) {}
    // Queues the message and wakes the loop; "sending on a closed channel" once the loop has ended.
    quorvane_core::Result<void> send(EventLoopMsg message) const;

private:
    std::shared_ptr<detail::EventLoopShared> shared_;
};

struct NativeEventLoopSizes {
    static constexpr std::size_t kReadBuffer = 1024 * 1024;
    static constexpr std::size_t kEvents = 1024;
    static constexpr std::size_t kReadBudget = 65535;  // bytes fed before the loop turns to messages and input
};

// Creates the poller and starts the detached thread. The loop owns the PTY, the integration directory (removed
// after the child is reaped) and its holds on the core and the listener.
quorvane_core::Result<EventLoopSender> start_native_event_loop(Pty pty, std::shared_ptr<TerminalCore> core,
                                                               JsonEventListener listener,
                                                               std::shared_ptr<IntegrationDirectory> integration);

}  // namespace terminal_ui::runtime

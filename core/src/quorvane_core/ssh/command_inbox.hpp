#pragma once
// The session thread's side of its command queue.
//
// Before the shell runs, the session reads commands in several places (while connecting, during the host-key and
// passphrase prompts, while authenticating and while the hooks run). Wherever they are read, three things hold:
// every `Resize` updates the window size the pty is later requested with (so the shell starts at the view's size of
// that moment, however long a prompt stayed open); `Close` or a closed queue asks the session to stop at the next
// point it can; and input, remote commands and forwarding changes meant for the shell are kept, in order, until the
// shell runs. What arrives during a prompt is the prompt's to take or drop instead: what is typed at a host-key prompt
// must never reach the shell.

#include <deque>
#include <optional>

#include "quorvane_core/ssh/session_types.hpp"

namespace quorvane_core::ssh {

class CommandInbox {
public:
    CommandInbox(QueueReceiver<Command> commands, Command::Resize size) : commands_(std::move(commands)), size_(size) {}

    // Readable while commands are queued or the queue has closed; for poll() next to a socket.
    int wake_fd() const { return commands_.wake_fd(); }

    // Takes whatever is queued, without waiting.
    void absorb();

    // Clears the wake descriptor; a loop calls it before draining with `next(false)`, so that a command sent
    // meanwhile wakes it again.
    void clear_wake() const { commands_.clear_wake(); }

    // Waits for what a prompt takes as its answer: the next command other than a `Resize` (which is recorded). None
    // once `Close` arrives or the queue closes. Whatever the prompt does not take is dropped with the value (an
    // `Exec` requester sees its reply queue close), so keystrokes typed at a prompt never reach the shell.
    std::optional<Command> wait_for_answer();

    // The next command for the shell or the exec-only loop: kept ones first, then the queue. `wait` blocks until one
    // arrives. A `Resize` is recorded and also handed out (the loop sends the window change); `Close` and a closed
    // queue come out as `Close`. Prompt answers outside their prompt are dropped.
    std::optional<Command> next(bool wait);

    // True once the client asked the session to end (`Close`, or every command sender gone).
    bool close_requested() const noexcept { return close_requested_; }

    // The latest window size the client asked for.
    const Command::Resize& size() const noexcept { return size_; }

private:
    // Files one command read outside a prompt and outside the loops.
    void file(Command command);

    QueueReceiver<Command> commands_;
    std::deque<Command> kept_;
    Command::Resize size_;
    bool close_requested_ = false;
};

}  // namespace quorvane_core::ssh

/*
 * Guards sender count, receiver flag and stored waker with one mutex, so a parked receive resumes
 * on a value or when the last sender leaves.
 */
#include "ui_framework/channel.hpp"

namespace ui::detail {

// The caller must already hold `mutex`; otherwise a send could slip between this check and storing
// the waker.
bool ChannelCore::suspend_on(TaskCore& task, bool has_items) {
    if (has_items || senders == 0) return false;
    waker_ = task.suspend("channel receive", WaitKind::Local);
    return true;
}

void ChannelCore::add_sender() {
    std::lock_guard lock(mutex);
    ++senders;
}

void ChannelCore::drop_sender() {
    Waker waker;
    {
        std::lock_guard lock(mutex);
        if (--senders == 0) waker = take_waker();
    }
    waker.wake();
}

void ChannelCore::drop_receiver() {
    std::lock_guard lock(mutex);
    receiver_alive = false;
    waker_ = Waker{};
}

}  // namespace ui::detail

/*
 * Polls a condition against the steady clock, so a change of the system time cannot stretch or cut
 * the wait.
 */
#include "quorvane_testing/poll.hpp"

#include <thread>

namespace quorvane_testing {

bool poll_until(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                std::chrono::milliseconds interval) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        // The condition may have come true since the check above.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(interval);
    }
}

}  // namespace quorvane_testing

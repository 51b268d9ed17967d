#pragma once
// Waiting in tests for something that no event announces (a file another process writes, a state behind a lock):
// look again until it holds or the deadline passes. Where a clock, a channel or a condition variable can be waited
// on, wait on that instead.

#include <chrono>
#include <functional>

namespace quorvane_testing {

// Calls `condition` until it returns true or `limit` has passed, `interval` apart; returns its last answer.
bool poll_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10),
                std::chrono::milliseconds interval = std::chrono::milliseconds(5));

}  // namespace quorvane_testing

#pragma once
// The sync pass driver: one pass at a time pushes the outbox and pulls the server's changes, and repeats while the
// outbox is not empty or another pass was asked for meanwhile. A pass remembers the session generation it started
// in and stops applying anything once the session changed.
//
// A pass that failed while the outbox still holds changes is tried again on its own, after a delay that doubles with
// each failure in a row (2 s up to 5 min), so that what was queued while the server was away goes out when it is
// back without waiting for the next edit. A pass that ends with nothing left to push resets the delay.

#include <atomic>
#include <chrono>

#include "ui_framework/task.hpp"

namespace ui {
class App;
}

namespace quorvane::services::vault::sync {

// A pass task is running.
extern std::atomic<bool> FLUSHING;
// `flush_vault` was called while a pass was running.
extern std::atomic<bool> RERUN_NEEDED;

inline constexpr std::chrono::seconds kFirstRetryDelay{2};
inline constexpr std::chrono::seconds kMaxRetryDelay{300};

// Global while a retry is armed: the task waiting for it (dropped with the global) and the delay of the next one.
struct SyncRetry {
    ui::Task<void> task;
    std::chrono::seconds armed_delay{0};
    std::chrono::seconds next_delay = kFirstRetryDelay;
};

// Starts a pass for the current vault, or marks that one more is wanted, or does nothing without a live token.
void flush_vault(ui::App& app);

}  // namespace quorvane::services::vault::sync

#pragma once
// The sync pass driver: one pass at a time pushes the outbox and pulls the server's changes, and repeats while the
// outbox is not empty or another pass was asked for meanwhile. A pass remembers the session generation it started
// in and stops applying anything once the session changed.

#include <atomic>

namespace ui {
class App;
}

namespace quorvane::services::vault::sync {

// A pass task is running.
extern std::atomic<bool> FLUSHING;
// `flush_vault` was called while a pass was running.
extern std::atomic<bool> RERUN_NEEDED;

// Starts a pass for the current vault, or marks that one more is wanted, or does nothing without a live token.
void flush_vault(ui::App& app);

}  // namespace quorvane::services::vault::sync

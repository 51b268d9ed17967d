#pragma once
// Counters the renderer and its benchmarks read to see how much work the runtime asked of the view.

#include <atomic>
#include <cstdint>

namespace terminal_ui::render_metrics {

// Every engine wake-up the runtime passed towards a view, folded or not.
inline std::atomic<std::uint64_t> RUNTIME_WAKEUP_COUNT{0};

// Cycles of every local terminal's event loop: wait, messages, readiness. An idle or hung-up loop adds none.
inline std::atomic<std::uint64_t> PTY_LOOP_CYCLES{0};

}  // namespace terminal_ui::render_metrics

/*
 * Gives each new FocusHandle its own id from an atomic counter starting at 1, above the default 0.
 */
#include "ui_framework/input/focus_handle.hpp"

#include <atomic>

namespace ui {

namespace {

FocusId next_focus_id() {
    static std::atomic<FocusId> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

FocusHandle::FocusHandle() : state_(std::make_shared<State>()) { state_->id = next_focus_id(); }

}  // namespace ui

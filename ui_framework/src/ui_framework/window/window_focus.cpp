// Window: keyboard focus, the focus tree of the last frame, tab order and focus listeners.

#include "ui_framework/window/window.hpp"

namespace ui {

// Refocusing the element that already holds the focus does nothing: no redraw and no report. Only
// the downgraded handle is stored, so every reader that needs a full handle must upgrade it and
// cope with getting none.
void Window::focus(const FocusHandle& handle) {
    if (focused_ && focused_->id() == handle.id()) {
        return;
    }
    focused_ = handle.downgrade();
    focus_changed();
}

void Window::blur() {
    if (!focused_) {
        return;
    }
    focused_.reset();
    focus_changed();
}

// Each change asks for a redraw, but only the first one queues a report. Later changes before it
// runs need no second report, because the deferred call reads focused_ at that moment.
void Window::focus_changed() {
    refresh();
    if (focus_report_pending_) {
        return;
    }
    focus_report_pending_ = true;
    std::weak_ptr<bool> alive = alive_;
    // After the current update (listeners usually update the view that moved the focus), and only the update's net
    // change: a press that clears the focus and then, by its default action, focuses the element it landed on again
    // tells that element nothing (a text field would drop its selection on a blur).
    app_.defer([this, alive](App& app) {
        // The callback holds a bare this, so the token must be checked before any member is
        // touched.
        if (alive.expired()) {
            return;
        }
        // Cleared before the listeners run, so that a listener which moves the focus again queues
        // a report of its own.
        focus_report_pending_ = false;
        const std::optional<FocusId> lost = reported_focus_;
        const std::optional<FocusId> gained = focused_ ? std::optional<FocusId>(focused_->id()) : std::nullopt;
        reported_focus_ = gained;
        // With A last reported, A to none to A gives lost == gained and ends here. A to B to C
        // tells A it lost the focus and C that it gained it, while B hears nothing.
        if (lost == gained) {
            return;
        }
        // The callbacks are copied out first, since a listener may add or drop subscriptions and
        // so change focus_listeners_ during the loop. Losing listeners are collected before
        // gaining ones and so run first.
        std::vector<std::function<void(Window&, App&)>> calls;
        for (const auto& [id, l] : focus_listeners_) {
            if (!l.gained && lost && l.focus == *lost) {
                calls.push_back(l.callback);
            }
        }
        for (const auto& [id, l] : focus_listeners_) {
            if (l.gained && gained && l.focus == *gained) {
                calls.push_back(l.callback);
            }
        }
        for (auto& call : calls) {
            // Checked before every call, as the previous listener may have destroyed the window.
            if (alive.expired()) {
                return;
            }
            call(*this, app);
        }
    });
}

std::optional<FocusHandle> Window::focused() const { return focused_ ? focused_->upgrade() : std::nullopt; }

bool Window::is_focused(const FocusHandle& handle) const { return focused_ && focused_->id() == handle.id(); }

bool Window::contains_focused(const FocusHandle& handle) const {
    // The tree is that of the last frame, but the id comparison lets a focused handle contain
    // itself even when it was not drawn.
    return focused_ && (focused_->id() == handle.id() || rendered_dispatch_->contains(handle.id(), focused_->id()));
}

bool Window::focus_is_drawn() const {
    return focused_ && rendered_dispatch_->node_for_focus(focused_->id()).has_value();
}

bool Window::focus_contains(const FocusHandle& ancestor, const FocusHandle& descendant) const {
    return ancestor.id() == descendant.id() || rendered_dispatch_->contains(ancestor.id(), descendant.id());
}

void Window::focus_next() {
    auto next =
        next_tab_stop(rendered_dispatch_->tab_order(), focused_ ? std::optional(focused_->id()) : std::nullopt, true);
    // If there is no stop, or its handle can no longer be upgraded, the focus stays where it is.
    if (auto handle = next ? next->upgrade() : std::nullopt) {
        focus(*handle);
    }
}

void Window::focus_prev() {
    auto next =
        next_tab_stop(rendered_dispatch_->tab_order(), focused_ ? std::optional(focused_->id()) : std::nullopt, false);
    if (auto handle = next ? next->upgrade() : std::nullopt) {
        focus(*handle);
    }
}

std::optional<FocusHandle> Window::next_tab_stop_within(const FocusHandle& scope, bool forward) const {
    // The search starts at the current focus but accepts only ids below the scope in the last
    // frame. Unlike focus_next, it just returns the stop, and the caller decides whether to focus
    // it.
    auto next = next_tab_stop(rendered_dispatch_->tab_order(), focused_ ? std::optional(focused_->id()) : std::nullopt,
                              forward, [&](FocusId id) { return rendered_dispatch_->contains(scope.id(), id); });
    return next ? next->upgrade() : std::nullopt;
}

Subscription Window::on_focus(const FocusHandle& handle, std::function<void(Window&, App&)> f) {
    return add_focus_listener(handle, true, std::move(f));
}

Subscription Window::on_blur(const FocusHandle& handle, std::function<void(Window&, App&)> f) {
    return add_focus_listener(handle, false, std::move(f));
}

Subscription Window::add_focus_listener(const FocusHandle& handle, bool gained, std::function<void(Window&, App&)> f) {
    std::uint64_t id = next_observer_++;
    focus_listeners_.emplace(id, FocusListener{handle.id(), gained, std::move(f)});
    std::weak_ptr<bool> alive = alive_;
    return Subscription([this, alive, id] {
        // The subscription may outlive the window, in which case there is no listener map left to
        // erase from.
        if (!alive.expired()) {
            focus_listeners_.erase(id);
        }
    });
}

void Window::run_default_action(const InputEvent& event) {
    if (!std::holds_alternative<MouseDownEvent>(event)) {
        return;
    }
    // The innermost (last painted) focus-tracking element under the pointer takes the focus.
    for (auto it = focusables_.rbegin(); it != focusables_.rend(); ++it) {
        if (is_hovered(it->first)) {
            if (auto handle = it->second.upgrade()) {
                focus(*handle);
            }
            // The search ends at the first hovered element even when its handle is gone, so an
            // element painted beneath it does not take the focus instead.
            return;
        }
    }
}

}  // namespace ui

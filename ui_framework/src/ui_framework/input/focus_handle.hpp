#pragma once
// Focus handles: the identity of something that can hold the keyboard focus. A view makes one, hands it to the
// element that `track_focus`es it, and asks the window whether it is focused. Copies share one identity; a
// `WeakFocusHandle` does not keep it alive (a focused handle whose last copy goes loses the focus). A handle may be
// a tab stop (Tab and Shift-Tab visit it) with a tab index (lower first within its tab group). UI thread only.

#include <cstdint>
#include <memory>
#include <optional>

namespace ui {

class Window;
class WeakFocusHandle;

using FocusId = std::uint64_t;

class FocusHandle {
public:
    // A new identity, not a tab stop, tab index 0.
    FocusHandle();

    FocusId id() const { return state_->id; }
    // Builder-style settings; copies share them.
    FocusHandle& tab_stop(bool stop) {
        state_->tab_stop = stop;
        return *this;
    }
    FocusHandle& tab_index(int index) {
        state_->tab_index = index;
        return *this;
    }
    bool is_tab_stop() const { return state_->tab_stop; }
    int tab_index() const { return state_->tab_index; }
    WeakFocusHandle downgrade() const;

    friend bool operator==(const FocusHandle& a, const FocusHandle& b) { return a.id() == b.id(); }

    struct State {
        FocusId id = 0;
        bool tab_stop = false;
        int tab_index = 0;
    };

private:
    friend class WeakFocusHandle;
    explicit FocusHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

class WeakFocusHandle {
public:
    WeakFocusHandle() = default;
    explicit WeakFocusHandle(const FocusHandle& handle) : state_(handle.state_), id_(handle.id()) {}

    std::optional<FocusHandle> upgrade() const {
        if (auto state = state_.lock()) return FocusHandle(std::move(state));
        return std::nullopt;
    }
    bool is_alive() const { return !state_.expired(); }
    // The id it was made from (kept after the handle is gone).
    FocusId id() const { return id_; }
    friend bool operator==(const WeakFocusHandle& a, const WeakFocusHandle& b) { return a.id_ == b.id_; }

private:
    std::weak_ptr<FocusHandle::State> state_;
    FocusId id_ = 0;
};

inline WeakFocusHandle FocusHandle::downgrade() const { return WeakFocusHandle(*this); }

}  // namespace ui

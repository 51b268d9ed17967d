#pragma once
// The application's on/off switch: a 36 x 20 px pill track with a 12 px round thumb, inside a focusable button
// whose 1 px padding and transparent 2 px border make the whole switch 42 x 26 px (the border turns into the focus
// ring, so focusing never moves anything). Built anew at every render by its owner, which passes the value to show:
// a click only reports the requested value (the negation of the shown one); the switch changes when the owner draws
// it again with the new value.
//
// Under (`id`, "toggle-anim") the framework keeps the last shown value and a change counter. The first draw never
// animates; each change of the shown value bumps the counter, and the counter keys the 140 ms ease-out-quint
// animations of the thumb and the track, so every change starts its own run from the other state's look.
//
//     Toggle(ElementId("copy-on-select"), enabled).on_change([](bool on, ui::Window&, ui::App& app) { ... })

#include <cstdint>
#include <functional>
#include <memory>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/element_id.hpp"

namespace quorvane::components::ui {

// The state kept under (`id`, "toggle-anim").
struct ToggleAnimState {
    bool shown = false;
    std::uint64_t changes = 0;
};

// The counter after drawing `is_on` over `previous` (none the first time the toggle is drawn).
ToggleAnimState next_toggle_state(const std::optional<ToggleAnimState>& previous, bool is_on);

class Toggle : public ::ui::Element {
public:
    using ChangeHandler = std::function<void(bool, ::ui::Window&, ::ui::App&)>;

    Toggle(::ui::ElementId id, bool is_on) : id_(std::move(id)), is_on_(is_on) {}

    Toggle&& on_change(ChangeHandler handler) {
        on_change_ = std::make_shared<const ChangeHandler>(std::move(handler));
        return std::move(*this);
    }

    ::ui::LayoutId request_layout(::ui::Window& window, ::ui::App& app) override;
    void prepaint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;
    void paint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;

private:
    ::ui::ElementId id_;
    std::shared_ptr<const ChangeHandler> on_change_;
    bool is_on_;
    ::ui::AnyElement built_;  // this frame's element
};

}  // namespace quorvane::components::ui

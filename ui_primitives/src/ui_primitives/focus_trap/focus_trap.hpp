#pragma once
// Focus traps: a part of the window (a dialog's content) that Tab and Shift-Tab do not leave while the focus is in
// it. The trap element tracks the trap's focus handle, so the trap holds the focus exactly when the focused element
// is it or lies inside it, and registers itself with the application's `FocusTrapManager` every frame it is laid
// out. When traps nest (a dialog opened from a dialog), the innermost one holding the focus is the active one.
// UI thread only.

#include <unordered_map>
#include <utility>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/input/focus_handle.hpp"
#include "ui_framework/window/window.hpp"

namespace ui_primitives::focus_trap {

// The application's registry of traps (a global), from each trap's global element id to a weak handle: it never
// keeps a focus handle alive.
class FocusTrapManager {
public:
    // Records the trap at `id` (replacing its earlier handle), then forgets every trap whose handle is gone. With no
    // manager installed, installs one first.
    static void register_trap(const ui::GlobalElementId& id, ui::WeakFocusHandle handle, ui::App& app);
    // The trap that holds the focus: of the traps containing the focused element, the one lying inside all the
    // others. None when no trap holds the focus (or no manager is installed).
    static std::optional<ui::FocusHandle> active_trap(ui::Window& window, ui::App& app);

    const std::unordered_map<ui::GlobalElementId, ui::WeakFocusHandle, ui::GlobalElementIdHash>& traps() const {
        return traps_;
    }

private:
    std::unordered_map<ui::GlobalElementId, ui::WeakFocusHandle, ui::GlobalElementIdHash> traps_;
};

// A wrapped element made a trap: it draws the element unchanged, under the trap's id.
template <typename E>
class FocusTrapContainer : public ui::Element {
public:
    FocusTrapContainer(E element, ui::FocusHandle focus_handle, ui::ElementId id)
        : element_(std::move(element)), focus_handle_(std::move(focus_handle)), id_(std::move(id)) {}

    std::optional<ui::ElementId> element_id() const override { return id_; }
    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override {
        // The window's id path already ends with the trap's id here.
        FocusTrapManager::register_trap(window.global_id(), focus_handle_.downgrade(), app);
        built_ = ui::AnyElement(std::move(element_));
        return built_.request_layout(window, app);
    }
    void prepaint(ui::Bounds, ui::Window& window, ui::App& app) override { built_.prepaint(window, app); }
    void paint(ui::Bounds, ui::Window& window, ui::App& app) override { built_.paint(window, app); }
    const ui::FocusHandle& focus_handle() const { return focus_handle_; }

private:
    E element_;
    ui::FocusHandle focus_handle_;
    ui::ElementId id_;
    ui::AnyElement built_;
};

struct FocusTrapElement {
    // `element` (an element with an id, e.g. a div) tracking `handle`, wrapped as the trap `id`.
    template <typename E>
    static FocusTrapContainer<E> focus_trap(E element, ui::ElementId id, ui::FocusHandle handle) {
        E tracking = std::move(element).track_focus(handle);
        return FocusTrapContainer<E>(std::move(tracking), std::move(handle), std::move(id));
    }
};

}  // namespace ui_primitives::focus_trap

#pragma once
// The element protocol. Every frame a view's render builds a fresh tree of elements; the window then walks it in
// three phases:
//   request_layout -> the element's layout node (children first),
//   prepaint(bounds) -> after layout: hitboxes, scroll and animation state, whatever paint needs,
//   paint(bounds)   -> primitives into the scene and the frame's input listeners.
// Elements live for one frame. What must survive lives in element state keyed by the element's global id (the
// path of ids from the root), which is dropped when the element is not rendered in a frame.

#include <memory>
#include <optional>

#include "ui_framework/elements/element_id.hpp"
#include "ui_framework/layout/geometry.hpp"
#include "ui_framework/layout/layout_engine.hpp"

namespace ui {

class App;
class Window;

class Element {
public:
    virtual ~Element() = default;
    // The id this element adds to the global id path of itself and its children (none for anonymous elements).
    virtual std::optional<ElementId> element_id() const { return std::nullopt; }
    virtual LayoutId request_layout(Window& window, App& app) = 0;
    virtual void prepaint(Bounds bounds, Window& window, App& app) = 0;
    virtual void paint(Bounds bounds, Window& window, App& app) = 0;
};

// An owned element together with what the phases learn about it; parents drive children through it.
class AnyElement {
public:
    AnyElement() = default;
    explicit AnyElement(std::unique_ptr<Element> element) : element_(std::move(element)) {}
    // Takes the element, moving from it even when it is an lvalue: builder chains (`div().w(...)`) return
    // references to their temporary, and an element is used for one frame only.
    template <typename E>
    requires(std::is_base_of_v<Element, std::remove_cvref_t<E>> && !std::is_const_v<std::remove_reference_t<E>>)
        AnyElement(E&& element)
        : element_(std::make_unique<std::remove_cvref_t<E>>(std::move(element))) {}

    explicit operator bool() const { return static_cast<bool>(element_); }
    Element* get() const { return element_.get(); }

    LayoutId request_layout(Window& window, App& app);
    // Prepaint at the bounds the layout gave (offset by any enclosing element offset).
    void prepaint(Window& window, App& app);
    // Prepaint at explicit bounds (overlays that position themselves).
    void prepaint_at(Bounds bounds, Window& window, App& app);
    void paint(Window& window, App& app);

    LayoutId layout_id() const { return layout_id_; }
    const Bounds& bounds() const { return bounds_; }

private:
    std::unique_ptr<Element> element_;
    LayoutId layout_id_;
    Bounds bounds_;
};

}  // namespace ui

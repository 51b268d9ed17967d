#pragma once
// A bounds probe: a child that fills its parent, draws nothing and reports the parent's box at every prepaint.
// Managed tooltips and toasts measure the element they hang off with it.
//
//     PrepaintExt::on_prepaint(button, [](ui::Bounds b, ui::Window&, ui::App&) { anchor = b; });

#include <functional>
#include <utility>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/layout/geometry.hpp"

namespace ui_primitives::prepaint {

using PrepaintCallback = std::function<void(ui::Bounds, ui::Window&, ui::App&)>;

// An absolutely positioned box of 100 % width and height that calls `callback` with its bounds in every prepaint.
ui::AnyElement prepaint_probe(PrepaintCallback callback);

struct PrepaintExt {
    // `element` with the probe as its last child (any element with `child`: a div, a button).
    template <typename E>
    static E on_prepaint(E element, PrepaintCallback callback) {
        E result = std::move(element).child(prepaint_probe(std::move(callback)));
        return result;
    }
};

}  // namespace ui_primitives::prepaint

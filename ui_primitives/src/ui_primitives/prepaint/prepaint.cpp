/*
 * Builds the probe as an invisible canvas whose prepaint step forwards its bounds to the callback.
 */
#include "ui_primitives/prepaint/prepaint.hpp"

#include "ui_framework/elements/canvas.hpp"

namespace ui_primitives::prepaint {

ui::AnyElement prepaint_probe(PrepaintCallback callback) {
    return ui::canvas(
               [callback = std::move(callback)](ui::Bounds bounds, ui::Window& window, ui::App& app) {
                   callback(bounds, window, app);
                   // Only fills the state slot that the paint callback takes as int& and ignores.
                   return 0;
               },
               [](ui::Bounds, int&, ui::Window&, ui::App&) {})
        .absolute()
        .top(ui::px(0))
        .left(ui::px(0))
        .size_full();
}

}  // namespace ui_primitives::prepaint

#include "quorvane/components/ui/titlebar.hpp"

#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/window_controls.hpp"

namespace quorvane::components::ui {

::ui::LayoutId Titlebar::request_layout(::ui::Window& window, ::ui::App& app) {
    ::ui::Div content = ::ui::div()
                            .flex()
                            .flex_row()
                            .items_center()
                            .h_full()
                            .flex_grow(1)
                            .flex_shrink(1)
                            .flex_basis(::ui::relative(0))
                            .min_w(::ui::px(0))
                            .children(std::move(children_));
    content.style().refine(content_style_);
    children_.clear();

    ::ui::Div strip = ::ui::div()
                          .id(id_)
                          .relative()
                          .flex_shrink_0()
                          .flex()
                          .flex_row()
                          .items_center()
                          .on_mouse_down(::ui::MouseButton::left, ::ui::move_window_on_press())
                          .child(::ui::AnyElement(std::move(content)));
    strip.style().refine(style_);
    built_ = ::ui::AnyElement(std::move(strip));
    return built_.request_layout(window, app);
}

void Titlebar::prepaint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.prepaint(window, app); }

void Titlebar::paint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.paint(window, app); }

}  // namespace quorvane::components::ui

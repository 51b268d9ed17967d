/*
 * Collects a button's settings and resolves them when layout is requested. The builder calls store
 * style functions and add listeners to the base container; `request_layout` then settles the id
 * and focus handle, applies the styles and moves the container into `built_`, to which `prepaint`
 * and `paint` forward. It therefore has to run before those two, and once per button, since it
 * consumes the base and the hover handler.
 */
#include "ui_primitives/button/button.hpp"

#include "ui_primitives/style/compose_style.hpp"

namespace ui_primitives::button {

Button Button::keyed(ui::ElementId id) { return Button(ButtonIdentity(std::move(id))); }

Button Button::create(std::source_location where) { return keyed(ui::ElementId::call_site(where)); }

Button Button::with_focus_handle(ui::FocusHandle handle) { return Button(ButtonIdentity(std::move(handle))); }

Button&& Button::disabled(bool disabled) {
    *disabled_ = disabled;
    return std::move(*this);
}

Button&& Button::on_click(ClickHandler handler) {
    base_.on_click([disabled = disabled_, handler = std::move(handler)](const ui::ClickEvent& event, ui::Window& window,
                                                                        ui::App& app) {
        if (*disabled) {
            return;
        }
        handler(event, window, app);
        window.stop_propagation();
    });
    return std::move(*this);
}

Button&& Button::on_hover(HoverHandler handler) {
    hover_ = std::move(handler);
    return std::move(*this);
}

Button&& Button::style_fn(ui::StyleFunction f) {
    style_fn_ = style::compose_style(std::move(style_fn_), std::move(f));
    return std::move(*this);
}

Button&& Button::hover_style_fn(ui::StyleFunction f) {
    hover_style_fn_ = style::compose_style(std::move(hover_style_fn_), std::move(f));
    return std::move(*this);
}

Button&& Button::focus_style_fn(ui::StyleFunction f) {
    focus_style_fn_ = style::compose_style(std::move(focus_style_fn_), std::move(f));
    return std::move(*this);
}

ui::LayoutId Button::request_layout(ui::Window& window, ui::App& app) {
    ui::FocusHandle handle;
    ui::ElementId id("button");
    if (const auto* named = std::get_if<ui::ElementId>(&identity_)) {
        id = *named;
        // Element state hands back the handle made at an earlier render, so a button rebuilt under
        // the same id keeps its keyboard focus.
        handle = window.with_element_state<ui::FocusHandle>(
            ui::ElementId::child(id, "focus-handle"), [](std::optional<ui::FocusHandle> existing) {
                ui::FocusHandle h = existing ? *existing : ui::FocusHandle();
                if (!existing) {
                    h.tab_stop(true);
                }
                // One copy is the result of the call, the other is stored for the next render.
                return std::pair{h, h};
            });
    } else {
        // The owner's handle is used as it stands, without setting a tab stop, and the element id
        // is derived from it, so the id is stable for as long as the owner keeps the handle.
        handle = std::get<ui::FocusHandle>(identity_);
        id = ui::ElementId::focus_handle(handle.id());
    }
    base_.id(id);
    if (style_fn_) {
        // The function starts from an empty refinement, so it cannot read styles already set on
        // the base.
        base_.style().refine(style_fn_({}, app));
    }
    if (hover_style_fn_) {
        base_.hover(hover_style_fn_({}, app));
    }
    if (focus_style_fn_) {
        base_.focus(focus_style_fn_({}, app));
    }
    base_.track_focus(handle).key_context("Button");
    if (*disabled_) {
        // After the style functions: the disabled look wins over theirs.
        base_.cursor(ui::Cursor::not_allowed).opacity(0.8f).disabled_attribute(true);
    }
    if (hover_) {
        base_.on_hover([disabled = disabled_, hover = std::move(hover_)](bool hovered, ui::Window& w, ui::App& a) {
            if (!*disabled) {
                hover(hovered, w, a);
            }
        });
    }
    // A press does not move the keyboard focus to the button.
    base_.on_mouse_down(ui::MouseButton::left,
                        [](const ui::MouseDownEvent&, ui::Window& window, ui::App&) { window.prevent_default(); });
    built_ = ui::AnyElement(std::move(base_));
    return built_.request_layout(window, app);
}

void Button::prepaint(ui::Bounds, ui::Window& window, ui::App& app) { built_.prepaint(window, app); }

void Button::paint(ui::Bounds, ui::Window& window, ui::App& app) { built_.paint(window, app); }

Button link(std::source_location where) {
    auto underline = [](ui::StyleRefinement style, ui::App&) -> ui::StyleRefinement {
        return ui::style_refinement(std::move(style)).underline(ui::UnderlineStyle{{}, 1, false, true});
    };
    // Passing `where` on names the button after the caller of `link`; relying on the default
    // argument here would give all links the same id.
    return Button::create(where).hover_style_fn(underline).focus_style_fn(underline);
}

}  // namespace ui_primitives::button

#include "ui_primitives/dialog/dialog_view.hpp"

#include "ui_framework/elements/animation.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_primitives/focus_trap/focus_trap.hpp"

namespace ui_primitives::dialog {

namespace {

const ui::Hsla kBackdropColor{0, 0, 0, 0.125f};
const ui::Hsla kPanelBackground{0, 0, 1, 1};
const ui::Hsla kPanelBorderColor{0, 0, 0, 0.12f};
constexpr float kPanelBorderWidth = 1;
constexpr float kPanelCornerRadiusRem = 0.375f;
constexpr float kContainerPadding = 16;

// The hook's result over the element's own look; a hook is called with an empty style.
template <typename E>
E with_hook(E element, const StyleHook& hook, ui::App& app) {
    if (!hook) {
        return element;
    }
    E styled = std::move(element).refine_style(hook(ui::StyleRefinement{}, app));
    return styled;
}

}  // namespace

float dialog_progress(ui::Window& window, const ui::FocusHandle& focus_handle, bool dismissing) {
    const float goal = dismissing ? 0.0f : 1.0f;
    const float value = window.use_transition(ui::ElementId::focus_handle(focus_handle.id()), 0.0f, goal,
                                              kTransitionDuration, ui::ease_out_quint);
    return std::clamp(value, 0.0f, 1.0f);
}

ui::AnyElement render_dialog_layer(DialogLayer layer, ui::Window&, ui::App& app) {
    // The backdrop blocks the pointer for the window beneath: a modal dialog's window takes no presses or hover,
    // also while presses on the backdrop do not close the dialog. Once the dialog is fading out it is no longer
    // modal: a press beside its panel (on the control the user reaches for next) reaches the window instead of a
    // backdrop that is going away anyway. The fading panel still takes the presses on it.
    ui::Div backdrop = with_hook(ui::div().absolute().inset(ui::px(0)).bg(kBackdropColor).opacity(layer.progress),
                                 layer.backdrop_style, app);
    if (!layer.dismissing) {
        backdrop.occlude();
    }
    if (layer.close_on_backdrop && !layer.dismissing) {
        backdrop.on_mouse_down(ui::MouseButton::left,
                               [press = std::move(layer.on_backdrop_press)](
                                   const ui::MouseDownEvent&, ui::Window& window, ui::App& a) { press(window, a); });
    }

    ui::Div panel = with_hook(ui::div()
                                  .id("dialog-panel")
                                  .bg(kPanelBackground)
                                  .border(kPanelBorderWidth)
                                  .border_color(kPanelBorderColor)
                                  .rounded(ui::rems(kPanelCornerRadiusRem))
                                  .overflow_hidden()
                                  .max_w(ui::relative(1))
                                  .max_h(ui::relative(1))
                                  .opacity(layer.progress)
                                  .occlude()
                                  .on_mouse_down(ui::MouseButton::left,
                                                 [](const ui::MouseDownEvent&, ui::Window& window, ui::App&) {
                                                     // Presses on the panel never reach the backdrop.
                                                     window.stop_propagation();
                                                 }),
                              layer.panel_style, app)
                        .child(ui::view(layer.content));

    ui::Div container = with_hook(ui::div()
                                      .flex()
                                      .items_center()
                                      .justify_center()
                                      .w_full()
                                      .h_full()
                                      .padding(ui::px(kContainerPadding))
                                      .tab_group()
                                      .tab_index(0),
                                  layer.panel_container_style, app)
                            .child(std::move(panel));

    ui::Div root = ui::div()
                       .id("dialog-root")
                       .absolute()
                       .inset(ui::px(0))
                       .on_key_down(std::move(layer.on_key_down))
                       .child(ui::div()
                                  .absolute()
                                  .inset(ui::px(0))
                                  .flex()
                                  .items_center()
                                  .justify_center()
                                  .child(std::move(backdrop))
                                  .child(std::move(container)));

    return ui::AnyElement(
        focus_trap::FocusTrapElement::focus_trap(std::move(root), "dialog-focus-trap", std::move(layer.focus_handle)));
}

}  // namespace ui_primitives::dialog

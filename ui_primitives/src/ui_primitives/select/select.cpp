/*
 * Shared building blocks for select controls: a fallback id, trigger styling, the chevron, and
 * focus handling that turns a button identity into a handle and id pair.
 */
#include "ui_primitives/select/select.hpp"

namespace ui_primitives::select {

// The call site is taken here, not at the caller, so every call returns the same id.
ui::ElementId default_select_id() {
    static const ui::ElementId id = ui::ElementId::call_site(std::source_location::current());
    return id;
}

ui::Div select_trigger_base() {
    return ui::div().h(ui::rems(2)).padding_x(ui::rems(0.625f)).rounded(ui::rems(0.5f)).gap(ui::rems(0.5f));
}

icon::Icon select_chevron(const ColorFunction& color, ui::App& app) {
    icon::Icon chevron =
        icon::Icon::named("chevron-down").w(ui::rems(0.75f)).h(ui::rems(0.75f)).margin_left(ui::Length{});
    if (color) {
        chevron.text_color(color(app));
    }
    return chevron;
}

std::pair<ui::FocusHandle, ui::ElementId> resolve_identity(const button::ButtonIdentity& identity, ui::Window& window) {
    if (const auto* named = std::get_if<ui::ElementId>(&identity)) {
        // Keeps the handle in element state under a child of the name, so later renders reuse it
        // rather than create a new one.
        ui::FocusHandle handle = window.with_element_state<ui::FocusHandle>(
            ui::ElementId::child(*named, "focus-handle"), [](std::optional<ui::FocusHandle> existing) {
                if (existing) {
                    return std::pair{*existing, *existing};
                }
                ui::FocusHandle created;
                // Set only on handles created here; one supplied by the caller keeps its own
                // setting.
                created.tab_stop(true);
                return std::pair{created, created};
            });
        return {handle, *named};
    }
    const ui::FocusHandle& handle = std::get<ui::FocusHandle>(identity);
    return {handle, ui::ElementId::focus_handle(handle.id())};
}

// The nested callback delays focus to the second frame from now; both lambdas copy the handle
// because they run after this call returns.
void focus_in_two_frames(const ui::FocusHandle& handle, ui::Window& window) {
    window.on_next_frame([handle](ui::Window& w, ui::App&) {
        w.on_next_frame([handle](ui::Window& w2, ui::App&) { w2.focus(handle); });
    });
}

}  // namespace ui_primitives::select

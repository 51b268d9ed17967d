/*
 * Draws a button that copies a text and briefly confirms it in its label. Layout fetches the state
 * kept under the element's id, builds an ordinary button from it and stores that button for the
 * two later phases. A click copies the text, sets the flag and starts a timed task that clears it;
 * both changes notify, so that the label is drawn again. The flag has to live in the keyed state
 * because the element itself is rebuilt at each render.
 */
#include "quorvane/components/ui/copy_button.hpp"

#include <memory>
#include <utility>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/services/device_privacy/clipboard.hpp"
#include "quorvane_core/lib/text.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/timer.hpp"
#include "ui_framework/window/windows.hpp"

namespace quorvane::components::ui {

namespace {

// Turns the label back once the period is over; a state no longer drawn is gone and the task does nothing.
::ui::Task<void> reset_after_period(::ui::Context<CopyButtonState>& cx) {
    // The task holds its state weakly, so a waiting timer does not keep alive the state of a
    // button that has left the screen.
    return cx.spawn([](::ui::WeakEntity<CopyButtonState> self, ::ui::App& app) -> ::ui::Task<void> {
        co_await ::ui::Timer::after(kCopiedFor);
        self.update(app, [](CopyButtonState& state, ::ui::Context<CopyButtonState>& c) {
            state.copied = false;
            c.notify();
            state.reset_task.reset();
        });
    });
}

}  // namespace

::ui::LayoutId CopyButton::request_layout(::ui::Window& window, ::ui::App& app) {
    ::ui::Entity<CopyButtonState> state = window.use_keyed_state<CopyButtonState>(
        ::ui::ElementId::child(id_, "copy-state"), app,
        [](::ui::App&) { return [](::ui::Context<CopyButtonState>&) { return CopyButtonState{}; }; });
    // Read once before the button is built; a later click shows through the next build and not by
    // changing this one.
    const bool copied = state.read().copied;

    Button button = ButtonExt::btn_variant(button_cursor_style(Button::keyed(id_)), ButtonVariant::Ghost);
    button.text_size(::ui::rems(0.75f))
        .h(::ui::rems(1.5f))
        .padding_x(::ui::rems(0.5f))
        .gap(::ui::rems(0.25f))
        .rounded(::ui::rems(0.375f))
        .child(::ui::text(copied ? "Copied" : "Copy"));
    // Nothing worth copying: the button stays, disabled.
    button.disabled(quorvane_core::is_blank(text_));
    // The helper takes the button over and returns it, hence the assignment back.
    if (tooltip_) button = ButtonExt::with_tooltip(std::move(button), *tooltip_);
    button.on_click(
        [state, text = text_, sensitive = sensitive_](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App& a) {
            state.update(a, [&](CopyButtonState& s, ::ui::Context<CopyButtonState>& cx) {
                // The choice is made at the click: a sensitive text must not take the plain
                // clipboard path, which has no delayed clearing.
                if (sensitive) {
                    services::device_privacy::copy_sensitive_text(cx.app(), text);
                } else {
                    ::ui::write_to_clipboard(cx.app(), ::ui::ClipboardItem{text, false});
                }
                s.copied = true;
                // Replacing the pending reset cancels it: the period restarts at every click.
                s.reset_task = reset_after_period(cx);
                // Without this the flag would change but nothing would ask for the label to be
                // redrawn.
                cx.notify();
            });
        });
    // Kept in a member because the later phases must act on the very element that was laid out.
    built_ = ::ui::AnyElement(std::move(button));
    return built_.request_layout(window, app);
}

// Needs `request_layout` to have run first in the same frame, as `built_` is filled there; the
// same holds for `paint`.
void CopyButton::prepaint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.prepaint(window, app); }

void CopyButton::paint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.paint(window, app); }

}  // namespace quorvane::components::ui

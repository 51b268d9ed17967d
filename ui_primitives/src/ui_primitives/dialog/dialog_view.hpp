#pragma once
// The view of one open modal dialog: it wraps the dialog's content entity and draws, over the whole box its anchor
// gives it, a dimming backdrop and a centred panel holding the content, fading both in on opening and out on
// dismissal. It keeps Tab inside (a focus trap around everything it draws), moves the focus into the content on its
// first render, and closes in two steps: `request_dismiss` (once per view) fades it out, and 180 ms later the view
// emits `ui::DismissEvent`, on which its handle gives the focus back and forgets it (dialog_handle.hpp).
//
// A content type is a view that names the focus handle opening moves the focus to:
//
//     struct Confirmation {
//         ui::FocusHandle focus;
//         ui::FocusHandle focus_handle(ui::App&) const { return focus; }
//         ui::AnyElement render(ui::Window&, ui::Context<Confirmation>&);
//     };
//
// UI thread only.

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "ui_framework/dismiss_event.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/input/focus_handle.hpp"
#include "ui_framework/input/input_event.hpp"
#include "ui_framework/task.hpp"
#include "ui_framework/timer.hpp"
#include "ui_framework/window/window.hpp"

// Qt's keyword macro `emit` would erase the member name below when a Qt header came first.
#ifdef emit
#pragma push_macro("emit")
#undef emit
#define UI_PRIMITIVES_DIALOG_VIEW_RESTORE_EMIT
#endif

namespace ui_primitives::dialog {

// A style hook: given a partial style (empty when the view calls it), returns it with the properties it wants.
// An empty function is no hook.
using StyleHook = ui::StyleFunction;
// Run by the first dismissal of a view (not when a new opening replaces it).
using DismissCallback = std::function<void(ui::App&)>;

// The length of the fade in and out, and the wait between a dismissal and the dismiss event: the view goes just as
// its fade ends.
inline constexpr ui::Duration kTransitionDuration = std::chrono::milliseconds(180);
inline constexpr ui::Duration kDismissDelay = std::chrono::milliseconds(180);

// Named where it is used, not on the templates: a content type may hold a handle of its own type.
template <typename T>
concept DialogContent = ui::Render<T> && requires(const T& content, ui::App& app) {
    { content.focus_handle(app) } -> std::convertible_to<ui::FocusHandle>;
};

// What one render of a dialog draws, apart from its content's type.
struct DialogLayer {
    ui::AnyView content;
    ui::FocusHandle focus_handle;
    StyleHook backdrop_style;
    StyleHook panel_style;
    StyleHook panel_container_style;
    bool close_on_backdrop = true;
    // The dialog is fading out: its backdrop no longer stands between the pointer and the window beneath.
    bool dismissing = false;
    float progress = 0;  // the opacity of the backdrop and of the panel
    std::function<void(const ui::KeyDownEvent&, ui::Window&, ui::App&)> on_key_down;
    // A left press on the backdrop while `close_on_backdrop` is set.
    std::function<void(ui::Window&, ui::App&)> on_backdrop_press;
};

// The focus trap "dialog-focus-trap" around the root "dialog-root", its layer, the backdrop, the panel container
// and the panel "dialog-panel" holding the content, each hook applied over its element's own look.
ui::AnyElement render_dialog_layer(DialogLayer layer, ui::Window& window, ui::App& app);

// The shown part of the fade, 0 to 1: towards 1 while the dialog is open, towards 0 once it is dismissing, over
// 0.18 s along the quintic ease-out from the value shown last. Kept under the dialog's focus handle, so every
// opening starts from 0; frames are requested while it moves.
float dialog_progress(ui::Window& window, const ui::FocusHandle& focus_handle, bool dismissing);

template <typename T>
class DialogView : public ui::EventEmitter<ui::DismissEvent> {
public:
    ui::Entity<T> content;
    // Tracked by the root; never a tab stop.
    ui::FocusHandle focus_handle;
    StyleHook backdrop_style;
    StyleHook panel_style;
    StyleHook panel_container_style;
    // The pending end of the exit; dropping it cancels it.
    std::optional<ui::Task<void>> dismiss_task;
    DismissCallback on_dismiss;
    bool close_on_escape = true;
    bool close_on_backdrop = true;
    bool focus_pending = true;
    bool dismissing = false;
    // What held the focus when this dialog opened: it gets the focus back if the focus is still in the content when
    // the dialog goes.
    std::optional<ui::FocusHandle> prior_focus;

    // Starts the dismissal once: runs the on-dismiss callback, marks the view dismissing (its render fades it out)
    // and emits the dismiss event 180 ms later. Later calls do nothing.
    void request_dismiss(ui::Context<DialogView>& cx) {
        if (dismissing) {
            return;
        }
        if (on_dismiss) {
            on_dismiss(cx);
        }
        dismissing = true;
        dismiss_task.reset();
        dismiss_task = spawn_dismiss_task(cx);
        cx.notify();
    }

    // Escape (whatever the modifiers, but not a key held down) dismisses while `close_on_escape` is set, and goes
    // no further, also while the dialog is already dismissing.
    void on_key_down(const ui::KeyDownEvent& event, ui::Window& window, ui::Context<DialogView>& cx) {
        if (!close_on_escape || event.is_held || event.key != "escape") {
            return;
        }
        request_dismiss(cx);
        window.stop_propagation();
    }

    ui::AnyElement render(ui::Window& window, ui::Context<DialogView>& cx) {
        static_assert(DialogContent<T>, "a dialog's content is a view that names its focus handle");
        const ui::WeakEntity<DialogView> self = cx.weak_entity();
        if (focus_pending) {
            focus_pending = false;
            window.defer(cx, [self](ui::Window& w, ui::App& app) {
                if (auto view = self.upgrade()) {
                    const ui::FocusHandle content_focus = view->read().content.read().focus_handle(app);
                    // Already inside (a field of the content focused itself): leave it there.
                    if (!w.contains_focused(content_focus)) w.focus(content_focus);
                }
            });
        }
        DialogLayer layer;
        layer.content = ui::AnyView(content);
        layer.focus_handle = focus_handle;
        layer.backdrop_style = backdrop_style;
        layer.panel_style = panel_style;
        layer.panel_container_style = panel_container_style;
        layer.close_on_backdrop = close_on_backdrop;
        layer.dismissing = dismissing;
        layer.progress = dialog_progress(window, focus_handle, dismissing);
        layer.on_key_down = [self](const ui::KeyDownEvent& event, ui::Window& w, ui::App& app) {
            self.update(app, [&](DialogView& view, ui::Context<DialogView>& c) { view.on_key_down(event, w, c); });
        };
        layer.on_backdrop_press = [self](ui::Window& w, ui::App& app) {
            auto view = self.upgrade();
            if (!view) {
                return;
            }
            w.stop_propagation();
            view->update(app, [](DialogView& v, ui::Context<DialogView>& c) { v.request_dismiss(c); });
        };
        return render_dialog_layer(std::move(layer), window, cx);
    }

private:
    // Waits out the fade, then has the view emit the dismiss event; a view gone by then is left alone.
    static ui::Task<void> spawn_dismiss_task(ui::Context<DialogView>& cx) {
        return cx.spawn([](ui::WeakEntity<DialogView> self, ui::App& app) -> ui::Task<void> {
            co_await ui::Timer::after(kDismissDelay);
            self.update(app, [](DialogView& view, ui::Context<DialogView>& c) {
                view.dismiss_task.reset();
                c.emit(ui::DismissEvent{});
            });
        });
    }
};

}  // namespace ui_primitives::dialog

#ifdef UI_PRIMITIVES_DIALOG_VIEW_RESTORE_EMIT
#undef UI_PRIMITIVES_DIALOG_VIEW_RESTORE_EMIT
#pragma pop_macro("emit")
#endif

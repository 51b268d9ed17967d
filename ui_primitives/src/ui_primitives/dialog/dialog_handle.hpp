#pragma once
// The handle of one modal dialog, kept and cloned by its owner: clones share one cell, so every clone opens and
// closes the same dialog. A `DialogAnchor` placed in the owner's tree (dialog_anchor.hpp) writes the handle's
// registration at every layout: the content builder, the style hooks, the close flags and the view cell, which holds
// the open `DialogView` or nothing. A dialog is open exactly while that cell holds a view, its fade-out included.
//
//     handle.set_on_dismiss([answer](ui::App&) { answer->settle(false); });
//     handle.show_internal(window, app, true);   // builds the content, opens it, moves the focus in
//     handle.hide(app);                          // fades it out; 180 ms later it is gone and the focus is back
//
// UI thread only. A content builder must not change the handle that calls it (the cell is borrowed meanwhile).

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "ui_framework/app.hpp"
#include "ui_framework/shared_cell.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/dialog/dialog_view.hpp"

// Qt's keyword macro `emit` would erase the member name below when a Qt header came first.
#ifdef emit
#pragma push_macro("emit")
#undef emit
#define UI_PRIMITIVES_DIALOG_HANDLE_RESTORE_EMIT
#endif

namespace ui_primitives::dialog {

// Builds the content of a new dialog; none opens nothing.
template <typename T>
using ContentBuilder = std::function<std::optional<ui::Entity<T>>(ui::Window&, ui::App&)>;

// The open view of a dialog, or nothing.
template <typename T>
using ViewCell = ui::SharedCell<std::optional<ui::Entity<DialogView<T>>>>;

// What an anchor registers with its handle at every layout.
template <typename T>
struct DialogHandleState {
    ContentBuilder<T> content_builder;
    ViewCell<T> view;
    StyleHook backdrop_style;
    StyleHook panel_style;
    StyleHook panel_container_style;
    DismissCallback on_dismiss;
    bool close_on_escape = true;
    bool close_on_backdrop = true;
};

// The handle's reference to the registration of the anchor laid out last. The anchor's element state owns the
// registration, so it ends with the anchor: content builders and open contents hold clones of the handle, and a
// registration the handle owned would keep its own cell alive through them.
template <typename T>
class DialogRegistration {
public:
    DialogRegistration& operator=(const std::shared_ptr<DialogHandleState<T>>& owned) {
        weak_ = owned;
        return *this;
    }
    std::shared_ptr<DialogHandleState<T>> lock() const { return weak_.lock(); }
    void reset() { weak_.reset(); }
    explicit operator bool() const { return !weak_.expired(); }
    // For a short look only: the anchor's element state keeps the registration alive meanwhile.
    DialogHandleState<T>* operator->() const { return weak_.lock().get(); }

private:
    std::weak_ptr<DialogHandleState<T>> weak_;
};

template <typename T>
struct DialogHandleInner {
    DialogRegistration<T> state;
    DismissCallback on_dismiss;
};

template <typename T>
class DialogHandle {
public:
    // A new handle: no registration, no on-dismiss callback.
    DialogHandle() = default;

    // Opens a dialog around newly built content. Does nothing before an anchor bound to the handle has been laid
    // out, or when the builder returns none. With `replace`, an open dialog (also one fading out) is replaced at
    // once: it is sent the dismiss event without its on-dismiss callback; without `replace` an open dialog stays
    // and nothing is built. The focus moves into the new content on its first render and again two frames later,
    // unless it is inside the content already (a field that focuses itself keeps it); it comes back on closing to what
    // held it now (or, when the focus was in a replaced dialog, to what that dialog would have given it back to).
    void show_internal(ui::Window& window, ui::App& app, bool replace) const {
        static_assert(DialogContent<T>, "a dialog's content is a view that names its focus handle");
        auto inner = cell_.borrow();
        const std::shared_ptr<DialogHandleState<T>> registration = inner->state.lock();
        if (!registration) {
            return;
        }
        const DialogHandleState<T>& state = *registration;

        std::optional<ui::Entity<DialogView<T>>> replaced;
        {
            auto held = state.view.borrow();
            if (*held) {
                if (!replace) {
                    return;
                }
                replaced = **held;
            }
        }
        if (replaced) {
            replaced->update(app, [](DialogView<T>&, ui::Context<DialogView<T>>& cx) { cx.emit(ui::DismissEvent{}); });
        }

        std::optional<ui::FocusHandle> prior_focus = window.focused();
        if (replaced && prior_focus) {
            const DialogView<T>& old = replaced->read();
            if (window.focus_contains(old.focus_handle, *prior_focus)) {
                // The replaced dialog's content is going: give the focus back where it would have.
                prior_focus = old.prior_focus;
            }
        }

        std::optional<ui::Entity<T>> content = state.content_builder(window, app);
        if (!content) {
            return;
        }

        ui::Entity<DialogView<T>> view = app.make_entity<DialogView<T>>([&](ui::Context<DialogView<T>>&) {
            DialogView<T> v;
            v.content = *content;
            v.focus_handle.tab_stop(false);
            v.backdrop_style = state.backdrop_style;
            v.panel_style = state.panel_style;
            v.panel_container_style = state.panel_container_style;
            v.on_dismiss = state.on_dismiss;
            v.close_on_escape = state.close_on_escape;
            v.close_on_backdrop = state.close_on_backdrop;
            v.prior_focus = std::move(prior_focus);
            return v;
        });

        window
            .subscribe<ui::DismissEvent>(
                view, app,
                [cell = state.view](ui::Entity<DialogView<T>> emitter, const ui::DismissEvent&, ui::Window& w,
                                    ui::App& a) { on_view_dismissed(cell, emitter, w, a); })
            .detach();

        const ui::FocusHandle content_focus = view.read().content.read().focus_handle(app);
        window.on_next_frame([weak = view.downgrade(), content_focus](ui::Window& w, ui::App&) {
            w.on_next_frame([weak, content_focus](ui::Window& w2, ui::App&) {
                // A field that took the focus as it was first drawn keeps it: moving the focus to the content's own
                // handle would take it out of the field, and typing would reach nothing.
                if (weak.upgrade() && !w2.contains_focused(content_focus)) {
                    w2.focus(content_focus);
                }
            });
        });

        replaced.reset();
        *state.view.borrow_mut() = std::move(view);
        window.refresh();
    }

    // True while the view cell holds a view, its fade-out included.
    bool is_open() const {
        auto inner = cell_.borrow();
        if (!inner->state) {
            return false;
        }
        return inner->state->view.borrow()->has_value();
    }

    // True while the open dialog has been asked to close and is only fading out.
    bool is_closing() const {
        const std::optional<ui::Entity<DialogView<T>>> view = open_view();
        return view && view->read().dismissing;
    }

    // The callback the next openings run on their first dismissal. A dialog already open keeps its own.
    void set_on_dismiss(DismissCallback callback) const {
        auto inner = cell_.borrow_mut();
        inner->on_dismiss = callback;
        if (inner->state) {
            inner->state->on_dismiss = std::move(callback);
        }
    }

    // Asks the open dialog to dismiss itself; nothing when none is open.
    void hide(ui::App& app) const {
        if (auto view = open_view()) {
            view->update(app, [](DialogView<T>& v, ui::Context<DialogView<T>>& cx) { v.request_dismiss(cx); });
        }
    }

    // Whether Escape and a backdrop press may close the open dialog (from its next render and key press on), and
    // the dialog opened before the anchor's next layout writes its own flags back. Nothing before a registration.
    void set_close_behavior(bool close_on_escape, bool close_on_backdrop, ui::App& app) const {
        std::optional<ui::Entity<DialogView<T>>> view;
        {
            auto inner = cell_.borrow_mut();
            if (!inner->state) {
                return;
            }
            inner->state->close_on_escape = close_on_escape;
            inner->state->close_on_backdrop = close_on_backdrop;
            view = *inner->state->view.borrow();
        }
        if (view) {
            view->update(app, [&](DialogView<T>& v, ui::Context<DialogView<T>>& cx) {
                v.close_on_escape = close_on_escape;
                v.close_on_backdrop = close_on_backdrop;
                cx.notify();
            });
        }
    }

    // The shared cell (the anchor writes the registration into it).
    const ui::SharedCell<DialogHandleInner<T>>& cell() const { return cell_; }

private:
    std::optional<ui::Entity<DialogView<T>>> open_view() const {
        auto inner = cell_.borrow();
        if (!inner->state) {
            return std::nullopt;
        }
        return *inner->state->view.borrow();
    }

    // The end of a view: the focus goes back if it is still in the content, and the cell forgets the view. A view
    // that an opening replaced no longer sits in the cell; it leaves the cell and the focus to its successor.
    static void on_view_dismissed(const ViewCell<T>& cell, const ui::Entity<DialogView<T>>& emitter, ui::Window& window,
                                  ui::App& app) {
        {
            auto held = cell.borrow();
            if (!*held || (*held)->entity_id() != emitter.entity_id()) {
                return;
            }
        }
        const DialogView<T>& view = emitter.read();
        const ui::FocusHandle content_focus = view.content.read().focus_handle(app);
        if (view.prior_focus && window.contains_focused(content_focus)) {
            window.focus(*view.prior_focus);
        }
        *cell.borrow_mut() = std::nullopt;
        window.refresh();
    }

    ui::SharedCell<DialogHandleInner<T>> cell_;
};

}  // namespace ui_primitives::dialog

#ifdef UI_PRIMITIVES_DIALOG_HANDLE_RESTORE_EMIT
#undef UI_PRIMITIVES_DIALOG_HANDLE_RESTORE_EMIT
#pragma pop_macro("emit")
#endif

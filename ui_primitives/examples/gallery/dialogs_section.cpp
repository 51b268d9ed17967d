// Modal dialogs: a button opens a dialog, whose "Delete…" button opens a confirmation over it (the confirmation's
// anchor lives in the first dialog's content, as a screen's confirmation does). Both use the host's own look; the
// confirmation's owner sets its width.

#include <memory>
#include <optional>

#include "gallery.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/dialog/dialog_anchor.hpp"

namespace ui_primitives::gallery {

namespace {

using button::Button;
using dialog::DialogAnchor;
using dialog::DialogHandle;

// Shows one dialog opened from another and registers the pair as a gallery section. Each dialog
// has a handle, which is shared by the button that shows it, the anchor that supplies its content
// and the buttons inside that hide it. The outer handle is made once by the section function; the
// confirmation's handle is made together with each edit dialog, whose render places the
// confirmation's anchor. Content functions build a new dialog entity whenever they are called.
const ui::Hsla kMuted = ui::rgb(0x52606d);

// Dresses a button and gives it a label; callers attach the click handler to the result. The
// button is taken by value and moved through the chain, so a freshly keyed one can be passed
// straight in.
Button action(Button button, const char* label, ui::Hsla background) {
    return std::move(button)
        .style_fn([background](ui::StyleRefinement s, ui::App&) {
            // The background is captured by value because the button keeps this function and may
            // run it after action has returned.
            return ui::StyleRefinement(ui::style_refinement(std::move(s))
                                           .padding_x(ui::px(12))
                                           .padding_y(ui::px(6))
                                           .rounded(ui::px(6))
                                           .bg(background)
                                           .text_color(ui::rgb(0xffffff))
                                           .cursor_pointer());
        })
        .focus_style_fn([](ui::StyleRefinement s, ui::App&) {
            return ui::StyleRefinement(ui::style_refinement(std::move(s)).outline(kRing));
        })
        .child(ui::text(label));
}

// The confirmation asked over the first dialog.
struct Confirmation {
    // A copy of the handle that EditDialog shows and anchors, so hiding through it closes this
    // dialog and leaves the one beneath open.
    DialogHandle<Confirmation> handle;
    ui::FocusHandle focus;

    ui::FocusHandle focus_handle(ui::App&) const { return focus; }
    ui::AnyElement render(ui::Window&, ui::Context<Confirmation>&) {
        // Shared by both buttons: Cancel and Delete alike just close the confirmation, as there is
        // no real connection to delete. The handle is copied into the callback, so the callback
        // doesn't depend on this object staying in place.
        auto close = [handle = handle](const ui::ClickEvent&, ui::Window&, ui::App& app) { handle.hide(app); };
        return ui::AnyElement(
            ui::div()
                .id("gallery-confirmation")
                .track_focus(focus)
                .flex_col()
                .gap(ui::px(14))
                .padding(ui::px(18))
                .child(ui::div().font_weight(ui::FontWeight::semibold()).child(ui::text("Delete this connection?")))
                .child(ui::div().text_color(kMuted).child(ui::text("Its saved password goes with it.")))
                .child(ui::div()
                           .flex_row()
                           .justify_end()
                           .gap(ui::px(8))
                           .child(action(Button::keyed("gallery-confirm-cancel"), "Cancel", kMuted).on_click(close))
                           .child(action(Button::keyed("gallery-confirm-delete"), "Delete", kDanger).on_click(close))));
    }
};

// The first dialog: a short form look-alike with the button that asks for the confirmation.
struct EditDialog {
    DialogHandle<EditDialog> handle;
    // Used in three places in render: the Delete button shows it, the anchor is bound to it, and
    // the content function passes it on to the Confirmation. All three must have the same handle,
    // or the button would open nothing and the confirmation could not close itself.
    DialogHandle<Confirmation> confirm;
    ui::FocusHandle focus;

    ui::FocusHandle focus_handle(ui::App&) const { return focus; }
    ui::AnyElement render(ui::Window&, ui::Context<EditDialog>&) {
        return ui::AnyElement(
            ui::div()
                .id("gallery-edit-dialog")
                .track_focus(focus)
                .w(ui::px(380))
                .flex_col()
                .gap(ui::px(12))
                .padding(ui::px(20))
                .child(ui::div().font_weight(ui::FontWeight::semibold()).child(ui::text("Edit connection")))
                .child(ui::div()
                           .padding(ui::px(8))
                           .rounded(ui::px(6))
                           .border(1)
                           .border_color(ui::rgb(0xcbd2d9))
                           .child(ui::text("deploy@build-01.example.net")))
                .child(ui::div()
                           .flex_row()
                           .justify_between()
                           .child(action(Button::keyed("gallery-dialog-delete"), "Delete\u2026", kDanger)
                                      .on_click(
                                          [confirm = confirm](const ui::ClickEvent&, ui::Window& window, ui::App& app) {
                                              // Only asks for the confirmation to be shown. What
                                              // appears comes from the content function of the
                                              // anchor bound to this handle further down.
                                              confirm.show_internal(window, app, true);
                                          }))
                           .child(action(Button::keyed("gallery-dialog-close"), "Close", kAccent)
                                      .on_click([handle = handle](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                                          handle.hide(app);
                                      })))
                .child(DialogAnchor<Confirmation>()
                           .handle(confirm)
                           .content([confirm = confirm](ui::Window&, ui::App& app) {
                               // The inner function may capture by reference because it is needed
                               // only while make_entity runs. The outer one can be called after
                               // this render is over, so it holds its own copy of the handle.
                               return std::optional(app.make_entity<Confirmation>([&](ui::Context<Confirmation>&) {
                                   return Confirmation{confirm, {}};
                               }));
                           })
                           .panel_style([](ui::StyleRefinement s, ui::App&) {
                               // The width is set on the panel from outside, since Confirmation
                               // gives none in its render. EditDialog does the opposite and sets
                               // its own 380 pixels.
                               return ui::StyleRefinement(ui::style_refinement(std::move(s)).w(ui::px(300)));
                           })));
    }
};

RenderSection make_dialogs_section(ui::App&) {
    // Made once and shared, so the opening button, the anchor and the content function use the
    // same handle in all renders. A handle made inside the closure would be a new one each time.
    auto handle = std::make_shared<DialogHandle<EditDialog>>();
    return [handle](ui::Window&, ui::App&) {
        return ui::AnyElement(
            ui::div()
                .flex_row()
                .child(action(Button::keyed("gallery-dialog-open"), "Edit connection", kAccent)
                           .on_click([handle](const ui::ClickEvent&, ui::Window& window, ui::App& app) {
                               handle->show_internal(window, app, true);
                           }))
                .child(DialogAnchor<EditDialog>().handle(*handle).content([handle](ui::Window&, ui::App& app) {
                    return std::optional(app.make_entity<EditDialog>([&](ui::Context<EditDialog>&) {
                        // The confirmation gets a new handle here, so its open state belongs to
                        // this one edit dialog and isn't carried into the next.
                        return EditDialog{*handle, DialogHandle<Confirmation>(), {}};
                    }));
                })));
    };
}

const bool dialogs_section_registered = register_section({"gallery-dialogs", "Dialogs", 60, make_dialogs_section});

}  // namespace

}  // namespace ui_primitives::gallery

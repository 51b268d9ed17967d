// The application kit's actions: the four button variants, a confirmation asked once and one replaced while open
// (its answers listed below the buttons, one element each), a toast of each kind and a copy button.

#include <memory>
#include <string>
#include <vector>

#include "gallery.hpp"
#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/confirm.hpp"
#include "quorvane/components/ui/copy_button.hpp"
#include "quorvane/components/ui/toast.hpp"
#include "quorvane/services/toasts/app_toast.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"

namespace quorvane::gallery {

namespace {

using components::ui::Button;
using components::ui::ButtonExt;
using components::ui::ButtonVariant;
using components::ui::Confirm;
using components::ui::ConfirmOptions;
using services::toasts::AppToast;
using services::toasts::ToastKind;

// Builds the "kit-actions" section and registers it while the program's globals are initialised.
// Each call of make_actions_section creates one shared State and returns a render function that
// builds a fresh element tree from it every time it runs. The confirmation buttons open requests
// on the Confirm in that State, and the callback made by answer() appends the outcome to the list,
// which a later render turns into elements. The toast buttons leave State alone and push a sample
// toast through the app.
struct State {
    Confirm confirm;
    std::vector<std::string> answers;  // "<request>-<yes|no>", in the order given
};

Button sized(const char* id, ButtonVariant variant, const char* label) {
    Button button = components::ui::button_cursor_style(Button::keyed(id));
    // Sizes are in rems, so they scale with the root font size: where a rem is 16 px, the text is
    // 14 px and the button 28 px high.
    button.text_size(ui::rems(0.875f)).h(ui::rems(1.75f)).padding_x(ui::rems(0.625f)).rounded(ui::rems(0.5f));
    return std::move(ButtonExt::btn_variant(std::move(button), variant).child(ui::text(label)));
}

// Persistent, so that each stays until the check closes it.
AppToast sample_toast(ToastKind kind) {
    AppToast toast;
    toast.kind = kind;
    toast.persistent = true;
    // The kinds differ in which parts they fill, so that different layouts can be seen: Success
    // has a title alone, Warning a description alone, Info both, and Error both plus an action.
    switch (kind) {
        case ToastKind::Info:
            toast.title = "No SSH keys available";
            toast.description = "Create or import an SSH key first.";
            break;
        case ToastKind::Success:
            toast.title = "Known hosts imported";
            break;
        case ToastKind::Warning:
            toast.description = "The vault could not be reached; changes are kept until it can.";
            break;
        case ToastKind::Error:
            toast.title = "Known hosts import failed";
            toast.description = "line 3: unknown key type";
            // The handler is empty, so pressing Retry runs no work of its own.
            toast.actions.push_back({"kit-toast-retry", "Retry", 0, [](ui::App&) {}});
            break;
    }
    return toast;
}

// Makes the callback for one request, tagging the outcome with the request's name: answer(state,
// "delete") called with false appends "delete-no". The callback holds its own shared_ptr and its
// own copy of the name, because it runs long after the click handler that made it has returned.
std::function<void(bool, ui::App&)> answer(std::shared_ptr<State> state, std::string request) {
    return [state, request](bool yes, ui::App&) { state->answers.push_back(request + (yes ? "-yes" : "-no")); };
}

ui_primitives::gallery::RenderSection make_actions_section(ui::App& app) {
    // Done while the section is made, not in the render function, so it comes before any click on
    // a toast button here.
    components::ui::install_app_toast_layer(app);
    // Shared by the render function and the click handlers. A State created inside the render
    // function would lose the answers and the open dialog at each render.
    auto state = std::make_shared<State>();
    return [state](ui::Window&, ui::App&) {
        ui::Div buttons = ui::div();
        // These four have no click handler. The focus check presses Tab through them in this
        // order, starting at Primary, so reordering them or putting something focusable in front
        // changes what it finds.
        buttons.id("kit-buttons")
            .flex()
            .flex_row()
            .items_center()
            .gap(ui::rems(0.5f))
            .padding(ui::px(8))
            .child(sized("kit-btn-primary", ButtonVariant::Primary, "Save changes"))
            .child(sized("kit-btn-ghost", ButtonVariant::Ghost, "Details"))
            .child(sized("kit-btn-secondary", ButtonVariant::Secondary, "Cancel"))
            .child(sized("kit-btn-destructive", ButtonVariant::Destructive, "Delete"));

        Button ask = sized("kit-confirm-delete", ButtonVariant::Secondary, "Delete a host");
        ask.on_click([state](const ui::ClickEvent&, ui::Window& window, ui::App& a) {
            state->confirm.confirm({.title = "Delete host?",
                                    .message = "\u201cdb-1\u201d and its history leave the vault.",
                                    .confirm_label = "Delete"},
                                   answer(state, "delete"), window, a);
        });
        Button replaced = sized("kit-confirm-replaced", ButtonVariant::Secondary, "Ask twice");
        replaced.on_click([state](const ui::ClickEvent&, ui::Window& window, ui::App& a) {
            // Both requests are made within one click, so the second arrives while the first is
            // still open. Only "second-yes" or "second-no" may then reach the list; the name
            // "first" is there so that a stray answer to the first request can be told apart.
            state->confirm.confirm({.confirm_label = "Delete"}, answer(state, "first"), window, a);
            state->confirm.confirm({.title = "Forget account?",
                                    .message = "You can sign in again at any time.",
                                    .confirm_label = "Forget",
                                    .destructive = false},
                                   answer(state, "second"), window, a);
        });
        ui::Div answers = ui::div();
        answers.flex().flex_row().gap(ui::rems(0.5f)).text_size(ui::rems(0.75f));
        // The index goes into the id because answers repeat: two cancelled deletions are both
        // "delete-no", and only the indices, say 0 and 1, keep their ids distinct.
        for (std::size_t i = 0; i < state->answers.size(); ++i) {
            answers.child(
                ui::div().id(ui::ElementId("kit-answer-" + state->answers[i], i)).child(ui::text(state->answers[i])));
        }

        ui::Div toasts = ui::div();
        toasts.flex().flex_row().gap(ui::rems(0.5f));
        struct Kind {
            const char* id;
            const char* label;
            ToastKind kind;
        };
        for (const auto& [id, label, kind] :
             {Kind{"kit-toast-info", "Info", ToastKind::Info}, Kind{"kit-toast-success", "Success", ToastKind::Success},
              Kind{"kit-toast-warning", "Warning", ToastKind::Warning},
              Kind{"kit-toast-error", "Error", ToastKind::Error}}) {
            Button show = sized(id, ButtonVariant::Ghost, label);
            // The kind is captured by value, since the click comes long after the loop's list of
            // kinds is gone.
            show.on_click([kind](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                (void)services::toasts::push_toast(a, sample_toast(kind));
            });
            toasts.child(std::move(show));
        }

        // The Confirm is part of the returned tree, and is passed without std::move because State
        // must keep it for the next render. The rows built above are locals with no further use,
        // so they are moved in.
        return ui::AnyElement(
            ui::div()
                .flex()
                .flex_col()
                .gap(ui::rems(0.5f))
                .child(std::move(buttons))
                .child(ui::div().flex().flex_row().gap(ui::rems(0.5f)).child(std::move(ask)).child(std::move(replaced)))
                .child(std::move(answers))
                .child(std::move(toasts))
                .child(ui::div()
                           .id("kit-copy-row")
                           .flex()
                           .flex_row()
                           .padding(ui::px(8))
                           .child(components::ui::CopyButton(ui::ElementId("kit-copy"),
                                                             "ssh-ed25519 AAAAC3NzaC1lZDI1 ops@bastion")))
                .child(state->confirm));
    };
}

// Nothing reads this constant; it exists for the call that initialises it. The id is the one the
// checks pass to start_section.
const bool actions_section_registered =
    ui_primitives::gallery::register_section({"kit-actions", "Actions", 10, make_actions_section});

}  // namespace

}  // namespace quorvane::gallery

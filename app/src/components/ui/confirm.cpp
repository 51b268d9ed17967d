/*
 * Asks the user a yes-or-no question in a dialog and reports the answer through a callback.
 * `confirm` writes the texts and the callback into a state shared with the panel, then shows the
 * dialog; the panel reads the texts from that state when it renders. The two buttons and the
 * dismissal handler each obtain the callback through `take_callback`, which empties the slot, so
 * the first of them to run gives the answer and later ones find nothing. The state is not borrowed
 * while the callback runs.
 */
#include "quorvane/components/ui/confirm.hpp"

#include <atomic>
#include <utility>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/text.hpp"

namespace quorvane::components::ui {

namespace {

// Shared by the whole process and atomic, so two separately constructed confirmations don't draw
// the same number.
std::atomic<std::uint64_t> next_serial{1};

// Takes the pending callback out of the state, so that whichever way closes the dialog first is the only one that
// calls it.
ConfirmCallback take_callback(const ConfirmState& state) {
    auto inner = state.borrow_mut();
    // The exchange leaves the slot definitely empty, whereas a plain move would leave it in an
    // unspecified state. Callers must test the result, since it is empty once another path has
    // taken it.
    return std::exchange(inner->on_confirm, nullptr);
}

// The confirmation's place in its owner's tree: an id of its own around the anchor.
class ConfirmAnchor : public ::ui::Element {
public:
    ConfirmAnchor(::ui::ElementId id, ::ui::AnyElement anchor) : id_(std::move(id)), anchor_(std::move(anchor)) {}
    std::optional<::ui::ElementId> element_id() const override { return id_; }
    ::ui::LayoutId request_layout(::ui::Window& window, ::ui::App& app) override {
        // Returns the child's own layout id, so the wrapper adds an element id to the tree but no
        // box. The bounds passed to the later phases go unused for the same reason.
        return anchor_.request_layout(window, app);
    }
    void prepaint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) override { anchor_.prepaint(window, app); }
    void paint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) override { anchor_.paint(window, app); }

private:
    ::ui::ElementId id_;
    ::ui::AnyElement anchor_;
};

// Gives both buttons of the panel the same size and spacing, so that they differ just in id, label
// and variant.
Button panel_button(const char* id, const std::string& label, ButtonVariant variant) {
    Button button = button_cursor_style(Button::keyed(id));
    button.text_size(::ui::rems(0.875f))
        .h(::ui::rems(1.75f))
        .padding_x(::ui::rems(0.625f))
        .gap(::ui::rems(0.5f))
        .rounded(::ui::rems(0.5f));
    return std::move(ButtonExt::btn_variant(std::move(button), variant).child(::ui::text(label)));
}

}  // namespace

// `fetch_add` returns the value before the increment, so the first confirmation gets 1. A copy
// keeps the serial of its source and thus the same anchor id.
Confirm::Confirm() : serial_(next_serial.fetch_add(1)) {}

// The state is filled and the dismissal handler installed before the dialog is shown, so the panel
// finds the new texts and a dismissal finds the new callback.
void Confirm::confirm(ConfirmOptions options, ConfirmCallback callback, ::ui::Window& window, ::ui::App& app) const {
    ConfirmCallback dropped;
    {
        auto inner = state_.borrow_mut();
        inner->title = options.title.value_or("Are you sure?");
        inner->message = options.message.value_or("");
        inner->confirm_label = options.confirm_label.value_or("Confirm");
        // Not open to the caller: the options have no field for this label, and it is written
        // again with each request.
        inner->cancel_label = "Cancel";
        // A request that doesn't say is treated as destructive, although a state that has had no
        // request yet holds false.
        inner->destructive = options.destructive.value_or(true);
        dropped = std::exchange(inner->on_confirm, std::move(callback));
    }
    // The earlier request's callback goes uncalled; destroyed outside the borrow in case it owns a Confirm.
    dropped = nullptr;
    // The handler holds its own handle to the shared state and not a pointer to this object, so it
    // does not depend on the Confirm still being there.
    handle_.set_on_dismiss([state = state_](::ui::App& a) {
        if (ConfirmCallback pending = take_callback(state)) pending(false, a);
    });
    handle_.show_internal(window, app, true);
}

Confirm::operator ::ui::AnyElement() const {
    // Copies for the content builder, which runs later than this conversion and so must not refer
    // to the Confirm itself.
    ConfirmHandle handle = handle_;
    ConfirmState state = state_;
    auto anchor =
        app_dialog(handle)
            .content([handle, state](::ui::Window&, ::ui::App& app) -> std::optional<::ui::Entity<ConfirmationPanel>> {
                return app.make_entity<ConfirmationPanel>(
                    [&](::ui::Context<ConfirmationPanel>&) { return ConfirmationPanel(handle, state); });
            })
            .panel_style(panel_width(375.0f));
    // The serial keeps the anchors of several confirmations under one parent from sharing an id.
    return ::ui::AnyElement(ConfirmAnchor(::ui::ElementId("confirm", serial_), ::ui::AnyElement(std::move(anchor))));
}

::ui::AnyElement ConfirmationPanel::render(::ui::Window&, ::ui::Context<ConfirmationPanel>& cx) {
    std::string title, message, confirm_label, cancel_label;
    bool destructive = false;
    {
        // The texts are copied out so that the borrow ends before any element is built.
        auto inner = state_.borrow();
        title = inner->title;
        message = inner->message;
        confirm_label = inner->confirm_label;
        cancel_label = inner->cancel_label;
        destructive = inner->destructive;
    }
    const theme::Theme& t = theme::app_theme(cx.app());
    ::ui::Hsla red = t.palette.red.to_hsla();
    ::ui::Hsla red_tile = red;
    // The tile behind the icon is the icon's own red at 15 % opacity.
    red_tile.a = 0.15f;
    const char* icon = destructive ? "alert-circle" : "question-circle";
    const HeaderIconColors colors =
        destructive ? HeaderIconColors{.background = red_tile, .foreground = red}
                    : HeaderIconColors{.background = t.surface.to_hsla(), .foreground = t.text_muted.to_hsla()};

    Button cancel = panel_button("confirm-cancel", cancel_label, ButtonVariant::Secondary);
    cancel.on_click([handle = handle_, state = state_](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App& app) {
        // The callback is taken before the dialog is hidden, and called last. If hiding runs the
        // dismissal handler, that handler finds an empty slot and the answer is not given twice.
        ConfirmCallback taken = take_callback(state);
        handle.hide(app);
        if (taken) taken(false, app);
    });
    Button accept = panel_button("confirm-accept", confirm_label,
                                 destructive ? ButtonVariant::Destructive : ButtonVariant::Primary);
    accept.on_click([handle = handle_, state = state_](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App& app) {
        // The order matters even more here: were the dialog hidden first, a dismissal handler run
        // by it could take the callback and answer false to a request the user has confirmed.
        ConfirmCallback taken = take_callback(state);
        handle.hide(app);
        if (taken) taken(true, app);
    });

    // Tracks the same focus handle that `focus_handle` returns, which ties focus given to the
    // panel to this element.
    return ::ui::AnyElement(::ui::div()
                                .id("confirmation-panel")
                                .track_focus(focus_)
                                .flex()
                                .flex_col()
                                .gap(::ui::rems(1))
                                .child(dialog_header(icon, colors, title, message, cx.app()).items_start())
                                .child(::ui::div()
                                           .flex()
                                           .flex_row()
                                           .justify_end()
                                           .gap(::ui::rems(0.5f))
                                           .padding_x(::ui::rems(1))
                                           .padding_bottom(::ui::rems(1))
                                           .child(std::move(cancel))
                                           .child(std::move(accept))));
}

}  // namespace quorvane::components::ui

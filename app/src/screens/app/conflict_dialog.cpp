/*
 * Shows a conflict that a list view put up and passes the chosen resolution on to the vault. A
 * Resolve click goes through open, which stores the conflict in the shared cell and then shows the
 * dialog; the anchor's content builder makes a VaultConflictDialog holding the same cell and
 * handle. Its render copies the conflict out of the cell, draws the two sides and adds a footer
 * button for each resolution on offer. The cell has to be filled before the dialog is shown, since
 * an empty one draws an empty box.
 */
#include "quorvane/screens/app/conflict_dialog.hpp"

#include <string>
#include <utility>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/vault/state.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/window/window.hpp"

namespace quorvane::screens::app {
namespace {

namespace kit = quorvane::components::ui;

// The last case breaks out to the final return, so the function yields an id on each path, and
// with no default label a compiler can warn when a new choice is not handled. A choice added
// without a case here would share the Duplicate Local id.
const char* button_id(shared::ConflictChoice choice) {
    switch (choice) {
        case shared::ConflictChoice::KeepLocal:
            return kKeepLocalId;
        case shared::ConflictChoice::KeepRemote:
            return kKeepRemoteId;
        case shared::ConflictChoice::DuplicateLocal:
            break;
    }
    return kDuplicateLocalId;
}

// The variants rank the choices by weight: keeping the local version stands out most and
// duplicating it least. The switch ends in a fallthrough return in the same way as button_id.
kit::ButtonVariant button_variant(shared::ConflictChoice choice) {
    switch (choice) {
        case shared::ConflictChoice::KeepLocal:
            return kit::ButtonVariant::Primary;
        case shared::ConflictChoice::KeepRemote:
            return kit::ButtonVariant::Secondary;
        case shared::ConflictChoice::DuplicateLocal:
            break;
    }
    return kit::ButtonVariant::Ghost;
}

}  // namespace

// The zero minimum width lets the box shrink below the width of its longest line, so a long JSON
// line in one panel does not push the other column aside. No id is set here, because the caller
// names each side itself.
ui::Div conflict_snapshot(const shared::ConflictPanel& panel, ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    const std::string& font = services::app_settings::current_settings(app).terminal.font_family;
    return ui::div()
        .flex()
        .flex_col()
        .gap(ui::rems(0.5f))
        .rounded(ui::rems(0.5f))
        .border(1)
        .border_color(theme.border_strong.to_hsla())
        .bg(theme.surface.to_hsla())
        .padding(ui::rems(0.75f))
        .min_w(ui::px(0))
        .child(ui::AnyElement(
            ui::div()
                .flex()
                .flex_col()
                .gap(ui::rems(0.25f))
                .child(ui::AnyElement(
                    ui::div().font_weight(ui::FontWeight::medium()).child(ui::text(std::string(panel.title)))))
                .child(ui::AnyElement(ui::div()
                                          .text_size(ui::rems(0.75f))
                                          .text_color(theme.text_muted.to_hsla())
                                          .child(ui::text(panel.subtitle))))))
        .child(ui::AnyElement(ui::div()
                                  .font_family(font)
                                  .text_size(ui::rems(0.75f))
                                  .text_color(theme.text_muted.to_hsla())
                                  .child(ui::text(panel.body))));
}

// The builder captures copies of the handle and the cell instead of this, so it does not depend on
// the address of the state object. The copies share their contents, and a conflict stored later
// through open is the one the dialog reads.
ui::AnyElement ConflictDialogState::anchor() const {
    ConflictDialogHandle handle = handle_;
    CurrentConflictCell current = current_;
    return ui::AnyElement(
        kit::app_dialog(handle)
            .content([handle, current](ui::Window&, ui::App& app) -> std::optional<ui::Entity<VaultConflictDialog>> {
                return app.make_entity<VaultConflictDialog>(
                    [&](ui::Context<VaultConflictDialog>& cx) { return VaultConflictDialog(cx, handle, current); });
            })
            .panel_style(kit::panel_width(kConflictDialogWidth)));
}

// Can be const because it changes what the cell and the handle refer to, not the members
// themselves.
void ConflictDialogState::open(shared::VaultConflict conflict, ui::Window& window, ui::App& app) const {
    *current_.borrow_mut() = std::move(conflict);
    // Shown after the cell is written, so that the first render already finds the conflict.
    handle_.show_internal(window, app, true);
}

// The key keeps the buttons of different cards apart; two cards given the same key would share one
// element id.
ui::AnyElement ConflictDialogState::resolve_button(shared::VaultConflict conflict, std::uint64_t key) const {
    kit::Button button = kit::ButtonExt::btn_variant(
        kit::button_cursor_style(kit::Button::keyed("conflict-resolve", key)), kit::ButtonVariant::Primary);
    button.text_size(ui::rems(0.75f))
        .h(ui::rems(1.25f))
        .padding_x(ui::rems(0.5f))
        .gap(ui::rems(0.25f))
        .rounded(ui::rems(0.375f));
    // The click owns a copy of the state and of the conflict, so it still works after the list
    // that drew the card has changed. The conflict is copied again on each click, not moved out,
    // so the button can be used more than once.
    button.on_click(
        [state = *this, conflict = std::move(conflict)](const ui::ClickEvent&, ui::Window& window, ui::App& app) {
            state.open(conflict, window, app);
        });
    return ui::AnyElement(std::move(button).child(ui::text("Resolve")));
}

VaultConflictDialog::VaultConflictDialog(ui::Context<VaultConflictDialog>& cx, ConflictDialogHandle handle,
                                         CurrentConflictCell current)
    : handle_(std::move(handle)), current_(std::move(current)) {
    // A change of the conflict list asks for a redraw; the shown conflict still comes from the
    // cell. The subscription sits in a member so that it lasts as long as this view.
    conflicts_subscription_ = cx.observe_global<services::vault::VaultConflicts>(
        [](VaultConflictDialog&, ui::Context<VaultConflictDialog>& c) { c.notify(); });
    // Keeps the dialog's own focus handle out of the Tab order.
    focus_.tab_stop(false);
}

ui::AnyElement VaultConflictDialog::render(ui::Window& window, ui::Context<VaultConflictDialog>& cx) {
    // The optional is copied in one statement, so the cell's borrow ends here and is not held
    // while the rest is drawn.
    std::optional<shared::VaultConflict> held = *current_.borrow();
    if (!held) return ui::AnyElement(ui::div());
    const shared::VaultConflict conflict = std::move(*held);
    ui::App& app = cx.app();
    const theme::Theme& theme = theme::app_theme(app);

    auto header = kit::dialog_header(
        "alert-triangle",
        {.background = theme.palette.yellow.to_hsla().opacity(0.25f), .foreground = theme.palette.yellow.to_hsla()},
        shared::kConflictDialogTitle, shared::kConflictDialogSubtitle, app);

    // The two sides are the grid's cells themselves: a cell is given its column's width and its row's height, while
    // a box inside a cell would take only its content's width and stop short of the column's edge.
    auto grid =
        ui::div()
            .grid_cols(2)
            .gap(ui::rems(0.75f))
            .child(ui::AnyElement(conflict_snapshot(shared::local_conflict_panel(conflict), app).id(kLocalPanelId)))
            .child(ui::AnyElement(conflict_snapshot(shared::remote_conflict_panel(conflict), app).id(kRemotePanelId)));
    auto body = kit::scrollable_dialog_content_key(std::move(grid), kit::kDialogScrollKey, window, app);

    // The row starts at the left, and the hint's automatic right margin takes up the free space,
    // which pushes the buttons to the right end. The hint's 360 px limit makes it wrap before it
    // crowds them out of the 760 px panel.
    auto footer = kit::dialog_footer(app).justify_start();
    footer.child(ui::AnyElement(ui::div()
                                    .margin_right(ui::auto_length())
                                    .max_w(ui::px(360))
                                    .text_size(ui::rems(0.75f))
                                    .text_color(theme.text_muted.to_hsla())
                                    .child(ui::text(std::string(shared::kConflictDialogHint)))));
    // The list decides which buttons appear and in what order, so a side that cannot be duplicated
    // needs no test here.
    for (const shared::ConflictResolution& resolution : shared::offered_resolutions(conflict)) {
        kit::Button button = kit::ButtonExt::btn_variant(
            kit::button_cursor_style(kit::Button::keyed(ui::ElementId(button_id(resolution.choice)))),
            button_variant(resolution.choice));
        button.text_size(ui::rems(0.75f))
            .h(ui::rems(1.5f))
            .padding_x(ui::rems(0.5f))
            .gap(ui::rems(0.25f))
            .rounded(ui::rems(0.375f));
        // Captures the id and the choice by value, because the loop's resolution and the local
        // conflict are gone by the time of the click.
        button.on_click([id = conflict.item_id, choice = resolution.choice, handle = handle_](
                            const ui::ClickEvent&, ui::Window& w, ui::App& a) {
            // The resolution is handed over before the dialog is hidden, and stopping propagation
            // keeps the same click from reaching the elements around the button.
            shared::resolve_conflict(a, id, choice);
            handle.hide(a);
            w.stop_propagation();
        });
        footer.child(ui::AnyElement(std::move(button).child(ui::text(std::string(resolution.label)))));
    }

    // As wide as the panel: sized by its content alone, the two sides and the footer would stop short of its edge.
    return ui::AnyElement(ui::div()
                              .w_full()
                              .flex()
                              .flex_col()
                              .gap(ui::rems(1))
                              .child(ui::AnyElement(std::move(header)))
                              .child(ui::AnyElement(std::move(body)))
                              .child(ui::AnyElement(std::move(footer))));
}

}  // namespace quorvane::screens::app

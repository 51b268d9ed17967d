// The settings screen's own items: the keymap editor, the version row, the terminal autocomplete row, the account
// card and the password reset row.

#include <fmt/format.h>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/display_text.hpp"
#include "quorvane/components/ui/loading_spinner.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/screens/auth/signin.hpp"
#include "quorvane/screens/settings/content.hpp"
#include "quorvane/screens/settings/mod.hpp"
#include "quorvane/screens/settings/page_data.hpp"
#include "quorvane/screens/settings/rows.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/auto_update/auto_updater.hpp"
#include "quorvane/services/auto_update/package_install.hpp"
#include "quorvane/services/keybindings/commands.hpp"
#include "quorvane/services/session/accounts.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::screens::settings {

namespace kit = quorvane::components::ui;
namespace keybindings = services::keybindings;

namespace {

// The compact button the settings items draw themselves.
kit::Button compact_button(ui::ElementId id, kit::ButtonVariant variant) {
    // The id keys the button's element, so two buttons on screen at once need different ids. Sizes
    // are in rems and so follow the root font size: a height of 1.75 rems is 28 pixels at a root
    // of 16.
    kit::Button button = kit::button_cursor_style(kit::Button::keyed(std::move(id)));
    button.text_size(ui::rems(0.875f))
        .h(ui::rems(1.75f))
        .padding_x(ui::rems(0.625f))
        .gap(ui::rems(0.5f))
        .rounded(ui::rems(0.5f))
        .flex()
        .flex_row()
        .items_center()
        .justify_center();
    // `btn_variant` consumes the button and gives back the styled one, so its result is what must
    // be returned; `button` is moved from after this call.
    return kit::ButtonExt::btn_variant(std::move(button), variant);
}

// The colour is read from the current theme at each call, so the icon belongs to one render and is
// built again for the next. The `std::move` takes the icon out of the chain within the same
// statement, while the one made by `named` still exists.
ui_primitives::icon::Icon muted_icon(const char* name, ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    return std::move(ui_primitives::icon::Icon::named(name).size(ui::rems(1)).text_color(theme.text_muted.to_hsla()));
}

// Takes a path, which `site_url` turns into the address to open. When no `ui::Windows` global is
// installed the call does nothing.
void open_site(ui::App& app, std::string_view path) {
    // Nothing is reported: the browser either opens or not.
    if (auto* windows = app.try_global<ui::Windows>()) (void)windows->platform().open_url(site_url(path));
}

}  // namespace

// ---- The keymap editor.

ui::AnyElement SettingsView::keymap_editor(ui::Window& window, ui::Context<SettingsView>& cx) {
    ui::App& app = cx.app();
    const theme::Theme& theme = theme::app_theme(app);
    // Lower-cased once per render. The same string picks the rows and later tells a search without
    // matches from a command list that is simply empty.
    const std::string filter = lowered_query(keymap_filter_.read(app).core.content.view());
    // Built anew at every render from the commands, the filter and the command being recorded. The
    // rows refer into `commands_` through `row.command`, so `commands_` must stay unchanged until
    // the loop below has drawn them.
    const KeymapRows rows = keymap_rows(commands_, filter, recorder_.recording());
    // The bound is inclusive: a window exactly `kKeymapCompactUpTo` wide is still compact. The
    // window is measured, not the column, which stops growing at 48 rems.
    const bool compact = window.viewport_size().width <= kKeymapCompactUpTo;

    ui::Div column = ui::div()
                         .id("keymap-editor")
                         .w_full()
                         .max_w(ui::rems(48))
                         .h_full()
                         .padding_top(ui::rems(1.5f))
                         .padding_bottom(ui::rems(0.75f))
                         .padding_x(ui::rems(2))
                         .flex()
                         .flex_col()
                         .gap(ui::rems(1));
    // The count shown is `command_count`, not the number of rows, because the rows also include
    // category headers and the end spacer.
    column.child(ui::div()
                     .flex()
                     .flex_row()
                     .items_center()
                     .justify_between()
                     .child(ui::div()
                                .text_size(ui::rems(1.25f))
                                .font_weight(ui::FontWeight{600})
                                .child(ui::AnyElement(ui::text(std::string(kKeymapEditorPageTitle)))))
                     .child(ui::div()
                                .id("keymap-count")
                                .text_size(ui::rems(0.875f))
                                .text_color(theme.text_muted.to_hsla())
                                .child(ui::AnyElement(ui::text(keymap_count_text(rows.command_count))))));
    // This is the same `keymap_filter_` whose text was read above, so typed text reaches the rows
    // when the editor renders again.
    column.child(ui::div()
                     .flex()
                     .flex_row()
                     .items_center()
                     .gap(ui::rems(0.5f))
                     .child(ui_primitives::icon::Icon::named("magnifier").size(ui::rems(1)))
                     .child(ui::div().flex_1().child(ui::view(keymap_filter_))));

    // A pending category from the sidebar: the ordinal among all categories names it, else the search result's text.
    const std::optional<std::string> wanted = nav_.take_pending_keymap_category();

    // Only a filter that matches no command gets the message. With an empty filter and no commands
    // the code goes on and draws the list as it is.
    if (rows.command_count == 0 && !filter.empty()) {
        column.child(ui::div()
                         .rounded(ui::rems(0.5f))
                         .border(1)
                         .border_color(theme.border.to_hsla())
                         .padding(ui::rems(0.625f))
                         .text_size(ui::rems(0.875f))
                         .child(ui::AnyElement(ui::text(std::string(kNoActionsMatch)))));
        return ui::AnyElement(ui::div().size_full().flex().justify_center().child(std::move(column)));
    }
    ui::Div list = ui::div().flex().flex_col();
    // Each row, the spacer included, becomes exactly one child in the same order, so a row's index
    // is also its child index. The scroll below depends on this: if `header_rows` gives 7 for a
    // category, child 7 must be its header. Skipping a row or adding an extra child here would
    // send the scroll to the wrong place.
    for (const KeymapVirtualRow& row : rows.rows) {
        list.child(keymap_row(row, compact, window, cx));
    }
    // A category whose header is not among the current rows, for example because the filter
    // removed it, has no entry in `header_rows`, and the scroll position stays as it is.
    if (wanted) {
        if (auto found = rows.header_rows.find(*wanted); found != rows.header_rows.end()) {
            keymap_scroll_.scroll_to_item(found->second);
        }
    }
    // `flex_1` gives the list the height left under the title and the filter. `min_h(0)` lets it
    // become shorter than its rows; with the automatic minimum of a flex item it would grow to its
    // content and have nothing to scroll. `track_scroll` ties it to the handle that received the
    // request above.
    column.child(kit::ThemedScrollbarExt::overflow_y_scrollbar(
        std::move(list).id("keymap-list").flex_1().min_h(ui::px(0)).track_scroll(keymap_scroll_), window, app));
    return ui::AnyElement(ui::div().size_full().flex().justify_center().child(std::move(column)));
}

// Turns one row into one element. The spacer and the category header return early, so everything
// after them may take `row.command` as naming a command.
ui::AnyElement SettingsView::keymap_row(const KeymapVirtualRow& row, bool compact, ui::Window&,
                                        ui::Context<SettingsView>& cx) {
    ui::App& app = cx.app();
    const theme::Theme& theme = theme::app_theme(app);
    if (row.kind == KeymapVirtualRow::Kind::EndSpacer) return ui::AnyElement(ui::div().h(ui::rems(1.5f)));
    if (row.kind == KeymapVirtualRow::Kind::CategoryHeader) {
        ui::Div header = ui::div()
                             .text_size(ui::rems(0.875f))
                             .font_weight(ui::FontWeight{500})
                             .padding_bottom(ui::rems(0.25f))
                             .border_bottom(1)
                             .border_color(theme.border.to_hsla())
                             .child(ui::AnyElement(ui::text(row.category)));
        // The first header needs no margin of its own, as the column's gap already separates the
        // list from the filter.
        if (!row.is_first) header.margin_top(ui::rems(1.25f));
        return ui::AnyElement(std::move(header));
    }

    const CommandTexts& command = commands_.at(row.command);
    const std::vector<std::string> keys = keybindings::effective_keys_for_command(app, command.id);
    // The defaults stay empty when the registry does not know the command; the row is still drawn,
    // with its texts from `commands_`.
    std::vector<std::string> defaults;
    bool has_override = false;
    if (auto registered = keybindings::command_by_id(app, command.id)) {
        defaults = keybindings::normalize_default_keys(registered->default_keys);
    }
    // An override is recognised by the presence of an entry for the command, not by its keys: an
    // entry that repeats the defaults, or one without keys, counts too. The whole list is scanned
    // for every command row at every render.
    for (const auto& entry : app_settings::current_settings(app).keyboard.bindings) {
        has_override = has_override || entry.command_id == command.id;
    }
    const KeymapRowActions actions = keymap_row_actions(keys, defaults, has_override, row.is_recording);

    // The click handlers hold this handle and must upgrade it before use, so a click that arrives
    // after the view is gone does nothing. They also copy the id, because `command` is only a
    // reference into `commands_`.
    auto view = self_;
    const std::string id = command.id;
    // The ordinal makes the id unique among the rows. The key label and the icon buttons reuse it
    // under names of their own, so row 3 has several elements numbered 3 without a clash.
    kit::Button button =
        kit::button_cursor_style(kit::Button::keyed(ui::ElementId("keyboard-shortcut-row", row.ordinal)));
    button.w_full().padding_y(ui::rems(0.5f)).padding_x(ui::rems(1)).flex();
    if (compact) {
        button.flex_col().gap(ui::rems(0.75f));
    } else {
        button.flex_row().items_center().justify_between().gap(ui::rems(1));
    }
    if (!row.is_last) button.border_bottom(1).border_color(theme.border.to_hsla());
    // The row being recorded has a fixed tint and no hover style, so moving the pointer over it
    // does not replace the tint.
    if (row.is_recording) {
        button.bg(theme.palette.blue.to_hsla().with_alpha(0.075f));
    } else {
        button.hover_style_fn(hover_background);
    }
    // The whole row is the button that toggles recording for its command. The handler uses the
    // window and app it is given, since those of the render must not be kept until a click.
    button.on_click([view, id](const ui::ClickEvent&, ui::Window& window, ui::App& a) {
        window.stop_propagation();
        if (auto v = view.upgrade()) v->update(a, [&](SettingsView& s, auto& c) { s.toggle_recording(id, window, c); });
    });
    // `min_w(0)` allows the text column to shrink below the width of its content, so a long
    // description does not push the keys out of the row.
    button.child(ui::div()
                     .flex()
                     .flex_col()
                     .flex_1()
                     .min_w(ui::px(0))
                     .child(ui::AnyElement(ui::text(command.title)))
                     .child(ui::div()
                                .text_size(ui::rems(0.875f))
                                .text_color(theme.text_muted.to_hsla())
                                .child(ui::AnyElement(ui::text(command.description)))));

    // The minimum width with the content pushed to the end keeps the right edge steady, whether a
    // row shows no icon button, one or two.
    ui::Div right = ui::div().min_w(ui::px(210)).flex().flex_row().items_center().justify_end().gap(ui::rems(0.5f));
    right.child(ui::div()
                    .id(ui::ElementId("keyboard-shortcut-keys", row.ordinal))
                    .text_size(ui::rems(0.875f))
                    .padding_x(ui::rems(0.5f))
                    .padding_y(ui::rems(0.125f))
                    .rounded(ui::rems(0.5f))
                    .bg(theme.surface_subtle.to_hsla())
                    .child(ui::AnyElement(ui::text(keymap_key_text(keys, row.is_recording)))));
    // Adds one icon button to `right`, so the order of the calls is the order on screen. The
    // lambda captures by reference and is used only during this call, while the click handler it
    // installs copies the view handle, the id and the action.
    auto icon_button = [&](const char* name, const char* icon, const char* tooltip, auto action) {
        kit::Button b = kit::button_cursor_style(kit::Button::keyed(ui::ElementId(name, row.ordinal)));
        b.padding(ui::rems(0.25f)).rounded(ui::rems(0.5f));
        b = kit::ButtonExt::with_tooltip(kit::ButtonExt::btn_variant(std::move(b), kit::ButtonVariant::Ghost), tooltip);
        b.child(ui_primitives::icon::Icon::named(icon).size(ui::rems(1)));
        b.on_click([view, id, action](const ui::ClickEvent&, ui::Window& window, ui::App& a) {
            // The icon button lies inside the row's own button; without this the same click would
            // also toggle recording.
            window.stop_propagation();
            // The handle is upgraded twice: here so that nothing is changed for a view that is
            // gone, and again after the action, which runs without holding the view and may take
            // any path through the app. The `notify` then redraws the rows with the new keys.
            if (!view.upgrade()) return;
            action(a, id);  // a refusal changes nothing and says nothing
            if (auto v = view.upgrade()) v->update(a, [](SettingsView&, auto& c) { c.notify(); });
        });
        right.child(std::move(b));
    };
    // The two conditions are independent, so a row can offer both buttons, one or neither.
    if (actions.clear_binding) {
        icon_button("keymap-clear", "xmark", "Clear binding",
                    [](ui::App& a, const std::string& c) { (void)clear_binding(a, c); });
    }
    if (actions.restore_default) {
        icon_button("keymap-restore", "undo", "Restore default",
                    [](ui::App& a, const std::string& c) { (void)restore_default(a, c); });
    }
    button.child(std::move(right));
    return ui::AnyElement(std::move(button));
}

// ---- The version row.

ui::AnyElement SettingsView::version_item(bool is_last, ui::Window& window, ui::App& app) {
    const float width = window.viewport_size().width;
    const bool wide = side_by_side(width);
    // A lambda because both layouts below need the line and an element is moved into the row that
    // shows it.
    auto version_line = [&] {
        return ui::div()
            .id("version-text")
            .text_size(ui::rems(0.875f))
            .text_color(theme::app_theme(app).text_muted.to_hsla())
            .child(ui::AnyElement(ui::text(version_text())));
    };
    if (app.has_global<services::auto_update::PackageManagedUpdates>()) {
        // Installed by the package manager: it alone updates the program, so there is nothing to check or install.
        return render_settings_row("Current Version", kPackageManagedUpdatesText, std::nullopt,
                                   ui::AnyElement(version_line()), false, !is_last, width, app);
    }
    // Stays null when no updater is installed, and `version_button` is given that null. Otherwise
    // it points into the updater's own state, so it is used during this render only and not
    // captured by the handler.
    const services::auto_update::AutoUpdateStatus* status = nullptr;
    if (auto* updater = app.try_global<services::auto_update::AutoUpdaterGlobal>()) {
        status = &updater->entity.read(app).status;
    }
    const VersionButton shown = version_button(status);
    kit::Button button = compact_button("version-update", kit::ButtonVariant::Secondary);
    if (!wide) button.w_full();
    // The spinner is added before the label and so stands in front of it. A busy button is
    // disabled.
    if (shown.busy) {
        button.disabled(true).child(kit::loading_spinner(ui::rems(1), app));
    }
    button.child(ui::text(shown.label));
    // The action is copied from the same `shown` value as the label, so a click runs what the
    // button offered when it was drawn.
    button.on_click([action = shown.action](const ui::ClickEvent&, ui::Window& w, ui::App& a) {
        w.stop_propagation();
        services::auto_update::run_action(action, a);
    });
    ui::Div control = ui::div().flex().flex_col().gap(ui::rems(0.5f));
    if (wide) {
        control.items_end().text_right();
    } else {
        control.items_start().w_full();
    }
    control.child(std::move(button)).child(version_line());
    return render_settings_row("Current Version", "Current app build and manual update check.", std::nullopt,
                               ui::AnyElement(std::move(control)), false, !is_last, width, app);
}

// ---- The terminal autocomplete row.

ui::AnyElement SettingsView::autocomplete_item(bool is_last, ui::Window& window, ui::Context<SettingsView>& cx) {
    ui::App& app = cx.app();
    const float width = window.viewport_size().width;
    const bool wide = side_by_side(width);
    // Built at the first render and kept for the rest of the program, so each render passes the
    // same item to the control.
    static const SettingItem toggle = terminal_autocomplete_item();
    kit::Button learn = compact_button("autocomplete-learn-more", kit::ButtonVariant::Ghost);
    if (!wide) learn.w_full();
    learn.child(ui::text("Learn more")).child(muted_icon("external-link", app));
    learn.on_click([](const ui::ClickEvent&, ui::Window& w, ui::App& a) {
        w.stop_propagation();
        open_site(a, kAutocompleteDocsPath);
    });
    // The toggle where every other row has its control, "Learn more" under it.
    ui::Div control = ui::div().flex().flex_col().gap(ui::rems(0.5f));
    if (wide) {
        control.items_end().text_right();
    } else {
        control.items_start().w_full();
    }
    // The control is drawn from the item, so the toggle reads and writes through the item's
    // binding and nothing here touches the preferences.
    control.child(render_setting_field_control(*this, toggle, window, app)).child(std::move(learn));
    // Stays empty unless `autocomplete_unavailable_` holds a text, and the row then gets no note.
    std::optional<ui::AnyElement> note;
    if (autocomplete_unavailable_) {
        note.emplace(
            ui::div().id("autocomplete-unavailable").child(ui::AnyElement(ui::text(*autocomplete_unavailable_))));
    }
    return render_settings_row(toggle.title, toggle.description, toggle.extras, ui::AnyElement(std::move(control)),
                               false, !is_last, width, app, std::move(note));
}

// ---- The account card.

ui::AnyElement SettingsView::account_card(bool is_last, ui::Window& window, ui::Context<SettingsView>& cx) {
    ui::App& app = cx.app();
    const theme::Theme& theme = theme::app_theme(app);
    const bool wide = side_by_side(window.viewport_size().width);
    // Must come before `account(app)`: without the session state there is no account to show, and
    // the card is an empty element.
    if (!app.has_global<services::session::AuthState>()) return ui::AnyElement(ui::div());
    const services::session::Account account = services::session::account(app);

    ui::Div card = ui::div().flex().flex_col().gap(ui::rems(1)).padding_bottom(ui::rems(1));
    if (!is_last) card.border_bottom(1).border_color(theme.border.to_hsla());

    kit::Button profile = compact_button("account-view-profile", kit::ButtonVariant::Ghost);
    profile.child(ui::text("View Profile")).child(muted_icon("external-link", app));
    profile.on_click([](const ui::ClickEvent&, ui::Window& w, ui::App& a) {
        w.stop_propagation();
        open_site(a, kProfilePath);
    });
    ui::Div identity =
        ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(ui::rems(1))
            .min_w(ui::px(0))
            .child(ui::div()
                       .flex()
                       .flex_col()
                       .min_w(ui::px(0))
                       .child(ui::div()
                                  .id("account-username")
                                  .font_weight(ui::FontWeight{500})
                                  .child(ui::AnyElement(ui::text(account.username))))
                       .child(ui::div()
                                  .id("account-created")
                                  .text_size(ui::rems(0.875f))
                                  .text_color(theme.text_muted.to_hsla())
                                  .child(ui::AnyElement(ui::text(created_on_text(account.created_at))))));
    ui::Div panel = ui::div()
                        .flex()
                        .padding(ui::rems(1))
                        .gap(ui::rems(1))
                        .rounded(ui::rems(0.75f))
                        .bg(theme.surface.to_hsla())
                        .justify_between();
    if (wide) {
        panel.flex_row().items_center();
    } else {
        panel.flex_col().items_start();
    }
    card.child(std::move(panel).child(std::move(identity)).child(std::move(profile)));

    kit::Button lock = compact_button("account-lock", kit::ButtonVariant::Secondary);
    lock.child(muted_icon("lock", app)).child(ui::text("Lock"));
    // The account to lock is looked up at the click, not taken from the card. With an active
    // account only that one is locked; with none, all are.
    lock.on_click([](const ui::ClickEvent&, ui::Window& w, ui::App& a) {
        w.stop_propagation();
        if (auto active = services::session::active_account_id(a)) {
            services::session::lock_account(a, *active);
        } else {
            services::session::lock_all(a);
        }
    });
    kit::Button forget = compact_button("account-forget", kit::ButtonVariant::Secondary);
    forget.child(muted_icon("trash", app)).child(ui::text("Forget"));
    // The handler keeps its own copies of the dialog handle and the account, because it runs long
    // after this render has ended.
    forget.on_click([confirm = confirm_, account](const ui::ClickEvent&, ui::Window& w, ui::App& a) {
        w.stop_propagation();
        // The account is the one shown when the question is asked, whatever is live when it is answered.
        const std::size_t unlocked = services::session::ensure_sessions(a).sessions.size();
        std::string message =
            fmt::format("{} will be removed from this device", kit::short_display_text(account.username));
        // Completes the sentence begun above. With two unlocked sessions it ends in a plain full
        // stop; with one or none it ends with " and the app will lock." Either way the sentence is
        // closed, so the warning about unsynced changes can follow as a second one.
        message += unlocked > 1 ? "." : " and the app will lock.";
        if (auth::has_unsynced_changes(a, account.id)) message += " Its unsynced changes will be lost.";
        // Asking removes nothing; the removal happens in the callback, and only on yes. The
        // callback copies the id because the answer may come after this handler has returned.
        confirm.confirm(
            {.title = "Forget account?", .message = message, .confirm_label = "Forget", .destructive = true},
            [id = account.id](bool yes, ui::App& x) {
                if (yes) (void)auth::remove_remembered_account(x, id);
            },
            w, a);
    });
    ui::Div actions = ui::div().flex().gap(ui::rems(0.75f));
    if (wide) {
        actions.flex_row().justify_end();
    } else {
        // In the narrow layout the two buttons are stacked and both take the full width; Lock
        // stays first in either layout.
        actions.flex_col().items_stretch();
        lock.w_full();
        forget.w_full();
    }
    card.child(std::move(actions).child(std::move(lock)).child(std::move(forget)));
    return ui::AnyElement(std::move(card));
}

// ---- The password reset row. The dialog itself belongs to the authentication screens.

ui::AnyElement SettingsView::password_reset_item(bool is_last, ui::Window& window, ui::Context<SettingsView>& cx) {
    ui::App& app = cx.app();
    const float width = window.viewport_size().width;
    // The bound is inclusive: a window exactly `kSideBySideAbove` wide gets the narrow layout,
    // with the button and its container at full width.
    const bool narrow = width <= kSideBySideAbove;
    kit::Button open = compact_button("account-reset-password", kit::ButtonVariant::Secondary);
    if (narrow) open.w_full();
    open.child(ui::text("Reset password"));
    open.on_click([dialog = reset_dialog_](const ui::ClickEvent&, ui::Window& w, ui::App& a) {
        w.stop_propagation();
        dialog.open(w, a);
    });
    ui::Div control = ui::div().flex().flex_col();
    if (narrow) control.w_full();
    // The dialog is placed in the row as an element, while the click handler opens it through a
    // copy. Both must come from the same `reset_dialog_`, or the button would open a dialog other
    // than the one placed here.
    control.child(std::move(open)).child(ui::AnyElement(reset_dialog_));
    return render_settings_row("Reset Password",
                               "Change your password from this device without losing access to your saved items.",
                               std::nullopt, ui::AnyElement(std::move(control)), false, !is_last, width, app);
}

}  // namespace quorvane::screens::settings

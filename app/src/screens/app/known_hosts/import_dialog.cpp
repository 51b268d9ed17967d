/*
 * Carries a local known-hosts import from review to vault: it builds the texts, draws the entries
 * with their notices and buttons, and writes the confirmed entries. The constructor splits the
 * review into a shared entry list and the counts that stay behind in review_, and render reads
 * both on each frame. A click on the confirm button runs through a weak handle to confirm, which
 * calls import_known_hosts and then shows a toast. The dialog is hidden only after a successful
 * write.
 */
#include "quorvane/screens/app/known_hosts/import_dialog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <ranges>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/toasts/app_toast.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/button/button.hpp"

namespace quorvane::screens::app::known_hosts {

// Zero takes the plural as well: import_title(0) gives "Import 0 known hosts", import_title(1)
// "Import 1 known host".
std::string_view plural(std::size_t count) { return count == 1 ? "" : "s"; }

std::string import_title(std::size_t count) { return fmt::format("Import {} known host{}", count, plural(count)); }

std::string import_subtitle(std::string_view path_label) {
    return fmt::format("Review the local known hosts that will be added to your vault from {}.", path_label);
}

std::string imported_text(std::size_t count) { return fmt::format("Imported {} known host{}.", count, plural(count)); }

quorvane_core::Result<void> import_known_hosts(ui::App& app,
                                               const std::vector<services::vault::types::SshKnownHost>& entries) {
    // The mutations are collected first so that mutate_vault is called once for the whole import
    // instead of once per entry.
    std::vector<services::vault::VaultMutation> batch;
    batch.reserve(entries.size());
    for (const auto& entry : entries) {
        // The nullopt stands where the id of an existing item would go, so this asks for a new
        // item each time. Entries the vault already holds must therefore be left out before the
        // call.
        batch.push_back(services::vault::VaultMutation::upsert(services::vault::types::VaultItemKind::SshKnownHost,
                                                               std::nullopt,
                                                               services::vault::types::to_content_value(entry)));
    }
    auto saved = services::vault::mutate_vault(app, batch);
    // The error is logged but not consumed: the same result goes back to confirm, which needs its
    // message for the toast.
    if (!saved) {
        QLOG_ERROR("quorvane::screens::app::known_hosts::import_dialog", "failed to import known hosts: {:#}",
                   saved.error());
    }
    return saved;
}

// The title arrives as a view, mostly of a constant, and is copied because the toast keeps its own
// strings; the text is taken over by move.
void show_import_toast(ui::App& app, services::toasts::ToastKind kind, std::string_view title, std::string text) {
    services::toasts::AppToast toast;
    toast.kind = kind;
    toast.title = std::string(title);
    toast.description = std::move(text);
    services::toasts::push_toast(app, std::move(toast));
}

// With a count of 2 this reads "2 revoked keys left out.", with 1 "1 revoked key left out."
std::string revoked_left_out_text(std::size_t count) {
    return fmt::format("{} revoked key{} left out.", count, plural(count));
}

std::string hashed_entries_text(std::size_t count) {
    return fmt::format("{} hashed host name{}: kept hashed, and matched when you connect.", count, plural(count));
}

namespace {

namespace kit = components::ui;
namespace toasts = services::toasts;
using ui_primitives::button::Button;

// One entry: the host name (cut with "…" when it does not fit) directly followed by ":port" (a hashed name alone),
// then the key type; under it the fingerprint in the terminal font.
ui::AnyElement entry_row(const services::vault::types::SshKnownHost& entry, std::size_t index, const std::string& font,
                         const theme::Theme& theme) {
    // A flex item does not normally shrink below its content, so the zero minimum width on the
    // nested boxes is what lets truncate cut a long name. The port and the key type refuse to
    // shrink, so they stay readable and the name alone gives way. For a hashed name the port text
    // is empty.
    auto first =
        ui::div()
            .flex()
            .items_center()
            .gap(ui::rems(0.5f))
            .min_w(ui::px(0))
            .child(ui::AnyElement(
                ui::div()
                    .flex()
                    .min_w(ui::px(0))
                    .font_weight(ui::FontWeight::medium())
                    .child(ui::AnyElement(ui::div().min_w(ui::px(0)).truncate().child(ui::text(entry.hostname))))
                    .child(ui::AnyElement(ui::div().flex_shrink_0().child(
                        ui::text(::quorvane::services::known_hosts::is_hashed_host_name(entry.hostname)
                                     ? std::string()
                                     : fmt::format(":{}", entry.port)))))))
            .child(ui::AnyElement(ui::div()
                                      .flex_shrink_0()
                                      .text_size(ui::rems(0.75f))
                                      .text_color(theme.text_muted.to_hsla())
                                      .child(ui::text(entry.key_type))));
    // The same division of space as above: the label keeps its width and the fingerprint is cut
    // when the row is too narrow.
    auto second = ui::div()
                      .flex()
                      .items_center()
                      .gap(ui::rems(0.5f))
                      .min_w(ui::px(0))
                      .text_size(ui::rems(0.75f))
                      .text_color(theme.text_muted.to_hsla())
                      .child(ui::AnyElement(ui::div().flex_shrink_0().child(ui::text(std::string(kFingerprintLabel)))))
                      .child(ui::AnyElement(
                          ui::div().min_w(ui::px(0)).truncate().font_family(font).child(ui::text(entry.fingerprint))));
    // The index is part of the id so that rows drawn in the same list do not share one.
    auto box = ui::div()
                   .id(ui::ElementId("import-entry", index))
                   .flex()
                   .flex_col()
                   .gap(ui::rems(0.25f))
                   .padding_x(ui::rems(0.75f))
                   .padding_y(ui::rems(0.5f))
                   .rounded(ui::rems(0.5f))
                   .border(1)
                   .border_color(theme.border.to_hsla())
                   .min_w(ui::px(0))
                   .child(ui::AnyElement(std::move(first)))
                   .child(ui::AnyElement(std::move(second)));
    // The outer box has exactly the height that render counts with for each row, so a change here
    // must go through kImportRowHeight. The gap to the next row is padding inside that height: at
    // 16 px per rem it takes 8 of the 64 px and leaves 56 for the bordered box, which fills the
    // rest through flex_1.
    return ui::AnyElement(ui::div()
                              .h(ui::px(kImportRowHeight))
                              .padding_bottom(ui::rems(0.5f))
                              .padding_right(ui::rems(0.75f))  // clear of the scrollbar
                              .flex()
                              .flex_col()
                              .child(ui::AnyElement(std::move(box.flex_1()))));
}

}  // namespace

KnownHostsImportDialog::KnownHostsImportDialog(::quorvane::services::known_hosts::ImportReview review,
                                               ImportDialogHandle handle)
    : review_(std::move(review)),
      entries_(std::make_shared<const std::vector<services::vault::types::SshKnownHost>>(std::move(review_.entries))),
      list_(entries_->size(), ui::ListAlignment::top, kImportRowHeight * 2),
      handle_(std::move(handle)) {}

// The result of the single write decides everything here: there is no partial success to report,
// and hide is reached on one path only.
void KnownHostsImportDialog::confirm(ui::App& app) {
    const std::size_t count = entries_->size();
    if (auto saved = import_known_hosts(app, *entries_); !saved) {
        show_import_toast(app, toasts::ToastKind::Error, ::quorvane::services::known_hosts::kImportFailedTitle,
                          saved.error().message());
        // Returning before hide keeps the dialog open. The entries are const and untouched, so
        // another click sends the same batch again.
        return;
    }
    show_import_toast(app, toasts::ToastKind::Success, kImportSucceededTitle, imported_text(count));
    handle_.hide(app);
}

ui::AnyElement KnownHostsImportDialog::render(ui::Window& window, ui::Context<KnownHostsImportDialog>& cx) {
    ui::App& app = cx.app();
    const theme::Theme& theme = theme::app_theme(app);
    const std::string& font = services::app_settings::current_settings(app).terminal.font_family;
    const std::string title = import_title(entries_->size());

    // A virtual list: a file of ten thousand entries builds only the rows in view, at every render.
    const std::size_t count = entries_->size();
    // The list is as tall as its content up to the row limit: 3 entries give 3 * 64 = 192 px,
    // while 10,000 give 6 * 64 = 384 px and scroll.
    const float height = kImportRowHeight * static_cast<float>(std::min(count, kImportVisibleRows));
    // The local copy of the pointer lets the row builder share the vector without capturing the
    // dialog or copying the entries.
    auto entries = entries_;
    // The list is handed indices from 0 to count - 1, not entries. The font and the theme are
    // references in this function but are captured by value, so the builder does not depend on
    // settings that may change later.
    auto list = kit::virtual_list_with_vertical_scrollbar(
        list_, std::views::iota(std::size_t{0}, count),
        [entries, font, theme](std::size_t i, ui::Window&, ui::App&) {
            return entry_row((*entries)[i], i, font, theme);
        },
        {}, window, app);
    auto body = ui::div().w_full().flex().flex_col().gap(ui::rems(0.5f)).min_w(ui::px(0));
    body.child(ui::AnyElement(ui::div()
                                  .id("import-list")
                                  .h(ui::px(height))
                                  .flex()
                                  .flex_col()
                                  .child(ui::AnyElement(std::move(list.flex_1().min_h(ui::px(0)))))));
    // Hashed entries are among the rows above, so this note explains their unreadable names; at
    // zero it is left out altogether.
    if (review_.hashed > 0) {
        body.child(ui::AnyElement(ui::div()
                                      .id("import-hashed")
                                      .text_size(ui::rems(0.75f))
                                      .text_color(theme.text_muted.to_hsla())
                                      .child(ui::text(hashed_entries_text(review_.hashed)))));
    }
    // Unlike the hashed entries, these are not in the list, and the yellow text sets the note
    // apart from the muted one.
    if (review_.revoked > 0) {
        body.child(ui::AnyElement(ui::div()
                                      .id("import-revoked")
                                      .text_size(ui::rems(0.75f))
                                      .text_color(theme.palette.yellow.to_hsla())
                                      .child(ui::text(revoked_left_out_text(review_.revoked)))));
    }

    ui::Div footer = kit::dialog_footer(app);
    // Cancel needs only a copy of the handle: it hides the dialog and writes nothing to the vault.
    footer.child(kit::dialog_button(ui::ElementId(kImportCancelId), kit::ButtonVariant::Secondary)
                     .child(ui::AnyElement(ui::text("Cancel")))
                     .on_click([handle = handle_](const ui::ClickEvent&, ui::Window&, ui::App& a) { handle.hide(a); }));
    // The confirm handler holds the dialog weakly, so it does not keep it alive by itself.
    const ui::WeakEntity<KnownHostsImportDialog> self = cx.weak_entity();
    footer.child(kit::dialog_button(ui::ElementId(kImportConfirmId), kit::ButtonVariant::Primary)
                     .child(ui::AnyElement(ui::text(title)))
                     .on_click([self](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                         // If the dialog is already gone, upgrade yields nothing and the click is
                         // dropped without a write.
                         if (auto open = self.upgrade()) {
                             open->update(a, [&](KnownHostsImportDialog& d, ui::Context<KnownHostsImportDialog>&) {
                                 d.confirm(a);
                             });
                         }
                     }));

    // The tracked handle is the one focus_handle returns, so focus given to the dialog lands on
    // this element. Header and confirm button share one title string and so show the same count.
    return ui::AnyElement(ui::div()
                              .id("known-hosts-import-dialog")
                              .track_focus(focus_)
                              .flex()
                              .flex_col()
                              .gap(ui::rems(1))
                              .min_w(ui::px(0))
                              .child(kit::dialog_header(
                                  kImportDialogIcon, {theme.surface.to_hsla(), theme.text_muted.to_hsla()}, title,
                                  import_subtitle(::quorvane::services::known_hosts::known_hosts_path_label()), app))
                              .child(ui::AnyElement(std::move(body.padding_x(ui::rems(1)))))
                              .child(std::move(footer)));
}

}  // namespace quorvane::screens::app::known_hosts

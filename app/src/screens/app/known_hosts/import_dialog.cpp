#include "quorvane/screens/app/known_hosts/import_dialog.hpp"

#include <fmt/format.h>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/toasts/app_toast.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/button/button.hpp"

namespace quorvane::screens::app::known_hosts {

namespace {

std::string_view plural(std::size_t count) { return count == 1 ? "" : "s"; }

}  // namespace

std::string import_title(std::size_t count) { return fmt::format("Import {} known host{}", count, plural(count)); }

std::string import_subtitle(std::string_view path_label) {
    return fmt::format("Review the local known hosts that will be added to your vault from {}.", path_label);
}

std::string imported_text(std::size_t count) { return fmt::format("Imported {} known host{}.", count, plural(count)); }

quorvane_core::Result<void> import_known_hosts(ui::App& app,
                                               const std::vector<services::vault::types::SshKnownHost>& entries) {
    std::vector<services::vault::VaultMutation> batch;
    batch.reserve(entries.size());
    for (const auto& entry : entries) {
        batch.push_back(services::vault::VaultMutation::upsert(services::vault::types::VaultItemKind::SshKnownHost,
                                                               std::nullopt,
                                                               services::vault::types::to_content_value(entry)));
    }
    auto saved = services::vault::mutate_vault(app, batch);
    if (!saved) {
        QLOG_ERROR("quorvane::screens::app::known_hosts::import_dialog", "failed to import known hosts: {:#}",
                   saved.error());
    }
    return saved;
}

void show_import_toast(ui::App& app, services::toasts::ToastKind kind, std::string_view title, std::string text) {
    services::toasts::AppToast toast;
    toast.kind = kind;
    toast.title = std::string(title);
    toast.description = std::move(text);
    services::toasts::push_toast(app, std::move(toast));
}

std::string revoked_left_out_text(std::size_t count) {
    return fmt::format("{} revoked key{} left out.", count, plural(count));
}

namespace {

namespace kit = components::ui;
namespace toasts = services::toasts;
using ui_primitives::button::Button;

// One entry: the host name (cut with "…" when it does not fit) directly followed by ":port", then the key type; under
// it the fingerprint in the terminal font.
ui::AnyElement entry_row(const services::vault::types::SshKnownHost& entry, std::size_t index, const std::string& font,
                         const theme::Theme& theme) {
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
                    .child(ui::AnyElement(ui::div().flex_shrink_0().child(ui::text(fmt::format(":{}", entry.port)))))))
            .child(ui::AnyElement(ui::div()
                                      .flex_shrink_0()
                                      .text_size(ui::rems(0.75f))
                                      .text_color(theme.text_muted.to_hsla())
                                      .child(ui::text(entry.key_type))));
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
    return ui::AnyElement(ui::div()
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
                              .child(ui::AnyElement(std::move(second))));
}

}  // namespace

KnownHostsImportDialog::KnownHostsImportDialog(::quorvane::services::known_hosts::ImportReview review,
                                               ImportDialogHandle handle)
    : review_(std::move(review)), handle_(std::move(handle)) {}

void KnownHostsImportDialog::confirm(ui::App& app) {
    const std::size_t count = review_.entries.size();
    if (auto saved = import_known_hosts(app, review_.entries); !saved) {
        show_import_toast(app, toasts::ToastKind::Error, ::quorvane::services::known_hosts::kImportFailedTitle,
                          saved.error().message());
        return;
    }
    show_import_toast(app, toasts::ToastKind::Success, kImportSucceededTitle, imported_text(count));
    handle_.hide(app);
}

ui::AnyElement KnownHostsImportDialog::render(ui::Window& window, ui::Context<KnownHostsImportDialog>& cx) {
    ui::App& app = cx.app();
    const theme::Theme& theme = theme::app_theme(app);
    const std::string& font = services::app_settings::current_settings(app).terminal.font_family;
    const std::string title = import_title(review_.entries.size());

    auto body = ui::div().flex().flex_col().gap(ui::rems(0.5f)).min_w(ui::px(0));
    for (std::size_t i = 0; i < review_.entries.size(); ++i) body.child(entry_row(review_.entries[i], i, font, theme));
    if (review_.revoked > 0) {
        body.child(ui::AnyElement(ui::div()
                                      .id("import-revoked")
                                      .text_size(ui::rems(0.75f))
                                      .text_color(theme.palette.yellow.to_hsla())
                                      .child(ui::text(revoked_left_out_text(review_.revoked)))));
    }

    ui::Div footer = kit::dialog_footer(app);
    footer.child(kit::dialog_button(ui::ElementId(kImportCancelId), kit::ButtonVariant::Secondary)
                     .child(ui::AnyElement(ui::text("Cancel")))
                     .on_click([handle = handle_](const ui::ClickEvent&, ui::Window&, ui::App& a) { handle.hide(a); }));
    const ui::WeakEntity<KnownHostsImportDialog> self = cx.weak_entity();
    footer.child(kit::dialog_button(ui::ElementId(kImportConfirmId), kit::ButtonVariant::Primary)
                     .child(ui::AnyElement(ui::text(title)))
                     .on_click([self](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                         if (auto open = self.upgrade()) {
                             open->update(a, [&](KnownHostsImportDialog& d, ui::Context<KnownHostsImportDialog>&) {
                                 d.confirm(a);
                             });
                         }
                     }));

    return ui::AnyElement(
        ui::div()
            .id("known-hosts-import-dialog")
            .track_focus(focus_)
            .flex()
            .flex_col()
            .gap(ui::rems(1))
            .min_w(ui::px(0))
            .child(kit::dialog_header(kImportDialogIcon, {theme.surface.to_hsla(), theme.text_muted.to_hsla()}, title,
                                      import_subtitle(::quorvane::services::known_hosts::known_hosts_path_label()),
                                      app))
            .child(kit::scrollable_dialog_content_key(std::move(body), kit::kDialogScrollKey, window, app))
            .child(std::move(footer)));
}

}  // namespace quorvane::screens::app::known_hosts

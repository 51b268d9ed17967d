#include "quorvane/components/ssh/host_key_dialog/host_key_dialog.hpp"

#include <string_view>
#include <vector>

#include "quorvane/components/ssh/view/prompt_layout.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/components/ui/display_text.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/text.hpp"
#include "quorvane_core/ssh/known_hosts.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/button/button.hpp"

namespace quorvane::components::ssh::host_key_dialog {

using components::ssh::view::answer_on_click;
using components::ssh::view::prompt_body;
using components::ssh::view::prompt_button;
using components::ssh::view::prompt_detail_row;

namespace vault = services::vault;
using services::vault::types::SshKnownHost;
using services::vault::types::VaultItemKind;

void send_decision(const HostKeyPromptData& data, HostKeyDecision decision) {
    if (data.decision_sender) {
        data.decision_sender->send(decision);
    }
}

void save_known_host(::ui::App& app, const HostKeyPromptData& data) {
    SshKnownHost known{std::string(quorvane_core::trim(*data.target.host_name)), data.target.port,
                       std::string(quorvane_core::trim(data.key_type)),
                       std::string(quorvane_core::trim(data.fingerprint))};
    std::optional<vault::Uuid> existing;
    for (const auto& item : vault::vault_items(app).ssh_known_hosts) {
        if (item.content.hostname == known.hostname && item.content.port == known.port &&
            quorvane_core::ssh::same_key_type(item.content.key_type, known.key_type)) {
            existing = item.id;
            break;
        }
    }
    std::vector<vault::VaultMutation> batch{
        vault::VaultMutation::upsert(VaultItemKind::SshKnownHost, existing, vault::types::to_content_value(known))};
    if (auto saved = vault::mutate_vault(app, batch); !saved) {
        QLOG_ERROR("quorvane::components::ssh::host_key_dialog", "failed to save known host: {}",
                   saved.error().message());
    }
}

void HostKeyPromptDialog::close(const std::shared_ptr<bool>& answered, const Handle& dialog, ::ui::App& app) {
    *answered = true;
    dialog.hide(app);
}

void HostKeyPromptDialog::reject(::ui::App& app) const {
    send_decision(data_, HostKeyDecision::Reject);
    close(data_.answered, dialog_, app);
}

void HostKeyPromptDialog::accept_once(::ui::App& app) const {
    send_decision(data_, HostKeyDecision::AcceptOnce);
    close(data_.answered, dialog_, app);
}

void HostKeyPromptDialog::accept_and_save(::ui::App& app) const {
    // The session goes on first; the save cannot hold it up or undo it.
    send_decision(data_, HostKeyDecision::AcceptAndSave);
    save_known_host(app, data_);
    close(data_.answered, dialog_, app);
}

::ui::AnyElement HostKeyPromptDialog::render(::ui::Window&, ::ui::Context<HostKeyPromptDialog>& cx) {
    using components::ui::ButtonVariant;
    const bool changed = data_.key_changed();
    const theme::Theme& theme = theme::app_theme(cx);
    const ::ui::WeakEntity<HostKeyPromptDialog> self = cx.weak_entity();
    auto on = [self](void (HostKeyPromptDialog::*answer)(::ui::App&) const) { return answer_on_click(self, answer); };

    const std::string name = components::ui::short_display_text(*data_.target.name);
    const std::string& address = *data_.target.endpoint;
    components::ui::HeaderIconColors colors{theme.surface.to_hsla(), theme.text_muted.to_hsla()};
    if (changed) {
        colors.foreground = theme.palette.red.to_hsla();
        colors.background = colors.foreground;
        colors.background.a = 0.15f;
    }
    const std::string subtitle = changed
                                     ? "The host key for " + name + " \u2014 " + address +
                                           " no longer matches your vault. Verify the new fingerprint before replacing."
                                     : "The authenticity of host " + name + " \u2014 " + address +
                                           " can't be established. Are you sure you wish to connect?";

    ::ui::Div rows = prompt_body();
    rows.child(prompt_detail_row("Key Type", data_.key_type, cx));
    if (changed) {
        rows.child(prompt_detail_row("Expected", *data_.expected_fingerprint, cx));
        rows.child(prompt_detail_row("Presented", data_.fingerprint, cx));
    } else {
        rows.child(prompt_detail_row("Fingerprint", data_.fingerprint, cx));
    }
    ::ui::Div footer = components::ui::dialog_footer(cx);
    footer.child(
        prompt_button("host-key-reject", "Reject", changed ? ButtonVariant::Secondary : ButtonVariant::Destructive)
            .on_click(on(&HostKeyPromptDialog::reject)));
    if (changed) {
        footer.child(prompt_button("host-key-replace", "Replace Known Host", ButtonVariant::Destructive)
                         .on_click(on(&HostKeyPromptDialog::accept_and_save)));
    } else {
        footer.child(prompt_button("host-key-accept-once", "Accept Once", ButtonVariant::Secondary)
                         .on_click(on(&HostKeyPromptDialog::accept_once)));
        footer.child(prompt_button("host-key-accept-save", "Accept & Save", ButtonVariant::Primary)
                         .on_click(on(&HostKeyPromptDialog::accept_and_save)));
    }
    return ::ui::AnyElement(
        ::ui::div()
            .id("host-key-dialog")
            .track_focus(focus_handle_)
            .flex()
            .flex_col()
            .gap(::ui::rems(1))
            .child(components::ui::dialog_header(changed ? "shield-alert" : "shield-key", colors,
                                                 changed ? "Host Key Changed" : "Verify Host Fingerprint", subtitle, cx)
                       .items_start())
            .child(std::move(rows))
            .child(std::move(footer)));
}

}  // namespace quorvane::components::ssh::host_key_dialog

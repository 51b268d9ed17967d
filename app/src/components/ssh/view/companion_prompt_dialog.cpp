#include "quorvane/components/ssh/view/companion_prompt_dialog.hpp"

#include <vector>

#include "quorvane/components/ssh/view/prompt_layout.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/button/button.hpp"

namespace quorvane::components::ssh::view {

namespace vault = services::vault;
using session::CompanionPromptReason;

CompanionPromptTexts companion_prompt_texts(const CompanionPromptInfo& info) {
    if (const auto* failed = std::get_if<CompanionPromptReason::InstallFailed>(&info.reason.value)) {
        return {"Shell Companion Install Failed", "Retry", failed->error};
    }
    if (const auto* failed = std::get_if<CompanionPromptReason::UpdateFailed>(&info.reason.value)) {
        return {"Shell Companion Update Failed", "Retry", failed->error};
    }
    return {"Install Shell Companion", "Install", std::nullopt};
}

void CompanionPromptDialog::close(const std::shared_ptr<bool>& answered, const Handle& dialog, ui::App& app) {
    *answered = true;
    dialog.hide(app);
}

void CompanionPromptDialog::send(CompanionDecision decision) const {
    if (data_.decision_sender) {
        data_.decision_sender->send(decision);
    }
}

void CompanionPromptDialog::install(ui::App& app) const {
    send(CompanionDecision::Install);
    close(data_.answered, dialog_, app);
}

void CompanionPromptDialog::continue_without(ui::App& app) const {
    send(CompanionDecision::ContinueWithout);
    close(data_.answered, dialog_, app);
}

void CompanionPromptDialog::never_ask_again(ui::App& app) const {
    // The vault says "never" before the session hears the decision.
    for (const auto& host : vault::vault_items(app).ssh_hosts) {
        if (host.id != data_.target.host_id) {
            continue;
        }
        auto body = host.content;
        body.companion_prompt_policy = vault::types::SshCompanionPromptPolicy::Never;
        std::vector<vault::VaultMutation> batch{
            vault::VaultMutation::upsert(vault::types::VaultItemKind::SshHost, host.id, to_content_value(body))};
        if (auto saved = vault::mutate_vault(app, batch); !saved) {
            QLOG_ERROR("quorvane::components::ssh::view", "failed to persist SSH companion prompt preference: {}",
                       saved.error().message());
        }
        break;
    }
    send(CompanionDecision::NeverAskAgain);
    close(data_.answered, dialog_, app);
}

// The structure and the answers; the application kit's header, footer and button looks dress it once the kit is
// part of the build.
ui::AnyElement CompanionPromptDialog::render(ui::Window&, ui::Context<CompanionPromptDialog>& cx) {
    const CompanionPromptTexts texts = companion_prompt_texts(data_.info);
    const ui::WeakEntity<CompanionPromptDialog> self = cx.weak_entity();
    auto on = [self](void (CompanionPromptDialog::*answer)(ui::App&) const) { return answer_on_click(self, answer); };
    ui::Div body = ui::div().flex().flex_col().gap(ui::px(6));
    body.child(prompt_detail_row("Install Path", std::string(kCompanionInstallPath)));
    body.child(prompt_detail_row("Required Version", data_.info.required_version));
    if (data_.info.installed_version) {
        body.child(prompt_detail_row("Installed Version", *data_.info.installed_version));
    }
    if (texts.error) {
        body.child(ui::div().id("companion-error").child(ui::text(*texts.error)));
    }
    using ui_primitives::button::Button;
    return ui::AnyElement(ui::div()
                              .id("companion-dialog")
                              .track_focus(focus_handle_)
                              .flex()
                              .flex_col()
                              .gap(ui::px(12))
                              .padding(ui::px(16))
                              .child(ui::text(std::string(texts.title)))
                              .child(std::move(body))
                              .child(ui::div()
                                         .flex()
                                         .flex_row()
                                         .justify_end()
                                         .gap(ui::px(8))
                                         .child(Button::keyed("companion-continue-without")
                                                    .child(ui::AnyElement(ui::text("Continue without")))
                                                    .on_click(on(&CompanionPromptDialog::continue_without)))
                                         .child(Button::keyed("companion-never-ask")
                                                    .child(ui::AnyElement(ui::text("Never ask again")))
                                                    .on_click(on(&CompanionPromptDialog::never_ask_again)))
                                         .child(Button::keyed("companion-install")
                                                    .child(ui::AnyElement(ui::text(std::string(texts.primary_label))))
                                                    .on_click(on(&CompanionPromptDialog::install)))));
}

}  // namespace quorvane::components::ssh::view

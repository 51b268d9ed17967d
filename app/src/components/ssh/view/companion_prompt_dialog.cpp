/*
 * Shows the shell companion question and turns the clicked button into a decision for the waiting
 * session. Rendering picks the title, button label, explanation and error panel from the prompt's
 * reason, and the buttons reach the answer methods through a weak reference to the dialog. An
 * answer sends its decision first, then sets the shared answered flag and hides the dialog; the
 * "never" answer saves the choice in the vault before all that.
 */
#include "quorvane/components/ssh/view/companion_prompt_dialog.hpp"

#include <vector>

#include "quorvane/components/ssh/view/prompt_layout.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/components/ui/display_text.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/button/button.hpp"

namespace quorvane::components::ssh::view {

namespace vault = services::vault;
using session::CompanionPromptReason;

// Falls through to the first-install texts for a prompt that is not about a failure. Title and
// label are string literals, so the returned views stay valid; the error is a copy, independent of
// the prompt info.
CompanionPromptTexts companion_prompt_texts(const CompanionPromptInfo& info) {
    if (const auto* failed = std::get_if<CompanionPromptReason::InstallFailed>(&info.reason.value)) {
        return {"Shell Companion Install Failed", "Retry", failed->error};
    }
    if (const auto* failed = std::get_if<CompanionPromptReason::UpdateFailed>(&info.reason.value)) {
        return {"Shell Companion Update Failed", "Retry", failed->error};
    }
    return {"Install Shell Companion", "Install", std::nullopt};
}

void CompanionPromptDialog::close(const std::shared_ptr<bool>& answered, const Handle& dialog, ::ui::App& app) {
    *answered = true;
    // The flag has to be set before this, or the dismiss callback could take the closing dialog
    // for an unanswered one and send a second decision.
    dialog.hide(app);
}

void CompanionPromptDialog::send(CompanionDecision decision) const {
    // Without a sender the decision is dropped, and the answer methods still close the dialog.
    if (data_.decision_sender) {
        data_.decision_sender->send(decision);
    }
}

void CompanionPromptDialog::install(::ui::App& app) const {
    send(CompanionDecision::Install);
    close(data_.answered, dialog_, app);
}

void CompanionPromptDialog::continue_without(::ui::App& app) const {
    send(CompanionDecision::ContinueWithout);
    close(data_.answered, dialog_, app);
}

void CompanionPromptDialog::never_ask_again(::ui::App& app) const {
    // The vault says "never" before the session hears the decision.
    for (const auto& host : vault::vault_items(app).ssh_hosts) {
        if (host.id != data_.target.host_id) {
            continue;
        }
        // Works on a copy of the whole content, since the upsert carries all of it and the host's
        // other settings have to go along unchanged.
        auto body = host.content;
        body.companion_prompt_policy = vault::types::SshCompanionPromptPolicy::Never;
        std::vector<vault::VaultMutation> batch{
            vault::VaultMutation::upsert(vault::types::VaultItemKind::SshHost, host.id, to_content_value(body))};
        // A failed save is logged and does not hold back the answer: the session still gets its
        // decision and the dialog closes.
        if (auto saved = vault::mutate_vault(app, batch); !saved) {
            QLOG_ERROR("quorvane::components::ssh::view", "failed to persist SSH companion prompt preference: {}",
                       saved.error().message());
        }
        // An id stands for one host, so the search ends here. If the host is no longer in the
        // vault, nothing is saved and the decision is still sent.
        break;
    }
    send(CompanionDecision::NeverAskAgain);
    close(data_.answered, dialog_, app);
}

::ui::AnyElement CompanionPromptDialog::render(::ui::Window&, ::ui::Context<CompanionPromptDialog>& cx) {
    using components::ui::ButtonVariant;
    const CompanionPromptTexts texts = companion_prompt_texts(data_.info);
    const theme::Theme& theme = theme::app_theme(cx);
    // The click handlers hold a weak reference, so they do not keep the dialog alive after it
    // closes.
    const ::ui::WeakEntity<CompanionPromptDialog> self = cx.weak_entity();
    auto on = [self](void (CompanionPromptDialog::*answer)(::ui::App&) const) { return answer_on_click(self, answer); };

    // The name is dereferenced without a test, so the target has to carry one.
    const std::string name = components::ui::short_display_text(*data_.target.name);
    std::string subtitle;
    if (std::holds_alternative<session::CompanionPromptReason::Missing>(data_.info.reason.value)) {
        subtitle = "Install Quorvane Shell Companion on " + name +
                   " to enable prompt markers, cwd reporting, and autocomplete context. It installs under ~/.quorvane "
                   "and adds guarded shell startup hooks.";
    } else if (std::holds_alternative<session::CompanionPromptReason::InstallFailed>(data_.info.reason.value)) {
        subtitle = "Quorvane could not install Shell Companion on " + name +
                   ". You can retry installation or start a normal SSH shell without rich integration.";
    } else {
        // Every reason other than a missing companion or a failed install lands here, so a new
        // reason needs its own branch to get a fitting text.
        subtitle = "Quorvane could not update Shell Companion on " + name +
                   ". You can retry the update or start a normal SSH shell with the current remote setup.";
    }

    ::ui::Div body = prompt_body();
    body.child(prompt_detail_row("Install Path", std::string(kCompanionInstallPath), cx));
    body.child(prompt_detail_row("Required Version", data_.info.required_version, cx));
    if (data_.info.installed_version) {
        body.child(prompt_detail_row("Installed Version", *data_.info.installed_version, cx));
    }
    if (texts.error) {
        body.child(prompt_error_panel(*texts.error, cx));
    }
    return ::ui::AnyElement(
        ::ui::div()
            .id("companion-dialog")
            .track_focus(focus_handle_)
            .flex()
            .flex_col()
            .gap(::ui::rems(1))
            .child(components::ui::dialog_header("square-terminal",
                                                 {theme.surface.to_hsla(), theme.text_muted.to_hsla()}, texts.title,
                                                 subtitle, cx)
                       .items_start())
            .child(std::move(body))
            .child(components::ui::dialog_footer(cx)
                       .child(prompt_button("companion-continue-without", "Continue without", ButtonVariant::Secondary)
                                  .on_click(on(&CompanionPromptDialog::continue_without)))
                       .child(prompt_button("companion-never-ask", "Never ask again", ButtonVariant::Secondary)
                                  .on_click(on(&CompanionPromptDialog::never_ask_again)))
                       .child(prompt_button("companion-install", texts.primary_label, ButtonVariant::Primary)
                                  .on_click(on(&CompanionPromptDialog::install)))));
}

}  // namespace quorvane::components::ssh::view

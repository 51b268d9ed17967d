/*
 * Adds a saved public key to a host's server, connecting with the host's own login. create picks a
 * starting key and builds the inputs; submit copies the vault lists and typed secrets into a job,
 * and a background executor runs it while the dialog waits. The outcome returns through
 * await_install to finish_install, which closes the dialog or shows the error. When the login was
 * refused, it also turns on an account password field for the next attempt. installing_ and the
 * handle's close behaviour change together: submit locks both before the job starts, and
 * finish_install releases both.
 */
#include "quorvane/screens/app/hosts/install_ssh_key_dialog.hpp"

#include <fmt/format.h>

#include <utility>

#include "quorvane/components/ssh/session/public_key_install.hpp"
#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/components/ui/display_text.hpp"
#include "quorvane/components/ui/form_field.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/components/ui/loading_spinner.hpp"
#include "quorvane/components/ui/select.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/toasts/app_toast.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"
#include "quorvane_core/lib/text.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/future.hpp"
#include "ui_framework/task.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/select/select.hpp"

namespace quorvane::screens::app::hosts {

namespace kit = components::ui;
namespace types = services::vault::types;
using components::ssh::session::InstallPublicKeyStatus;
using services::toasts::AppToast;
using services::toasts::ToastKind;
using types::SshHost;
using types::SshHostAuth;
using types::SshIdentity;
using types::SshKey;
using types::VaultItem;

// Keeps the order of the vault's key list, which matters because initial_install_key falls back to
// the first option.
std::vector<InstallableKeyOption> installable_key_options(const std::vector<VaultItem<SshKey>>& keys) {
    std::vector<InstallableKeyOption> options;
    options.reserve(keys.size());
    for (const auto& key : keys) {
        options.push_back({key.content.name, key.content.fingerprint, key.id});
    }
    return options;
}

// Prefers the key the host already logs in with, whether set directly or through a saved identity.
// With keys A and B, a host whose identity uses B starts on B, while a host that names no key
// starts on A. With no keys at all the result is nullopt.
std::optional<Uuid> initial_install_key(const SshHost& host, const std::vector<VaultItem<SshIdentity>>& identities,
                                        const std::vector<InstallableKeyOption>& options) {
    // Stays empty when the login names neither a key nor an identity, or when the identity is not
    // in the list.
    std::optional<Uuid> wanted;
    if (const auto* key = std::get_if<SshHostAuth::Key>(&host.auth.value)) {
        wanted = key->key_id;
    } else if (const auto* identity = std::get_if<SshHostAuth::Identity>(&host.auth.value)) {
        for (const auto& item : identities) {
            if (item.id == identity->identity_id) {
                wanted = item.content.key_id;
                break;
            }
        }
    }
    // The host may still name a key that is not among the options. Such an id is not returned, so
    // the select does not start on a value it has no item for.
    if (wanted) {
        for (const auto& option : options) {
            if (option.key_id == *wanted) return option.key_id;
        }
    }
    if (options.empty()) return std::nullopt;
    return options.front().key_id;
}

// A fingerprint of white space alone counts as missing: " SHA256:ab " gives "SHA256:ab", and "  "
// gives the unavailable text.
std::string fingerprint_line(std::string_view fingerprint) {
    const std::string_view trimmed = quorvane_core::trim(fingerprint);
    return trimmed.empty() ? std::string("Fingerprint unavailable") : std::string(trimmed);
}

namespace {

// What the background job works on: copies taken at the submit, so later vault changes do not reach it.
struct InstallJob {
    Uuid host_id;
    // The key to add to the server. The passphrase below belongs to the key the connection logs in
    // with, which may be a different one.
    Uuid key_id;
    quorvane_core::SecureBytes passphrase;        // as typed; wiped with the job
    quorvane_core::SecureBytes account_password;  // as typed after a refused login; wiped with the job
    std::vector<VaultItem<SshHost>> hosts;
    std::vector<VaultItem<SshIdentity>> identities;
    std::vector<VaultItem<SshKey>> keys;
    std::vector<VaultItem<types::SshKnownHost>> known_hosts;
};

// Turns the job into the request and runs it on the calling thread, so it belongs on the
// background executor. An empty secret is left out of the request instead of being sent as an
// empty string.
quorvane_core::Result<InstallPublicKeyStatus> run_install_job(const InstallJob& job) {
    // The request takes the passphrase as text: this one copy lives for the call only.
    std::optional<std::string> passphrase;
    if (!job.passphrase.empty()) {
        // The length is passed along because the buffer is raw bytes with no promise of a closing
        // null.
        passphrase.emplace(reinterpret_cast<const char*>(job.passphrase.data()), job.passphrase.size());
    }
    components::ssh::session::InstallPublicKeyRequest request{
        job.host_id, job.key_id, std::move(passphrase), job.hosts, job.identities, job.keys, job.known_hosts};
    if (!job.account_password.empty()) {
        request.account_password.emplace(reinterpret_cast<const char*>(job.account_password.data()),
                                         job.account_password.size());
    }
    auto outcome = components::ssh::session::install_public_key_on_host(request);
    // The request needs its text copies during the call, so they are wiped right after it. A
    // failed install comes back as a value in outcome, so this step runs for failures as well as
    // successes.
    if (request.connection_key_passphrase) quorvane_core::wipe_text(*request.connection_key_passphrase);
    if (request.account_password) quorvane_core::wipe_text(*request.account_password);
    return outcome;
}

AppToast toast(ToastKind kind, std::string title, std::string description) {
    AppToast out;
    out.kind = kind;
    out.title = std::move(title);
    out.description = std::move(description);
    return out;
}

// Shows the outcome to the user. A failure fills error and leaves the dialog open for another try;
// a success pushes a toast and hides it.
void apply_outcome(const InstallSshKeyDialog::Handle& dialog, ui::App& app,
                   const quorvane_core::Result<InstallPublicKeyStatus>& outcome, std::optional<std::string>& error) {
    // Undoes the lock set by submit. It comes before the branches so that a failed attempt also
    // leaves a dialog the user can close.
    dialog.set_close_behavior(true, true, app);
    if (!outcome) {
        error = outcome.error().message();
        services::toasts::push_toast(app, toast(ToastKind::Error, "SSH key install failed", *error));
        return;
    }
    // A key that is already there counts as success. Every other status gets the "installed"
    // toast, so a new status that means something else needs its own branch here.
    if (*outcome == InstallPublicKeyStatus::AlreadyPresent) {
        services::toasts::push_toast(app, toast(ToastKind::Success, "Public key already installed",
                                                "That public key is already installed on the server."));
    } else {
        services::toasts::push_toast(
            app, toast(ToastKind::Success, "Public key installed", "Public key installed on the server."));
    }
    dialog.hide(app);
}

// The job handed to the background executor. Kept out of the coroutine below: GCC 12 mishandles lambdas with
// captures built inside a co_await expression.
ui::Future<quorvane_core::Result<InstallPublicKeyStatus>> start_install(ui::App& app, InstallJob job) {
    // The closure owns the job, so the secrets last as long as the closure and are wiped when it
    // is destroyed.
    return app.background_executor().spawn([job = std::move(job)] { return run_install_job(job); });
}

// The outcome task: waits on the background job, then applies its result to the dialog if it is still there.
ui::Task<void> await_install(ui::WeakEntity<InstallSshKeyDialog> self, ui::App& app, InstallJob job,
                             InstallSshKeyDialog::Handle dialog) {
    auto outcome = co_await start_install(app, std::move(job));
    // Checked after the wait, since the dialog may have gone while the job ran. In that case the
    // outcome is dropped, toast included, because finish_install is what leads to the toast.
    auto open = self.upgrade();
    if (!open) co_return;
    open->update(app, [&](InstallSshKeyDialog& view, ui::Context<InstallSshKeyDialog>& cx) {
        view.finish_install(outcome, dialog, cx);
    });
}

}  // namespace

// The account password input is not a parameter: create sets it afterwards, which is why submit
// and render test it before use.
InstallSshKeyDialog::InstallSshKeyDialog(VaultItem<SshHost> host, std::vector<InstallableKeyOption> options,
                                         ui::Entity<ui_primitives::select::SelectState<Uuid>> key_select,
                                         ui::Entity<ui_primitives::input::SingleLineInput> passphrase_input,
                                         Handle dialog)
    : host_(std::move(host)),
      key_options_(std::move(options)),
      dialog_(std::move(dialog)),
      key_select_(std::move(key_select)),
      passphrase_input_(std::move(passphrase_input)) {}

// The key options are a snapshot from the moment the dialog opens, whereas submit reads the vault
// again. A key added in between is therefore not offered until the dialog is opened anew.
ui::Entity<InstallSshKeyDialog> InstallSshKeyDialog::create(ui::App& app, VaultItem<SshHost> host, Handle dialog) {
    const auto& items = services::vault::vault_items(app);
    std::vector<InstallableKeyOption> options = installable_key_options(items.ssh_keys);
    const std::optional<Uuid> initial = initial_install_key(host.content, items.ssh_identities, options);
    auto key_select = app.make_entity<ui_primitives::select::SelectState<Uuid>>(
        [&](ui::Context<ui_primitives::select::SelectState<Uuid>>&) {
            ui_primitives::select::SelectState<Uuid> state;
            for (const auto& option : options) {
                state.child(ui_primitives::select::SelectItem<Uuid>()
                                .child(ui::text(option.label))
                                .label(option.label)
                                .value(option.key_id));
            }
            // Set directly on the new state. An empty value, when there are no keys, leaves the
            // select on its placeholder.
            state.selected = initial;
            return state;
        });
    const auto masked_input = [](ui::Context<ui_primitives::input::SingleLineInput>& cx) {
        ui_primitives::input::SingleLineInput input = kit::input(cx);
        input.masked = true;
        input.set_placeholder("None", cx);
        return input;
    };
    // Both inputs are made up front, though the account password one is neither drawn nor read
    // until a login has been refused.
    auto passphrase = app.make_entity<ui_primitives::input::SingleLineInput>(masked_input);
    auto account_password = app.make_entity<ui_primitives::input::SingleLineInput>(masked_input);
    return app.make_entity<InstallSshKeyDialog>([&](ui::Context<InstallSshKeyDialog>& cx) {
        // The select re-renders the dialog: the fingerprint line follows the choice.
        cx.observe(key_select, [](InstallSshKeyDialog&, const ui::Entity<ui_primitives::select::SelectState<Uuid>>&,
                                  ui::Context<InstallSshKeyDialog>& c) {
              c.notify();
          }).detach();
        // The options can be moved away here because the select was filled from them above.
        InstallSshKeyDialog made(std::move(host), std::move(options), key_select, passphrase, std::move(dialog));
        made.account_password_input_ = account_password;
        return made;
    });
}

// Starts one attempt: checks the choice, copies what the job needs, locks the dialog, then hands
// over to await_install. It returns while the job is still running, so the result is not known
// here.
void InstallSshKeyDialog::submit(ui::Context<InstallSshKeyDialog>& cx) {
    // Holds even if a call arrives by some way other than the disabled button, so two jobs of one
    // dialog do not overlap.
    if (installing_) return;
    const std::optional<Uuid> selected = key_select_.read(cx).selected;
    if (!selected) {
        error_ = std::string(kSelectKeyError);
        cx.notify();
        return;
    }
    const auto& items = services::vault::vault_items(cx);
    // The values follow the field order of InstallJob, and the {} is the account password, empty
    // unless the block below fills it. The vault lists are read now, so edits made since the
    // dialog opened are included. The passphrase field keeps its text, so a retry sends it again.
    InstallJob job{host_.id,
                   *selected,
                   quorvane_core::SecureBytes(quorvane_core::as_bytes(passphrase_input_.read(cx).core.content.view())),
                   {},
                   items.ssh_hosts,
                   items.ssh_identities,
                   items.ssh_keys,
                   items.ssh_known_hosts};
    // False on the first attempt, so that one goes out with the host's saved login and no account
    // password.
    if (password_asked_ && account_password_input_) {
        // Taken for this attempt only: the field is emptied at once and the copy goes with the job.
        job.account_password =
            quorvane_core::SecureBytes(quorvane_core::as_bytes(account_password_input_->read(cx).core.content.view()));
        account_password_input_->update(
            cx, [](ui_primitives::input::SingleLineInput& input,
                   ui::Context<ui_primitives::input::SingleLineInput>& c) { input.set_content_silent("", c); });
    }
    // Removes the last attempt's message, so that it does not stay on screen beside the spinner.
    error_.reset();
    installing_ = true;
    // Has to come before the spawn, so that the release in apply_outcome follows this lock. It
    // keeps the dialog open while the job runs, in line with the disabled Cancel button.
    dialog_.set_close_behavior(false, false, cx);
    cx.notify();
    // mutable lets the job and the handle be moved out of the closure instead of copying the
    // secrets once more. The task gets only a weak handle, so waiting does not keep the dialog
    // alive.
    cx.spawn([job = std::move(job), dialog = dialog_](ui::WeakEntity<InstallSshKeyDialog> self, ui::App& app) mutable {
          return await_install(std::move(self), app, std::move(job), std::move(dialog));
      }).detach();
}

// Ends an attempt on the dialog's side. A refused login is recognised from the error's message
// text, so the wording of that message is part of how this works.
void InstallSshKeyDialog::finish_install(const quorvane_core::Result<InstallPublicKeyStatus>& outcome,
                                         const Handle& dialog, ui::Context<InstallSshKeyDialog>& cx) {
    installing_ = false;
    // Must run before the refusal check: it writes the plain message to error_, which the check
    // may then replace with a longer one. The toast has been pushed by then and keeps the plain
    // message.
    apply_outcome(dialog, cx, outcome, error_);
    if (!outcome && components::ssh::session::install_login_refused(outcome.error().message())) {
        // As ssh-copy-id does: the host's own login was refused, so the account's password is asked for.
        password_asked_ = true;
        error_ = fmt::format("{} Enter the password of the account on the server to install the key.",
                             outcome.error().message());
    }
    cx.notify();
}

ui::AnyElement InstallSshKeyDialog::render(ui::Window& window, ui::Context<InstallSshKeyDialog>& cx) {
    const theme::Theme& theme = theme::app_theme(cx);
    const ui::WeakEntity<InstallSshKeyDialog> self = cx.weak_entity();

    ui::Div body = ui::div().flex().flex_col().gap(ui::rems(0.75f));
    // Holds the missing-key message from submit or the failure text from finish_install.
    if (error_) body.child(kit::form_error(cx, *error_));
    body.child(ui::div()
                   .text_size(ui::rems(0.875f))
                   .text_color(theme.text_muted.to_hsla())
                   .child(ui::text(fmt::format("This connects to {}:{} using the host's saved auth method and appends "
                                               "the selected public key to ~/.ssh/authorized_keys.",
                                               kit::short_display_text(host_.content.hostname), host_.content.port))));
    ui::Div key_row = ui::div().flex().flex_col().gap(ui::rems(0.375f));
    key_row.child(kit::label_inner(cx, "Public key", false));
    key_row.child(kit::SelectExt::select_variant(kit::select(key_select_)
                                                     .id("install-key-select")
                                                     .placeholder(key_options_.empty() ? "None" : "Production Ed25519"),
                                                 cx));
    // Looks the selected id up among the options taken at opening. With nothing selected, no
    // fingerprint line is drawn.
    if (const auto selected = key_select_.read(cx).selected) {
        for (const auto& option : key_options_) {
            if (option.key_id != *selected) continue;
            key_row.child(ui::div()
                              .id("install-key-fingerprint")
                              .whitespace_break_anywhere()
                              // Monospaced, as fingerprints are wherever they are checked: every key's line then
                              // takes the same width, and the dialog's height no longer depends on the key.
                              .font_family(services::app_settings::current_settings(cx).terminal.font_family)
                              .text_size(ui::rems(0.75f))
                              .text_color(theme.text_muted.to_hsla())
                              .child(ui::text(fingerprint_line(option.fingerprint))));
            break;
        }
    }
    body.child(std::move(key_row));
    body.child(ui::div()
                   .flex()
                   .flex_col()
                   .gap(ui::rems(0.375f))
                   .child(kit::label_inner(cx, "Connection key passphrase", false))
                   .child(ui::view(passphrase_input_)));
    // The same test as in submit, so the field is on screen exactly when its text would be sent.
    if (password_asked_ && account_password_input_) {
        body.child(ui::div()
                       .id("install-key-account-password")
                       .flex()
                       .flex_col()
                       .gap(ui::rems(0.375f))
                       .child(kit::label_inner(cx, "Account password (used once, not saved)", false))
                       .child(ui::view(*account_password_input_)));
    }

    ui::Div footer = kit::dialog_footer(cx);
    // Disabled during an install, since the connection is not stopped by closing the dialog: the
    // job has no link back to it.
    ui_primitives::button::Button cancel =
        kit::dialog_button(ui::ElementId("install-key-cancel"), kit::ButtonVariant::Secondary)
            .disabled(installing_)
            .child(ui::AnyElement(ui::text("Cancel")))
            .on_click([self](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                if (auto open = self.upgrade()) open->read(app).dialog_.hide(app);
            });
    // Also disabled when there are no keys, so the missing-key error in submit is a second line of
    // defence.
    ui_primitives::button::Button install =
        kit::dialog_button(ui::ElementId("install-key-submit"), kit::ButtonVariant::Primary)
            .disabled(installing_ || key_options_.empty())
            .on_click([self](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                if (auto open = self.upgrade()) {
                    open->update(
                        app, [](InstallSshKeyDialog& view, ui::Context<InstallSshKeyDialog>& c) { view.submit(c); });
                }
            });
    // The label is added last because it depends on the state: a spinner with text while the job
    // runs, plain text otherwise. finish_install clears the flag and notifies, which brings the
    // plain label back.
    if (installing_) {
        install.child(ui::AnyElement(kit::loading_spinner(ui::rems(0.875f), cx)))
            .child(ui::AnyElement(ui::text("Installing Key...")));
    } else {
        install.child(ui::AnyElement(ui::text("Install Key")));
    }
    footer.child(std::move(cancel)).child(std::move(install));

    kit::HeaderIconColors colors{theme.surface.to_hsla(), theme.text_muted.to_hsla()};
    return ui::AnyElement(
        ui::div()
            .id("install-key-dialog")
            .w_full()  // as wide as the panel: the fields take its width, not their content's
            .track_focus(focus_handle_)
            .flex()
            .flex_col()
            .gap(ui::rems(1))
            .child(kit::dialog_header(
                "server", colors, "Install Public Key",
                fmt::format("Add a saved public key to {}.", kit::short_display_text(host_.content.name)), cx))
            .child(kit::scrollable_dialog_content_key(std::move(body), kit::kDialogScrollKey, window, cx))
            .child(std::move(footer)));
}

}  // namespace quorvane::screens::app::hosts

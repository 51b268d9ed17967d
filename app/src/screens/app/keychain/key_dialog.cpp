#include "quorvane/screens/app/keychain/key_dialog.hpp"

#include <utility>
#include <vector>

#include "quorvane/services/vault/vault.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane::screens::app::keychain {

namespace keys = quorvane_core::keys;
using quorvane_core::Result;

namespace {

types::SshKeyType stored_type(keys::SshKeyType type) {
    switch (type) {
        case keys::SshKeyType::Ed25519:
            return types::SshKeyType::Ed25519;
        case keys::SshKeyType::Rsa2048:
            return types::SshKeyType::Rsa2048;
        case keys::SshKeyType::Rsa4096:
            return types::SshKeyType::Rsa4096;
    }
    return types::SshKeyType::Ed25519;
}

keys::SshKeyType codec_type(types::SshKeyType type) {
    switch (type) {
        case types::SshKeyType::Ed25519:
            return keys::SshKeyType::Ed25519;
        case types::SshKeyType::Rsa2048:
            return keys::SshKeyType::Rsa2048;
        case types::SshKeyType::Rsa4096:
            return keys::SshKeyType::Rsa4096;
    }
    return keys::SshKeyType::Ed25519;
}

void changed(ui::App& app, const KeyDialogModel& dialog) {
    if (dialog.on_change) dialog.on_change(app);
}

void clear_key_preview_state(KeyDialogModel& dialog) { dialog.preview = KeyPreview{}; }

KeyPreview preview_of(const keys::DerivedKeyData& data) {
    return KeyPreview{data.public_key, data.fingerprint, data.is_encrypted};
}

// The check the private key's field runs, worded by the mode at the time of the check.
std::optional<std::string> private_key_error(const KeyDialogModel& dialog) {
    if (!quorvane_core::is_blank(dialog.private_key)) return std::nullopt;
    return std::string(dialog.import_layout() ? kPrivateKeyRequired : kGenerateBeforeSaving);
}

std::optional<std::string> name_error(const KeyDialogModel& dialog) {
    if (!quorvane_core::is_blank(dialog.name)) return std::nullopt;
    return std::string(kNameRequired);
}

// Once the form was submitted, every change re-checks its field.
void revalidate(KeyDialogModel& dialog) {
    if (!dialog.submitted_once) return;
    dialog.name_error = name_error(dialog);
    dialog.private_key_error = private_key_error(dialog);
}

void fail_save(ui::App& app, KeyDialogModel& dialog, const quorvane_core::Error& error, bool on_private_key) {
    dialog.submitting = false;
    if (!dialog.open) return;
    if (on_private_key) dialog.private_key_error = error.message();
    dialog.form_error = error.message();
    changed(app, dialog);
}

}  // namespace

std::string_view key_type_label(types::SshKeyType type) {
    switch (type) {
        case types::SshKeyType::Ed25519:
            return "Ed25519";
        case types::SshKeyType::Rsa2048:
            return "RSA 2048";
        case types::SshKeyType::Rsa4096:
            return "RSA 4096";
    }
    return "Ed25519";
}

types::SshKeyType key_type_from_text(std::string_view text) {
    const auto type = keys::ssh_key_type_from_text(text);
    return type ? stored_type(*type) : types::SshKeyType::Ed25519;
}

KeyDialogWork KeyDialogWork::background() {
    KeyDialogWork work;
    work.derive = [](ui::App& app, std::string text) {
        return app.background_executor().spawn([text = std::move(text)] { return keys::derive_key_data(text); });
    };
    work.encrypt = [](ui::App& app, std::string text, std::string passphrase) {
        return app.background_executor().spawn([text = std::move(text), passphrase = std::move(passphrase)] {
            return keys::encrypt_private_key(text, passphrase);
        });
    };
    work.generate = [](ui::App& app, keys::SshKeyType type) {
        return app.background_executor().spawn(
            [type] { return keys::generate_key_pair(type, keys::default_key_comment()); });
    };
    return work;
}

SharedKeyDialog new_key_dialog(std::optional<types::VaultItem<types::SshKey>> existing) {
    auto dialog = std::make_shared<KeyDialogModel>();
    if (!existing) return dialog;
    const types::SshKey& key = existing->content;
    dialog->name = key.name;
    dialog->passphrase = key.passphrase.value_or("");
    dialog->private_key = key.private_key;
    dialog->key_type = key.key_type;
    dialog->mode = KeyDialogMode::Import;
    // One reading here, on the UI thread: a saved key is read once when its dialog opens.
    const auto read = key.private_key.empty() ? Result<keys::DerivedKeyData>(quorvane_core::fail("empty"))
                                              : keys::derive_key_data(quorvane_core::trim(key.private_key));
    if (read && (key.public_key.empty() || key.fingerprint.empty())) {
        dialog->preview = preview_of(*read);
    } else if (read) {
        dialog->preview = KeyPreview{key.public_key, key.fingerprint, read->is_encrypted};
    } else {
        dialog->preview = KeyPreview{key.public_key, key.fingerprint, key.is_encrypted};
    }
    dialog->existing_key = std::move(existing);
    return dialog;
}

void change_private_key(ui::App& app, const SharedKeyDialog& dialog, const KeyDialogWork& work, std::string text) {
    dialog->private_key = text;
    dialog->latest_private_key = text;
    dialog->form_error.reset();
    revalidate(*dialog);
    if (quorvane_core::is_blank(text)) {
        clear_key_preview_state(*dialog);
        changed(app, *dialog);
        return;
    }
    changed(app, *dialog);
    auto reading = work.derive(app, std::string(quorvane_core::trim(text)));
    app.spawn([dialog, text = std::move(text), reading = std::move(reading)](ui::App& app) mutable -> ui::Task<void> {
           Result<keys::DerivedKeyData> read = co_await std::move(reading);
           // A newer text was typed meanwhile: its own reading decides.
           if (dialog->latest_private_key != text) co_return;
           if (read) {
               dialog->preview = preview_of(*read);
           } else {
               clear_key_preview_state(*dialog);
           }
           changed(app, *dialog);
       })
        .detach();
}

void change_key_type(ui::App& app, const SharedKeyDialog& dialog, std::optional<types::SshKeyType> type) {
    dialog->key_type = type;
    // A generation of the former type must not land afterwards.
    ++dialog->generation_epoch;
    if (type) dialog->key_type_error.reset();
    if (dialog->mode == KeyDialogMode::Generate && !quorvane_core::is_blank(dialog->private_key)) {
        clear_key_preview_state(*dialog);
        // The generated key goes; the user's last typed text stays what decides pending readings.
        dialog->private_key.clear();
        dialog->form_error.reset();
    }
    changed(app, *dialog);
}

void change_mode(ui::App& app, const SharedKeyDialog& dialog, KeyDialogMode mode) {
    dialog->mode = mode;
    dialog->generating = false;
    ++dialog->generation_epoch;
    dialog->private_key.clear();
    dialog->form_error.reset();
    dialog->private_key_error.reset();
    dialog->key_type_error.reset();
    ++dialog->field_errors_cleared;
    clear_key_preview_state(*dialog);
    dialog->latest_private_key.clear();
    changed(app, *dialog);
}

void change_name(ui::App& app, const SharedKeyDialog& dialog, std::string name) {
    dialog->name = std::move(name);
    dialog->form_error.reset();
    revalidate(*dialog);
    changed(app, *dialog);
}

void change_passphrase(ui::App& app, const SharedKeyDialog& dialog, std::string passphrase) {
    dialog->passphrase = std::move(passphrase);
    dialog->form_error.reset();
    changed(app, *dialog);
}

void generate(ui::App& app, const SharedKeyDialog& dialog, const KeyDialogWork& work) {
    if (dialog->generating || dialog->submitting) return;
    if (!dialog->key_type) {
        dialog->key_type_error = std::string(kSelectKeyType);
        changed(app, *dialog);
        return;
    }
    const std::uint64_t epoch = ++dialog->generation_epoch;
    dialog->generating = true;
    dialog->running_generation = epoch;
    changed(app, *dialog);
    auto pair = work.generate(app, codec_type(*dialog->key_type));
    app.spawn([dialog, epoch, pair = std::move(pair)](ui::App& app) mutable -> ui::Task<void> {
           Result<keys::GeneratedKeyPair> generated = co_await std::move(pair);
           const bool current = dialog->generation_epoch == epoch && dialog->open;
           if (dialog->running_generation == epoch) dialog->generating = false;
           if (!current) {
               // Superseded by a mode or key-type change, a newer generation or the close: whatever the user has
               // now (a pasted key, another type's key) stays.
               changed(app, *dialog);
               co_return;
           }
           if (!generated) {
               dialog->private_key_error = "Failed to generate key pair: " + generated.error().message();
               changed(app, *dialog);
               co_return;
           }
           dialog->private_key = generated->private_key;
           dialog->form_error.reset();
           dialog->private_key_error.reset();
           dialog->key_type_error.reset();
           ++dialog->field_errors_cleared;
           dialog->preview = KeyPreview{generated->public_key, generated->fingerprint, false};
           changed(app, *dialog);
       })
        .detach();
}

void close_key_dialog(ui::App& app, const SharedKeyDialog& dialog) {
    if (!dialog->open) return;
    dialog->open = false;
    ++dialog->generation_epoch;
    changed(app, *dialog);
}

ui::Task<std::optional<types::Uuid>> save_key(ui::App& app, SharedKeyDialog dialog, KeyDialogWork work) {
    if (dialog->submitting || !dialog->open) co_return std::nullopt;
    dialog->submitted_once = true;
    dialog->form_error.reset();
    dialog->name_error = name_error(*dialog);
    dialog->private_key_error = private_key_error(*dialog);
    if (dialog->name_error || dialog->private_key_error) {
        changed(app, *dialog);
        co_return std::nullopt;
    }
    dialog->submitting = true;
    changed(app, *dialog);

    // Copies of the values: the user may go on typing while the steps run.
    const std::string passphrase = dialog->passphrase;
    const std::string name(quorvane_core::trim(dialog->name));
    std::string private_key(quorvane_core::trim(dialog->private_key));
    const bool encrypt = !dialog->import_layout() && !passphrase.empty();

    if (encrypt) {
        Result<std::string> sealed = co_await work.encrypt(app, private_key, passphrase);
        if (!sealed) {
            fail_save(app, *dialog, sealed.error(), true);
            co_return std::nullopt;
        }
        private_key = std::move(*sealed);
    }
    Result<keys::DerivedKeyData> read = co_await work.derive(app, private_key);
    if (!read) {
        fail_save(app, *dialog, read.error(), true);
        co_return std::nullopt;
    }
    if (!dialog->open) {
        // Cancelled before the write: nothing is saved.
        dialog->submitting = false;
        co_return std::nullopt;
    }

    types::SshKey key;
    key.name = name;
    key.key_type = stored_type(read->key_type);
    key.private_key = std::move(private_key);
    key.public_key = read->public_key;
    if (!passphrase.empty()) key.passphrase = passphrase;
    key.fingerprint = read->fingerprint;
    key.is_encrypted = read->is_encrypted;

    std::optional<types::Uuid> id;
    if (dialog->existing_key) id = dialog->existing_key->id;
    std::vector<services::vault::VaultMutation> batch{
        services::vault::VaultMutation::upsert(types::VaultItemKind::SshKey, id, types::to_content_value(key))};
    auto saved = services::vault::mutate_vault(app, batch);
    if (!saved) {
        QLOG_ERROR("quorvane::screens::app::keychain::key_dialog", "failed to save key: {}", saved.error().message());
        fail_save(app, *dialog, saved.error(), false);
        co_return std::nullopt;
    }
    dialog->submitting = false;
    close_key_dialog(app, dialog);
    co_return std::get<services::vault::VaultMutation::Upsert>(batch[0].change).id;
}

std::string_view encryption_line(const KeyDialogModel& dialog) {
    if (dialog.import_layout())
        return dialog.preview.is_encrypted ? "Encrypted private key" : "Unencrypted private key";
    return dialog.passphrase.empty() ? "Will be saved unencrypted" : "Will be encrypted on save";
}

bool private_key_concealed(const KeyDialogModel& dialog, bool conceal_secrets) {
    return conceal_secrets && !dialog.revealed && !quorvane_core::is_blank(dialog.private_key) &&
           (dialog.editing() || dialog.mode == KeyDialogMode::Generate);
}

}  // namespace quorvane::screens::app::keychain

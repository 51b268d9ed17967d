#pragma once
// The key dialog's state and behaviour, without drawing: a new key generated here or pasted (Import), or a saved
// key edited; the pasted text read in the background for its preview (public key, fingerprint, encryption), where
// only the reading of the latest text applies; key generation in the background, whose result is dropped once the
// mode, the key type or a newer generation superseded it or the dialog closed; and the save (encrypt, read, upsert).
//
// All of it runs on the UI thread; the reading, the encryption and the generation run on the background executor
// through `KeyDialogWork`. Secrets (the private key, the passphrase) never reach a log line or a shown error: the
// errors shown are the key codec's, which name no part of the text they were given.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/services/vault/types.hpp"
#include "quorvane_core/keys/key_data.hpp"
#include "quorvane_core/lib/error.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/future.hpp"
#include "ui_framework/task.hpp"

namespace quorvane::screens::app::keychain {

namespace types = services::vault::types;

enum class KeyDialogMode : std::uint8_t { Generate = 0, Import = 1 };

inline constexpr std::string_view kNameRequired = "Name is required";
inline constexpr std::string_view kGenerateBeforeSaving = "Generate a key pair before saving";
inline constexpr std::string_view kPrivateKeyRequired = "Private key is required";
inline constexpr std::string_view kSelectKeyType = "Select a key type before generating";

// "Ed25519", "RSA 2048", "RSA 4096": the select's labels and the cards' search words.
std::string_view key_type_label(types::SshKeyType type);
// "ed25519", "rsa2048", "rsa4096" as the form holds it; any other text reads as Ed25519.
types::SshKeyType key_type_from_text(std::string_view text);

// What the dialog shows of the current private key.
struct KeyPreview {
    std::optional<std::string> public_key;
    std::optional<std::string> fingerprint;
    bool is_encrypted = false;

    bool operator==(const KeyPreview&) const = default;
};

// The background steps; `background()` runs the key codec on the application's background executor. A test hands
// its own futures in to decide the order results arrive in.
struct KeyDialogWork {
    std::function<ui::Future<quorvane_core::Result<quorvane_core::keys::DerivedKeyData>>(ui::App&, std::string)> derive;
    std::function<ui::Future<quorvane_core::Result<std::string>>(ui::App&, std::string, std::string)> encrypt;
    std::function<ui::Future<quorvane_core::Result<quorvane_core::keys::GeneratedKeyPair>>(
        ui::App&, quorvane_core::keys::SshKeyType)>
        generate;

    static KeyDialogWork background();
};

// The dialog's state. It is shared (by the view, its handlers and the background tasks that apply results), and
// touched only on the UI thread.
struct KeyDialogModel {
    // Values of the form.
    std::string name;
    std::string passphrase;
    std::string private_key;
    std::optional<types::SshKeyType> key_type = types::SshKeyType::Ed25519;  // none: nothing chosen in the select

    // Errors shown under the fields and on the form.
    std::optional<std::string> name_error;
    std::optional<std::string> key_type_error;
    std::optional<std::string> private_key_error;
    std::optional<std::string> form_error;

    std::optional<types::VaultItem<types::SshKey>> existing_key;  // present: editing
    KeyDialogMode mode = KeyDialogMode::Generate;
    bool generating = false;
    bool submitting = false;
    bool submitted_once = false;
    bool revealed = false;
    bool open = true;
    KeyPreview preview;
    // The private-key text exactly as the user last changed it; a reading applies only while it still equals this.
    std::string latest_private_key;
    // Bumped by each generation, mode change, key-type change and the close: a generation applies only while this
    // still holds the value it started with.
    std::uint64_t generation_epoch = 0;
    // The epoch of the generation whose busy state the buttons show.
    std::uint64_t running_generation = 0;

    // Bumped when a generation lands or the mode changes: the private-key and key-type errors go, whatever put them
    // there (the form's own checks included).
    std::uint64_t field_errors_cleared = 0;

    // Asks the view to draw again; the view sets it.
    std::function<void(ui::App&)> on_change;

    bool editing() const { return existing_key.has_value(); }
    bool import_layout() const { return editing() || mode == KeyDialogMode::Import; }
};
using SharedKeyDialog = std::shared_ptr<KeyDialogModel>;

// A new dialog for `existing` (none: a new key). An existing key starts in Import mode with its stored values; its
// preview is read at once, falling back to what is stored.
SharedKeyDialog new_key_dialog(std::optional<types::VaultItem<types::SshKey>> existing);

// The user changed the private-key text. A blank text empties the preview at once; any other starts a background
// reading that applies only if the text is still the latest when it ends.
void change_private_key(ui::App& app, const SharedKeyDialog& dialog, const KeyDialogWork& work, std::string text);

// A key type was chosen. In Generate mode with a private key, the generated pair (of the former type) is dropped.
// A generation still running is superseded either way.
void change_key_type(ui::App& app, const SharedKeyDialog& dialog, std::optional<types::SshKeyType> type);

// A mode tab was chosen: the private key, its errors and the preview are emptied; name, passphrase, key type and
// the reveal flag stay.
void change_mode(ui::App& app, const SharedKeyDialog& dialog, KeyDialogMode mode);

void change_name(ui::App& app, const SharedKeyDialog& dialog, std::string name);
void change_passphrase(ui::App& app, const SharedKeyDialog& dialog, std::string passphrase);

// "Generate key pair" / "Regenerate": refused with kSelectKeyType when no key type is chosen; ignored while one runs.
void generate(ui::App& app, const SharedKeyDialog& dialog, const KeyDialogWork& work);

// The dialog went away (Cancel, Escape, backdrop, or a successful save). Late results are dropped from now on and a
// save that has not reached its vault write yet writes nothing.
void close_key_dialog(ui::App& app, const SharedKeyDialog& dialog);

// The save button and Enter: validates, then encrypts (a new key in Generate mode with a passphrase), reads the key
// and upserts it with the type the reading gives. A failed encryption or reading shows its message under the
// private key and on the form; a failed vault write shows the vault error on the form and keeps the dialog open
// (logged as "failed to save key: {}"). On success the dialog closes. Returns the saved id when a key was written.
ui::Task<std::optional<types::Uuid>> save_key(ui::App& app, SharedKeyDialog dialog, KeyDialogWork work);

// What the dialog shows as the encryption line, and whether the private key is hidden behind "Reveal".
std::string_view encryption_line(const KeyDialogModel& dialog);
bool private_key_concealed(const KeyDialogModel& dialog, bool conceal_secrets);

}  // namespace quorvane::screens::app::keychain

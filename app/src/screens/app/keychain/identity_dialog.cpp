/*
 * Turns a stored login profile into the text and mode a form edits, checks those values and writes
 * them back to the vault. Data runs from an identity through `initial_identity_values` into form
 * values, then through `identity_from_values` into a newly built identity that `save_identity`
 * upserts. Nothing is kept between calls. `identity_from_values` does not run
 * `identity_field_errors`, so a caller has to check the fields before it converts them.
 */
#include "quorvane/screens/app/keychain/identity_dialog.hpp"

#include <vector>

#include "quorvane/services/vault/vault.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane::screens::app::keychain {

std::string_view auth_mode_text(ProfileAuthMode mode) {
    switch (mode) {
        case ProfileAuthMode::Password:
            return "password";
        case ProfileAuthMode::Key:
            return "key";
        case ProfileAuthMode::None:
            break;
    }
    return "none";
}

std::string_view auth_mode_label(ProfileAuthMode mode) {
    switch (mode) {
        case ProfileAuthMode::Password:
            return "Password";
        case ProfileAuthMode::Key:
            return "SSH key";
        case ProfileAuthMode::None:
            break;
    }
    return "None";
}

// Must mirror `auth_mode_text`: a spelling changed in one of the two alone would silently read
// back as None.
ProfileAuthMode auth_mode_from_text(std::string_view text) {
    if (text == "password") return ProfileAuthMode::Password;
    if (text == "key") return ProfileAuthMode::Key;
    return ProfileAuthMode::None;
}

IdentityDialogTexts identity_dialog_texts(bool editing) {
    if (editing) return {"Edit profile", "Update how this login profile authenticates.", "Save changes"};
    return {"Create profile", "Save a reusable login profile for your hosts.", "Save profile"};
}

IdentityFormValues initial_identity_values(const std::optional<types::SshIdentity>& identity) {
    IdentityFormValues values;
    if (!identity) return values;
    values.name = identity->name;
    values.username = identity->username;
    values.password = identity->password.value_or("");
    if (identity->key_id) values.key = identity->key_id->to_string();
    // A profile with both a key and a password opens in key mode, and its password stays in
    // `values` as the passphrase.
    if (identity->key_id) {
        values.auth_mode = ProfileAuthMode::Key;
    } else if (identity->password) {
        values.auth_mode = ProfileAuthMode::Password;
    }
    return values;
}

IdentityFieldErrors identity_field_errors(const IdentityFormValues& values) {
    IdentityFieldErrors errors;
    if (quorvane_core::is_blank(values.name)) errors.name = "Name is required";
    if (quorvane_core::is_blank(values.username)) errors.username = "Username is required";
    if (values.auth_mode == ProfileAuthMode::Password && quorvane_core::is_blank(values.password)) {
        errors.password = "Password is required for password profiles";
    }
    if (values.auth_mode == ProfileAuthMode::Key && quorvane_core::is_blank(values.key)) {
        errors.key = "Select an SSH key for this profile";
    }
    return errors;
}

quorvane_core::Result<types::SshIdentity> identity_from_values(const IdentityFormValues& values) {
    types::SshIdentity identity;
    identity.name = std::string(quorvane_core::trim(values.name));
    identity.username = std::string(quorvane_core::trim(values.username));
    if (values.auth_mode == ProfileAuthMode::Key) {
        auto id = types::Uuid::parse(values.key);
        if (!id) return quorvane_core::fail("Select a valid SSH key.");
        identity.key_id = *id;
    }
    // Text left over from another mode is dropped here: mode None with "abc" still in the password
    // saves no password. In key mode an empty passphrase leaves the field unset instead of storing
    // "".
    if (values.auth_mode != ProfileAuthMode::None && !values.password.empty()) identity.password = values.password;
    return identity;
}

quorvane_core::Result<types::Uuid> save_identity(ui::App& app, std::optional<types::Uuid> id,
                                                 const types::SshIdentity& identity) {
    std::vector<services::vault::VaultMutation> batch{services::vault::VaultMutation::upsert(
        types::VaultItemKind::SshIdentity, id, types::to_content_value(identity))};
    auto saved = services::vault::mutate_vault(app, batch);
    if (!saved) {
        QLOG_ERROR("quorvane::screens::app::keychain::identity_dialog", "failed to save identity: {}",
                   saved.error().message());
        return std::unexpected(std::move(saved.error()));
    }
    // Read from the batch because the `id` parameter is empty for a new profile. The batch
    // therefore has to stay a local that outlives the call, with the upsert as its first entry.
    return *std::get<services::vault::VaultMutation::Upsert>(batch[0].change).id;
}

}  // namespace quorvane::screens::app::keychain

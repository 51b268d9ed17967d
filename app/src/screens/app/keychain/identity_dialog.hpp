#pragma once
// The profile dialog's vocabulary, its field rules and its save, without drawing: a login profile's name, username
// and how it authenticates (not at all, by a password, or by a saved key with an optional passphrase).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/services/vault/types.hpp"
#include "quorvane_core/lib/error.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::screens::app::keychain {

namespace types = services::vault::types;

enum class ProfileAuthMode : std::uint8_t { None, Password, Key };

// "none", "password", "key" as the form holds them; "Password" / "SSH key" / "None" as the select shows them.
std::string_view auth_mode_text(ProfileAuthMode mode);
std::string_view auth_mode_label(ProfileAuthMode mode);
// "password" and "key" read back; every other text (the empty one too) is none.
ProfileAuthMode auth_mode_from_text(std::string_view text);

struct IdentityFormValues {
    std::string name;
    std::string username;
    ProfileAuthMode auth_mode = ProfileAuthMode::None;
    std::string password;
    std::string key;  // the chosen key's id text, empty when none

    bool operator==(const IdentityFormValues&) const = default;
};

struct IdentityDialogTexts {
    std::string_view title;
    std::string_view subtitle;
    std::string_view save_label;
};
IdentityDialogTexts identity_dialog_texts(bool editing);

// The values a dialog starts from: the profile's (key before password before none for the mode), else empty.
IdentityFormValues initial_identity_values(const std::optional<types::SshIdentity>& identity);

// The rules, in field order; each gives the field's message or none.
struct IdentityFieldErrors {
    std::optional<std::string_view> name;
    std::optional<std::string_view> username;
    std::optional<std::string_view> password;
    std::optional<std::string_view> key;

    bool any() const { return name || username || password || key; }
    bool operator==(const IdentityFieldErrors&) const = default;
};
IdentityFieldErrors identity_field_errors(const IdentityFormValues& values);

// The profile the save writes: trimmed name and username; the password as typed when the mode uses one and it is
// not empty; the key only in key mode. A key text that is not an id fails with "Select a valid SSH key.".
quorvane_core::Result<types::SshIdentity> identity_from_values(const IdentityFormValues& values);

// Writes the profile `id` (a new one when none). A failure is logged as "failed to save identity: {}" and returned so
// the dialog stays open with it.
quorvane_core::Result<types::Uuid> save_identity(ui::App& app, std::optional<types::Uuid> id,
                                                 const types::SshIdentity& identity);

}  // namespace quorvane::screens::app::keychain

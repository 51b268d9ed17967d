#pragma once
// Installing one of the vault's public keys in a saved host's ~/.ssh/authorized_keys, over one private connection
// made with the host's saved login. A host whose key has not been trusted yet is refused before connecting.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/services/vault/types.hpp"
#include "quorvane_core/companion/authorized_keys.hpp"
#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/uuid.hpp"

namespace quorvane::components::ssh::session {

using quorvane_core::companion::InstallPublicKeyStatus;

inline constexpr std::chrono::milliseconds kInstallPublicKeyTimeout{15000};

// Snapshots of the vault's lists taken by the caller; only read here.
struct InstallPublicKeyRequest {
    quorvane_core::Uuid host_id;
    quorvane_core::Uuid key_id;
    std::optional<std::string> connection_key_passphrase;  // for the key the host itself logs in with
    const std::vector<services::vault::types::VaultItem<services::vault::types::SshHost>>& hosts;
    const std::vector<services::vault::types::VaultItem<services::vault::types::SshIdentity>>& identities;
    const std::vector<services::vault::types::VaultItem<services::vault::types::SshKey>>& keys;
    const std::vector<services::vault::types::VaultItem<services::vault::types::SshKnownHost>>& known_hosts;
    // The account's password, typed once after the host's own login was refused (as ssh-copy-id asks for it): the
    // install logs in with it instead, as the host's user. Used for this attempt only and kept nowhere.
    std::optional<std::string> account_password = std::nullopt;
};

// Whether an install's error is the server refusing the host's own login, so that asking for the account's password
// may get the key in.
bool install_login_refused(std::string_view error);

// Blocks the calling thread (the dialog runs it in the background) until the key is installed or the attempt ended.
// The error is a text for the dialog.
quorvane_core::Result<InstallPublicKeyStatus> install_public_key_on_host(const InstallPublicKeyRequest& request);

// The same with another bound on connection, login and command together (the normal one is 15 s).
quorvane_core::Result<InstallPublicKeyStatus> install_public_key_on_host(const InstallPublicKeyRequest& request,
                                                                         std::chrono::milliseconds limit);

}  // namespace quorvane::components::ssh::session

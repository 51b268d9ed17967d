#pragma once
// The host an SSH tab talks to, as the tab, its view and its dialogs share it. Copies are cheap: the texts are
// shared, not copied.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "quorvane/services/vault/types.hpp"
#include "quorvane_core/lib/uuid.hpp"

namespace quorvane::components::ssh {

using SharedText = std::shared_ptr<const std::string>;

struct SshHostTarget {
    SharedText name;       // the host's display name
    SharedText endpoint;   // host name, ":" and the port in decimal
    SharedText host_name;  // the address the session connects to
    std::optional<SharedText> icon;
    quorvane_core::Uuid host_id;
    std::uint16_t port = 0;

    static SshHostTarget from_host(const services::vault::types::VaultItem<services::vault::types::SshHost>& host);
};

}  // namespace quorvane::components::ssh

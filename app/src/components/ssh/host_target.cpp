#include "quorvane/components/ssh/host_target.hpp"

#include <fmt/format.h>

namespace quorvane::components::ssh {

SshHostTarget SshHostTarget::from_host(const services::vault::types::VaultItem<services::vault::types::SshHost>& host) {
    SshHostTarget target;
    target.name = std::make_shared<const std::string>(host.content.name);
    target.endpoint =
        std::make_shared<const std::string>(fmt::format("{}:{}", host.content.hostname, host.content.port));
    target.host_name = std::make_shared<const std::string>(host.content.hostname);
    if (host.content.icon) {
        target.icon = std::make_shared<const std::string>(*host.content.icon);
    }
    target.host_id = host.id;
    target.port = host.content.port;
    return target;
}

}  // namespace quorvane::components::ssh

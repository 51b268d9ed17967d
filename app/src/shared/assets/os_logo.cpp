/*
 * Builds a logo's asset path only on an exact list match: "debian" gives "icons/os/debian.svg",
 * "Debian" gives none.
 */
#include "quorvane/shared/assets/os_logo.hpp"

#include <algorithm>

namespace quorvane::shared::assets {

std::optional<std::string> os_logo_path(std::string_view name) {
    if (std::find(kOsLogoNames.begin(), kOsLogoNames.end(), name) == kOsLogoNames.end()) {
        return std::nullopt;
    }
    return "icons/os/" + std::string(name) + ".svg";
}

}  // namespace quorvane::shared::assets

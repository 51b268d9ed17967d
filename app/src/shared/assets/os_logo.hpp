#pragma once
// The operating-system logos compiled into the program. The remote OS probe reports a name read from the remote
// host; only the 13 known names become an asset path, so a hostile host cannot point the icon at any other file.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::shared::assets {

inline constexpr std::array<std::string_view, 13> kOsLogoNames = {"alma",    "alpine", "centos", "debian", "fedora",
                                                                  "freebsd", "macos",  "oracle", "rhel",   "rocky",
                                                                  "suse",    "ubuntu", "windows"};

// "icons/os/<name>.svg" for a known logo name (exact, lower case), else none.
std::optional<std::string> os_logo_path(std::string_view name);

}  // namespace quorvane::shared::assets

#include "quorvane/shared/app_data_dir.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>

namespace quorvane::shared {

using quorvane_core::fail;
using quorvane_core::Result;

namespace {

std::filesystem::path absolute_from_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return {};
    }
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path();
}

}  // namespace

Result<std::filesystem::path> app_data_dir() {
    if (auto xdg = absolute_from_env("XDG_DATA_HOME"); !xdg.empty()) {
        return xdg / kAppDirectoryName;
    }
    if (auto home = absolute_from_env("HOME"); !home.empty()) {
        return home / ".local" / "share" / kAppDirectoryName;
    }
    return fail("could not resolve application data directory (missing APPDATA / HOME)");
}

Result<std::filesystem::path> app_state_dir() {
    if (auto xdg = absolute_from_env("XDG_STATE_HOME"); !xdg.empty()) {
        return xdg / kAppDirectoryName;
    }
    if (auto home = absolute_from_env("HOME"); !home.empty()) {
        return home / ".local" / "state" / kAppDirectoryName;
    }
    return fail("could not resolve home directory");
}

Result<void> ensure_private_directory(const std::filesystem::path& directory) {
    std::error_code error;
    if (std::filesystem::is_directory(directory, error)) {
        return {};
    }
    std::filesystem::create_directories(directory, error);
    if (error) {
        return fail(fmt::format("create directory {}: {}", directory.string(), error.message()));
    }
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 error);
    if (error) {
        return fail(fmt::format("set permissions of {}: {}", directory.string(), error.message()));
    }
    return {};
}

}  // namespace quorvane::shared

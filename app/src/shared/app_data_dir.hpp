#pragma once
// Where the application keeps its files: "$XDG_DATA_HOME/com.brackmoor.quorvane", with XDG's default
// "$HOME/.local/share" when XDG_DATA_HOME is unset, empty or not absolute.

#include <filesystem>
#include <string_view>

#include "quorvane_core/lib/error.hpp"

namespace quorvane::shared {

inline constexpr std::string_view kAppDirectoryName = "com.brackmoor.quorvane";

// Resolves the directory without touching the file system. Fails with "could not resolve application data directory
// (missing APPDATA / HOME)" when neither variable gives an absolute path.
quorvane_core::Result<std::filesystem::path> app_data_dir();

// "$XDG_STATE_HOME/com.brackmoor.quorvane", with XDG's default "$HOME/.local/state" when XDG_STATE_HOME is unset,
// empty or not absolute (logs and crash reports live there). Fails with "could not resolve home directory" when
// neither variable gives an absolute path. Touches nothing.
quorvane_core::Result<std::filesystem::path> app_state_dir();

// Creates `directory` and its missing parents and makes it mode 0700, since it holds the database and, without a
// secret service, the secure store: a directory that already exists with a wider mode (made by hand, copied, or
// left by an older version) is narrowed, not trusted.
quorvane_core::Result<void> ensure_private_directory(const std::filesystem::path& directory);

// Files holding account data are readable by their owner only. `restrict_private_file` takes the group and other
// bits off an existing file (nothing when it is missing); `ensure_private_file` also creates a missing one, empty
// and with mode 0600, so that it never exists with a wider mode.
quorvane_core::Result<void> restrict_private_file(const std::filesystem::path& file);
quorvane_core::Result<void> ensure_private_file(const std::filesystem::path& file);

}  // namespace quorvane::shared

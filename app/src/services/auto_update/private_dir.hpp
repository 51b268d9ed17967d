#pragma once
// The updater's private working directories: made with mode 0700 in the system's temporary directory (TMPDIR, else
// /tmp), or beside a given path, named by a prefix followed by 6 random characters.

#include <filesystem>
#include <string_view>

#include "quorvane_core/lib/error.hpp"

namespace quorvane::services::auto_update {

// A new directory `prefix` + 6 random characters in `parent` (the temporary directory when empty). The error is
// the I/O error ("mkdtemp /tmp/quorvane-updateXXXXXX: No space left on device").
quorvane_core::Result<std::filesystem::path> create_private_dir(std::string_view prefix,
                                                                const std::filesystem::path& parent = {});

// Removes `path` with everything below it (symbolic links are removed, never followed); errors are ignored.
void remove_tree_quietly(const std::filesystem::path& path) noexcept;

}  // namespace quorvane::services::auto_update

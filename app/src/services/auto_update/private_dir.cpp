/*
 * Creates uniquely named directories, reporting failure to the caller, and deletes trees without
 * reporting any.
 */
#include "quorvane/services/auto_update/private_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace quorvane::services::auto_update {

namespace fs = std::filesystem;

quorvane_core::Result<fs::path> create_private_dir(std::string_view prefix, const fs::path& parent) {
    fs::path base = parent;
    if (base.empty()) {
        std::error_code ec;
        base = fs::temp_directory_path(ec);
        // Reached, for example, when TMPDIR names something that is not a directory.
        if (ec) base = "/tmp";
    }
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so the pattern must be writable and afterwards holds
    // the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return quorvane_core::failf("mkdtemp {}: {}", pattern, std::strerror(errno));
    }
    return fs::path(pattern);
}

void remove_tree_quietly(const fs::path& path) noexcept {
    std::error_code ec;
    fs::remove_all(path, ec);
}

}  // namespace quorvane::services::auto_update

/*
 * Derives the marker's place from the executable's path and looks for a regular file there; a
 * failed lookup counts as not installed by the package manager.
 */
#include "quorvane/services/auto_update/package_install.hpp"

#include <system_error>

namespace quorvane::services::auto_update {

namespace fs = std::filesystem;

bool installed_by_package_manager_at(const fs::path& executable) {
    const fs::path bin = executable.parent_path();
    if (bin.filename() != "bin") return false;
    std::error_code error;
    // For /usr/bin/quorvane this looks in /usr/share/quorvane.
    return fs::is_regular_file(bin.parent_path() / "share" / "quorvane" / kPackageMarkerName, error);
}

bool installed_by_package_manager() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return !error && installed_by_package_manager_at(executable);
}

}  // namespace quorvane::services::auto_update

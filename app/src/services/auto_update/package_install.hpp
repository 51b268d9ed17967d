#pragma once
// A program installed by the system's package manager (the Debian package puts it in /usr/bin) is updated by that
// package manager alone: its files belong to the package, so the updater neither checks, downloads nor writes there.
// The package marks such an install with a file beside the program's resources, "<prefix>/share/quorvane/
// installed-by-package-manager" for "<prefix>/bin/quorvane"; a build tree, an update bundle or a program copied
// elsewhere has none.

#include <filesystem>

namespace quorvane::services::auto_update {

inline constexpr const char* kPackageMarkerName = "installed-by-package-manager";

// Global, installed by the start-up instead of the updater when the package manager updates the program.
struct PackageManagedUpdates {};

// Whether the program at `executable` ("<prefix>/bin/quorvane") was installed by the package manager: the marker is
// a regular file in "<prefix>/share/quorvane".
bool installed_by_package_manager_at(const std::filesystem::path& executable);
// The same for the running program (false when it cannot be found).
bool installed_by_package_manager();

}  // namespace quorvane::services::auto_update

// Whether the package manager installed the program: the marker its package puts in <prefix>/share/quorvane.

#include "quorvane/services/auto_update/package_install.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "quorvane_testing/temp_dir.hpp"

namespace quorvane::services::auto_update {
namespace {

namespace fs = std::filesystem;

// Builds a small tree for each case and asks about the program in it. The answer is yes when the
// program sits in a bin directory and the marker is a regular file under share of the same prefix:
// usr/bin goes with usr/share, opt/bin does not.
TEST(PackageInstallTest, OnlyAProgramInBinWithThePackagesMarkerIsManaged) {
    struct Case {
        const char* name;
        const char* executable;  // under the temporary root
        const char* marker;      // a file made there, or none
        bool marker_is_directory;
        bool managed;
    };
    const Case cases[] = {
        {"the package's layout", "usr/bin/quorvane", "usr/share/quorvane/installed-by-package-manager", false, true},
        {"the same prefix without the marker", "usr/bin/quorvane", nullptr, false, false},
        {"a directory in the marker's place", "usr/bin/quorvane", "usr/share/quorvane/installed-by-package-manager",
         true, false},
        {"a program outside bin/", "usr/libexec/quorvane", "usr/share/quorvane/installed-by-package-manager", false,
         false},
        {"another prefix's marker", "opt/bin/quorvane", "usr/share/quorvane/installed-by-package-manager", false,
         false},
        {"an update bundle", "quorvane/bin/quorvane", "quorvane/files.json", false, false},
    };
    for (const Case& c : cases) {
        // A new root for each case, so no marker is carried over.
        auto dir = quorvane_testing::TempDir::create("quorvane-package-install-");
        ASSERT_TRUE(dir);
        const fs::path executable = dir->path() / c.executable;
        fs::create_directories(executable.parent_path());
        // An empty file is enough, since the cases differ in paths and not in the program's
        // content.
        std::ofstream(executable) << "";
        if (c.marker) {
            const fs::path marker = dir->path() / c.marker;
            // For a directory marker the path itself is created; otherwise only its parents are,
            // and the file follows.
            fs::create_directories(c.marker_is_directory ? marker : marker.parent_path());
            if (!c.marker_is_directory) std::ofstream(marker) << "apt\n";
        }
        EXPECT_EQ(installed_by_package_manager_at(executable), c.managed) << c.name;
    }
}

// Asks about the running test program, which has no marker belonging to its prefix.
TEST(PackageInstallTest, ATestProgramIsNotManaged) { EXPECT_FALSE(installed_by_package_manager()); }

}  // namespace
}  // namespace quorvane::services::auto_update

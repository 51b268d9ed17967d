#pragma once
// A throw-away home directory for running the companion scripts with real shells.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "quorvane_testing/files.hpp"
#include "quorvane_testing/process.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane_core::companion::testing {

namespace fs = std::filesystem;
using quorvane_testing::file_mode;
using quorvane_testing::read_file;
using quorvane_testing::write_file;

class TempHome {
public:
    TempHome() {
        auto made = quorvane_testing::TempDir::create("quorvane-home-");
        if (!made) {
            ADD_FAILURE() << made.error().message();
            std::abort();
        }
        dir_.emplace(std::move(*made));
    }

    const fs::path& path() const { return dir_->path(); }
    fs::path operator/(std::string_view name) const { return path() / name; }

    // A clean environment: only HOME, PATH and a UTF-8 locale, so the user's own variables cannot leak in.
    std::vector<std::string> environment() const {
        return {"HOME=" + path().string(), "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};
    }

    quorvane_testing::ProcessResult run(const std::vector<std::string>& argv, std::string_view input = {}) const {
        return quorvane_testing::run_process(argv, input, environment());
    }

    // Every regular file and symbolic link below the home, by relative path, with its content.
    std::map<std::string, std::string> snapshot(bool skip_companion_directory = true) const {
        std::map<std::string, std::string> files;
        for (auto it = fs::recursive_directory_iterator(path()); it != fs::recursive_directory_iterator(); ++it) {
            const auto relative = fs::relative(it->path(), path()).string();
            if (skip_companion_directory && relative.starts_with(".quorvane")) {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file()) {
                files[relative] = read_file(it->path());
            }
        }
        return files;
    }

private:
    std::optional<quorvane_testing::TempDir> dir_;
};

}  // namespace quorvane_core::companion::testing

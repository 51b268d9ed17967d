#pragma once
// A throw-away home directory for running the companion scripts with real shells.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "quorvane_testing/process.hpp"

namespace quorvane_core::companion::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline void write_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class TempHome {
public:
    TempHome() {
        std::string pattern = (fs::temp_directory_path() / "quorvane-home-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
            std::abort();
        }
        path_ = pattern;
    }
    ~TempHome() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view name) const { return path_ / name; }

    // A clean environment: only HOME, PATH and a UTF-8 locale, so the user's own variables cannot leak in.
    std::vector<std::string> environment() const {
        return {"HOME=" + path_.string(), "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};
    }

    quorvane_testing::ProcessResult run(const std::vector<std::string>& argv, std::string_view input = {}) const {
        return quorvane_testing::run_process(argv, input, environment());
    }

    // Every regular file and symbolic link below the home, by relative path, with its content.
    std::map<std::string, std::string> snapshot(bool skip_companion_directory = true) const {
        std::map<std::string, std::string> files;
        for (auto it = fs::recursive_directory_iterator(path_); it != fs::recursive_directory_iterator(); ++it) {
            const auto relative = fs::relative(it->path(), path_).string();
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
    fs::path path_;
};

inline int file_mode(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return static_cast<int>(info.st_mode & 07777);
}

}  // namespace quorvane_core::companion::testing

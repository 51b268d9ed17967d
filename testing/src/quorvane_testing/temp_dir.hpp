#pragma once
// A temporary directory for one test, removed with everything in it when the object goes away.

#include <filesystem>
#include <string_view>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_testing {

class TempDir {
public:
    // Creates a fresh directory (mode 0700) under the system temporary directory, named `prefix` plus a random
    // suffix.
    static quorvane_core::Result<TempDir> create(std::string_view prefix = "quorvane-test-");

    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const noexcept { return path_; }

    // A path inside the directory (not created).
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
    void remove() noexcept;

    std::filesystem::path path_;
};

}  // namespace quorvane_testing

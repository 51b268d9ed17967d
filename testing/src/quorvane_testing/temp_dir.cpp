/*
 * Makes a uniquely named directory and deletes its whole tree when the owning object is destroyed
 * or assigned over. An empty path marks an object that owns nothing, which is how a moved-from one
 * is kept from deleting the directory it gave away.
 */
#include "quorvane_testing/temp_dir.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace quorvane_testing {

using quorvane_core::Result;

Result<TempDir> TempDir::create(std::string_view prefix) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
        base = "/tmp";
    }
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp writes the chosen suffix over the X's in place, so it gets a writable,
    // null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        return quorvane_core::failf("cannot create a temporary directory at {}: {}", pattern, std::strerror(errno));
    }
    return TempDir(std::filesystem::path(buffer.data()));
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        // Deletes the directory held so far, whose path the next line overwrites.
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

TempDir::~TempDir() { remove(); }

void TempDir::remove() noexcept {
    if (path_.empty()) {
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    path_.clear();
}

}  // namespace quorvane_testing

/*
 * Small helpers that read, write and inspect whole files, and make random names. They use binary
 * streams, so bytes pass through unchanged.
 */
#include "quorvane_testing/files.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace quorvane_testing {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::filesystem::path& path, std::string_view text) {
    // A bare name such as "a.txt" has no parent, so there is no directory to create.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

int file_mode(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return -1;
    // The mask drops the file type and keeps the set-id and sticky bits: 0100644 becomes 0644.
    return static_cast<int>(info.st_mode & 07777);
}

std::string random_hex(std::size_t bytes) {
    std::ifstream urandom("/dev/urandom", std::ios::binary);
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        out += fmt::format("{:02x}", static_cast<unsigned char>(urandom.get()));
    }
    return out;
}

}  // namespace quorvane_testing

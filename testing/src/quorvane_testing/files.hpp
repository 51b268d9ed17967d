#pragma once
// Whole files for tests.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane_testing {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Replaces the file with `text`, creating its parent directories first.
void write_file(const std::filesystem::path& path, std::string_view text);

// The permission bits of the path itself (a symbolic link is not followed); -1 when it does not exist.
int file_mode(const std::filesystem::path& path);

// `bytes` bytes of /dev/urandom as lower-case hex: names no other run picks, throwaway passwords.
std::string random_hex(std::size_t bytes);

}  // namespace quorvane_testing

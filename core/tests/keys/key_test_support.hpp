#pragma once
// Helpers of the key tests: files in a temporary directory and ssh-keygen as the reference implementation.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "quorvane_testing/files.hpp"
#include "quorvane_testing/process.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane_core::keys::testing {

using quorvane_testing::read_file;

// Written with mode 0600: ssh-keygen refuses private keys that others can read.
inline void write_private_file(const std::filesystem::path& path, std::string_view text) {
    quorvane_testing::write_file(path, text);
    ::chmod(path.c_str(), 0600);
}

inline std::string trim_line_end(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// ssh-keygen -y: the public key line that the reference reads from a private key file.
inline quorvane_testing::ProcessResult reference_public_line(const std::filesystem::path& file,
                                                             std::string_view passphrase = {}) {
    return quorvane_testing::run_process({"ssh-keygen", "-y", "-P", std::string(passphrase), "-f", file.string()});
}

// The "SHA256:..." field of ssh-keygen -l -E sha256 (the file must have no .pub beside it).
inline std::string reference_fingerprint(const std::filesystem::path& file) {
    const auto result = quorvane_testing::run_process({"ssh-keygen", "-l", "-E", "sha256", "-f", file.string()});
    std::istringstream fields(result.out);
    std::string bits, fingerprint;
    fields >> bits >> fingerprint;
    return result.status == 0 ? fingerprint : "ssh-keygen failed: " + result.err;
}

inline quorvane_testing::TempDir make_temp_dir() {
    auto dir = quorvane_testing::TempDir::create("quorvane-keys-");
    if (!dir) {
        ADD_FAILURE() << "temporary directory: " << dir.error().message();
        std::abort();
    }
    return std::move(*dir);
}

}  // namespace quorvane_core::keys::testing

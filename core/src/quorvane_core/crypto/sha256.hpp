#pragma once
// SHA-256 fed piece by piece, for data too large to hold at once (downloads, files on disk).

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace quorvane_core::crypto {

class Sha256 {
public:
    Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256();

    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything fed so far; the object is spent afterwards.
    std::array<std::uint8_t, 32> finish();
    // The same as 64 lower-case hex digits.
    std::string finish_hex();

private:
    void* context_;  // EVP_MD_CTX
};

}  // namespace quorvane_core::crypto

#pragma once
// Blowfish with the "expensive key schedule" extensions (expand with data, expand without data) that bcrypt and
// bcrypt_pbkdf build on. The state holds key-dependent tables and is wiped when destroyed.

#include <array>
#include <cstdint>
#include <span>

namespace quorvane_core::keys {

class Blowfish {
public:
    // The initial state: the hexadecimal digits of pi.
    Blowfish();
    ~Blowfish();
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;

    // The classic key schedule: initial state, then expand with `key` and no data.
    static Blowfish with_key(std::span<const std::uint8_t> key);

    // Mixes `key` into the subkeys, then re-encrypts the tables while folding in `data` (bcrypt's EksBlowfishSetup
    // step). Both spans are read cyclically and must not be empty.
    void expand(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key);
    // The same without data.
    void expand(std::span<const std::uint8_t> key);

    void encrypt(std::uint32_t& left, std::uint32_t& right) const;
    void decrypt(std::uint32_t& left, std::uint32_t& right) const;

private:
    Blowfish(Blowfish&&) noexcept = default;
    std::uint32_t round_function(std::uint32_t x) const;

    std::array<std::uint32_t, 18> p_;
    std::array<std::array<std::uint32_t, 256>, 4> s_;
};

}  // namespace quorvane_core::keys

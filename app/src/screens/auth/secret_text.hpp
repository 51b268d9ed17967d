#pragma once
// A password as the forms hold it: text whose every copy is wiped when it is released, so the copies a submit hands
// to its task (and the task's own copies) leave nothing behind in freed memory.

#include <span>
#include <string>
#include <string_view>

#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"

namespace quorvane::screens::auth {

class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string_view text) : bytes_(quorvane_core::as_bytes(text)) {}
    SecretText(const SecretText& other) : bytes_(other.bytes_.clone()) {}
    SecretText& operator=(const SecretText& other) {
        if (this != &other) bytes_ = other.bytes_.clone();
        return *this;
    }
    SecretText(SecretText&&) noexcept = default;
    SecretText& operator=(SecretText&&) noexcept = default;

    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }
    std::span<const std::uint8_t> bytes() const { return bytes_.span(); }
    bool empty() const { return bytes_.empty(); }

private:
    quorvane_core::SecureBytes bytes_;
};

}  // namespace quorvane::screens::auth

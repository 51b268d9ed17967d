#pragma once
// A password as the forms hold it: text whose every copy is wiped when it is released, so the copies a submit hands
// to its task (and the task's own copies) leave nothing behind in freed memory. A submit hands the bytes on to the
// services as they are (`take`), never as a plain string.

#include <span>
#include <string>
#include <string_view>

#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"
#include "ui_primitives/form/form_controller.hpp"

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

    // The bytes themselves; this text is empty afterwards.
    quorvane_core::SecureBytes take() && { return std::move(bytes_); }

private:
    quorvane_core::SecureBytes bytes_;
};

// The form field over a password member. The form's interface passes texts as strings: the controller wipes the ones
// it reads through the getter, and the setter wipes the one it is given once the password holds its own copy.
template <typename V>
ui_primitives::form::FormField<V> secret_field(SecretText V::*member) {
    return ui_primitives::form::FormField<V>([member](const V& values) { return std::string((values.*member).view()); },
                                             [member](V& values, std::string text) {
                                                 values.*member = SecretText(text);
                                                 quorvane_core::wipe_text(text);
                                             });
}

}  // namespace quorvane::screens::auth

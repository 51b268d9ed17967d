#include "quorvane/screens/auth/validation.hpp"

#include "quorvane_core/lib/text.hpp"
#include "ui_primitives/form/validators.hpp"

namespace quorvane::screens::auth {

using quorvane_core::Result;

using ui_primitives::form::scalar_value_count;

std::optional<std::string_view> password_length_error(std::string_view password) {
    if (password.empty()) return std::nullopt;
    const std::size_t length = scalar_value_count(password);
    if (length < 8) return kPasswordTooShort;
    if (length > 256) return kPasswordTooLong;
    return std::nullopt;
}

std::optional<std::string_view> username_error(std::string_view username) {
    if (username.empty()) return std::nullopt;
    const std::size_t length = scalar_value_count(username);
    if (length < 3) return "Username must be at least 3 characters";
    if (length > 32) return "Username must be 32 characters or fewer";
    if (quorvane_core::trim(username) != username) return "Username cannot have leading or trailing spaces";
    for (const char c : username) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!allowed) return "Username can only contain letters, numbers, underscores, and hyphens";
    }
    return std::nullopt;
}

std::optional<std::string_view> email_error(std::string_view email) {
    const std::string_view trimmed = quorvane_core::trim(email);
    if (trimmed.empty()) return std::nullopt;
    const std::size_t at = trimmed.find('@');
    if (at == std::string_view::npos || at == 0 || trimmed.find('.', at + 1) == std::string_view::npos) {
        return "Enter a valid email address";
    }
    return std::nullopt;
}

std::optional<std::string_view> confirmation_error(std::string_view confirmation, std::string_view password) {
    if (confirmation != password) return kPasswordsDoNotMatch;
    return std::nullopt;
}

Result<std::optional<shared::http_client::ServerChoice>> chosen_server(std::string_view text) {
    const std::string_view typed = quorvane_core::trim(text);
    if (typed.empty()) return std::optional<shared::http_client::ServerChoice>();
    auto address = shared::http_client::normalize_server_address(typed);
    if (!address) return quorvane_core::fail(address.error());
    return std::optional<shared::http_client::ServerChoice>(shared::http_client::ServerChoice{std::move(*address), {}});
}

std::optional<std::string> server_address_error(std::string_view text) {
    auto chosen = chosen_server(text);
    if (!chosen) return std::string(chosen.error().message());
    return std::nullopt;
}

}  // namespace quorvane::screens::auth

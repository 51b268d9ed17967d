/*
 * Checks what is typed into the authentication forms and yields a message or none. The password,
 * username, email and confirmation rules work on the text alone, while the CA file rule also looks
 * at the disk. `chosen_server` turns the server and CA fields into the value a request uses, and
 * `server_address_error` runs that same conversion and keeps only its refusal, so the field and
 * the submit cannot disagree. In the same way `ca_file_error` and `chosen_server` both resolve the
 * path through `ca_file_path`, so the file checked is the one passed on.
 */
#include "quorvane/screens/auth/validation.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "quorvane/shared/http_client/http_client.hpp"
#include "quorvane_core/lib/text.hpp"
#include "ui_primitives/form/validators.hpp"

namespace quorvane::screens::auth {

using quorvane_core::Result;

using ui_primitives::form::scalar_value_count;

std::optional<std::string_view> password_length_error(std::string_view password) {
    if (password.empty()) return std::nullopt;
    // Counts scalar values, not bytes: eight "é" take 16 bytes in UTF-8 but count as 8 and pass,
    // while 257 characters are too long.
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
    // Comes before the character loop so that " bob" is told about its leading space; an inner
    // space, as in "a bc", is left to the loop.
    if (quorvane_core::trim(username) != username) return "Username cannot have leading or trailing spaces";
    // Going byte by byte is enough: no byte of a multi-byte UTF-8 character falls in these ranges,
    // so such a letter is refused.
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

namespace {

// The CA file's path as typed, trimmed, with "~/" at its start made the home directory's; none when blank.
std::optional<std::string> ca_file_path(std::string_view text) {
    const std::string_view typed = quorvane_core::trim(text);
    if (typed.empty()) return std::nullopt;
    if (typed.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        // With HOME unset or empty the text stays as typed, and "~/ca.pem" then fails the absolute
        // path check in `ca_file_error`. With HOME as /home/u it becomes /home/u/ca.pem. Other
        // forms, such as "~bob/ca.pem", are not expanded.
        if (home != nullptr && *home != '\0') return (std::filesystem::path(home) / typed.substr(2)).string();
    }
    return std::string(typed);
}

constexpr std::string_view kPemCertificate = "-----BEGIN CERTIFICATE-----";

}  // namespace

std::optional<std::string> ca_file_error(std::string_view text, std::string_view server_text) {
    const auto path = ca_file_path(text);
    if (!path) return std::nullopt;
    if (quorvane_core::trim(server_text).empty()) return std::string("Enter the server's address this CA file is for");
    if (!std::filesystem::path(*path).is_absolute()) {
        return std::string("Enter the CA file's full path, starting with / or ~/");
    }
    std::error_code error;
    const auto status = std::filesystem::status(*path, error);
    // Tested before `error`, which a missing file can set as well; the other way round it would be
    // reported as unreadable.
    if (status.type() == std::filesystem::file_type::not_found) return std::string("The CA file does not exist");
    if (error) return fmt::format("The CA file cannot be read: {}", error.message());
    // `status` follows symbolic links, so a link to a regular file passes. A directory has to be
    // caught here, since opening one as a stream can succeed on Linux.
    if (!std::filesystem::is_regular_file(status)) return std::string("The CA file is not a file");
    std::ifstream file(*path, std::ios::binary);
    if (!file) return fmt::format("The CA file cannot be read: {}", std::strerror(errno));
    const std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return fmt::format("The CA file cannot be read: {}", std::strerror(errno));
    // Looks for the marker anywhere, so a bundle or a file with leading text passes; the
    // certificate itself is not parsed.
    if (contents.find(kPemCertificate) == std::string::npos) return std::string("The CA file holds no PEM certificate");
    return std::nullopt;
}

Result<std::optional<shared::http_client::ServerChoice>> chosen_server(std::string_view text,
                                                                       std::string_view ca_text) {
    const std::string_view typed = quorvane_core::trim(text);
    // A success holding an empty optional means the default server, which callers must tell apart
    // from a refusal. `ca_text` is ignored in this case; `ca_file_error` is what reports a CA file
    // without a server.
    if (typed.empty()) return std::optional<shared::http_client::ServerChoice>();
    auto address = shared::http_client::normalize_server_address(typed);
    if (!address) return quorvane_core::fail(address.error());
    return std::optional<shared::http_client::ServerChoice>(
        shared::http_client::ServerChoice{std::move(*address), ca_file_path(ca_text)});
}

std::optional<std::string> certificate_refusal_text(const quorvane_core::Error& error) {
    auto reason = shared::http_client::certificate_refusal(error);
    if (!reason) return std::nullopt;
    return fmt::format("The server's certificate was refused: {}", *reason);
}

std::optional<std::string> server_address_error(std::string_view text) {
    // Leaves out the CA text, so only the address is judged; a blank one passes because
    // `chosen_server` succeeds without a choice.
    auto chosen = chosen_server(text);
    if (!chosen) return std::string(chosen.error().message());
    return std::nullopt;
}

}  // namespace quorvane::screens::auth

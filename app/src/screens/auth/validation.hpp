#pragma once
// The field rules the authentication forms share. Each rule reads the value as typed and yields the field's message,
// or none; an empty value passes every rule but the required one, which reports it. Characters are Unicode scalar
// values, white space is the Unicode White_Space property.

#include <optional>
#include <string>
#include <string_view>

#include "quorvane/shared/http_client/server_address.hpp"
#include "quorvane_core/lib/error.hpp"
#include "ui_primitives/form/validators.hpp"

namespace quorvane::screens::auth {

inline constexpr std::string_view kPasswordTooShort = "Password must be at least 8 characters";
inline constexpr std::string_view kPasswordTooLong = "Password must be 256 characters or fewer";
inline constexpr std::string_view kPasswordsDoNotMatch = "Passwords do not match";

// 8 to 256 characters, counted on the password as typed: the sign-in, sign-up, unlock and reset forms.
std::optional<std::string_view> password_length_error(std::string_view password);

// 3 to 32 characters, no white space at either end, then only ASCII letters, digits, "_" and "-", checked in that
// order so that a too short name in other letters is told its length first.
std::optional<std::string_view> username_error(std::string_view username);

// An "@" that is not the first character with a "." somewhere after it, on the trimmed value. Deliberately loose:
// the server is the judge of an address; this only catches what is plainly not one.
std::optional<std::string_view> email_error(std::string_view email);

// The confirmation must equal the password exactly: no trimming, no case folding.
std::optional<std::string_view> confirmation_error(std::string_view confirmation, std::string_view password);

// The "Server" field of the sign-in and sign-up screens: empty (or blank) is the build's default server, anything
// else an address `normalize_server_address` takes; its refusal is the field's message.
std::optional<std::string> server_address_error(std::string_view text);

// The rule as a form field's validator.
inline std::optional<ui_primitives::form::SharedText> server_field_message(std::string_view text) {
    auto message = server_address_error(text);
    if (!message) return std::nullopt;
    return ui_primitives::form::SharedText(*message);
}

// The "Server" field's placeholder: what an empty field stands for.
inline constexpr std::string_view kDefaultServerPlaceholder = "Default server";

// The "CA file" field beside it: the path of a PEM file of the certificate authorities that the named server's
// certificate is trusted through besides the system's (a server with a private CA). Empty (or blank) for none. "~/"
// at its start is the user's home; otherwise the path must be absolute, since the program's working directory is
// nothing the user sees. Its messages:
//   "Enter the server's address this CA file is for" (a CA file while the "Server" field is empty)
//   "Enter the CA file's full path, starting with / or ~/"
//   "The CA file does not exist"
//   "The CA file is not a file"
//   "The CA file cannot be read: {reason}"
//   "The CA file holds no PEM certificate"
std::optional<std::string> ca_file_error(std::string_view text, std::string_view server_text);

inline std::optional<ui_primitives::form::SharedText> ca_file_field_message(std::string_view text,
                                                                            std::string_view server_text) {
    auto message = ca_file_error(text, server_text);
    if (!message) return std::nullopt;
    return ui_primitives::form::SharedText(*message);
}

// The "CA file" field's placeholder.
inline constexpr std::string_view kNoCaFilePlaceholder = "None: the system's certificates";

// The server the fields name: none for the build's default, else the address with the CA file's path ("~/"
// expanded; none when the field is empty). The address check's refusal is the error; the CA file is not read here.
quorvane_core::Result<std::optional<shared::http_client::ServerChoice>> chosen_server(std::string_view text,
                                                                                      std::string_view ca_text = {});

// The form-level text of a submit that failed because the server's certificate was refused (shown with the TLS
// library's reason, never taken for a network that is down); none for any other failure.
std::optional<std::string> certificate_refusal_text(const quorvane_core::Error& error);

// A rule's message as the error a form field shows.
inline std::optional<ui_primitives::form::SharedText> as_message(std::optional<std::string_view> message) {
    if (!message) return std::nullopt;
    return ui_primitives::form::SharedText(*message);
}

}  // namespace quorvane::screens::auth

// The field rules of the sign-up, sign-in, unlock and reset forms, on the values a user actually types.

#include "quorvane/screens/auth/validation.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "quorvane_testing/files.hpp"
#include "quorvane_testing/scoped_env.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane::screens::auth {
namespace {

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::string message(std::optional<std::string_view> error) { return error ? std::string(*error) : std::string(); }

TEST(AuthValidation, Usernames) {
    const std::string kLength3 = "Username must be at least 3 characters";
    const std::string kLength32 = "Username must be 32 characters or fewer";
    const std::string kSpaces = "Username cannot have leading or trailing spaces";
    const std::string kCharacters = "Username can only contain letters, numbers, underscores, and hyphens";
    const struct {
        std::string username;
        std::string expected;
    } cases[] = {
        {"ab", kLength3},
        {"abc", ""},
        {repeat("a", 32), ""},
        {repeat("a", 33), kLength32},
        {" abc", kSpaces},
        {"abc ", kSpaces},
        {"\u00a0abc", kSpaces},  // a no-break space is white space too
        {"a.b", kCharacters},
        {"ab c", kCharacters},
        {"j\u00fcrgen", kCharacters},
        {"\u00fc\u00e4", kLength3},  // two letters outside ASCII: the length comes first, by characters not bytes
        {"Ada_Love-1", ""},
        {"", ""},  // left to the required rule
    };
    for (const auto& c : cases) EXPECT_EQ(message(username_error(c.username)), c.expected) << "'" << c.username << "'";
}

TEST(AuthValidation, EmailAddresses) {
    const std::string kInvalid = "Enter a valid email address";
    const struct {
        std::string email;
        std::string expected;
    } cases[] = {
        {"ada@example.com", ""},
        {"  ada@example.com  ", ""},
        {"@example.com", kInvalid},
        {"ada.lovelace@example", kInvalid},  // the "." must come after the "@"
        {"ada", kInvalid},
        {"a@b@c.d", ""},  // deliberately loose: the server judges the rest
        {"a@.", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(message(email_error(c.email)), c.expected) << "'" << c.email << "'";
}

TEST(AuthValidation, PasswordLengthCountsCharactersAsTyped) {
    const std::string kShort = std::string(kPasswordTooShort);
    const std::string kLong = std::string(kPasswordTooLong);
    const std::string emoji = "\U0001F511";  // one code point, four bytes
    const struct {
        std::string password;
        std::string expected;
    } cases[] = {
        {repeat("a", 7), kShort},   {repeat("a", 8), ""},
        {repeat("a", 256), ""},     {repeat("a", 257), kLong},
        {repeat(emoji, 7), kShort}, {repeat(emoji, 8), ""},
        {repeat(emoji, 256), ""},   {repeat(emoji, 257), kLong},
        {"        ", ""},  // spaces count: blank passwords are the required rule's
        {" abcdef ", ""},           {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message(password_length_error(c.password)), c.expected) << c.password.size() << " bytes";
    }
}

TEST(AuthValidation, ConfirmationMustMatchExactly) {
    EXPECT_EQ(message(confirmation_error("correct horse", "correct horse")), "");
    EXPECT_EQ(message(confirmation_error("correct horse ", "correct horse")), "Passwords do not match");
    EXPECT_EQ(message(confirmation_error("Correct horse", "correct horse")), "Passwords do not match");
}

// The "CA file" field, on real files: what a user can get wrong about a path is said at the submit, before any
// request; the path chosen goes with the server it is for.
TEST(AuthValidation, CaFiles) {
    auto dir = quorvane_testing::TempDir::create("quorvane-ca-field-");
    ASSERT_TRUE(dir);
    const auto at = [&](const char* name) { return (dir->path() / name).string(); };
    quorvane_testing::write_file(dir->path() / "ca.pem",
                                 "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    quorvane_testing::write_file(dir->path() / "key.pem", "-----BEGIN PRIVATE KEY-----\nMIIB\n");
    std::filesystem::create_directory(dir->path() / "certs");
    const quorvane_testing::ScopedEnv home("HOME", dir->path().string());
    const std::string server = "https://sync.example.com";
    const struct {
        std::string path;
        std::string server;
        std::string expected;
    } cases[] = {
        {"", server, ""},
        {"   ", "", ""},
        {at("ca.pem"), server, ""},
        {"  " + at("ca.pem") + " ", server, ""},
        {"~/ca.pem", server, ""},
        {at("ca.pem"), "", "Enter the server's address this CA file is for"},
        {at("ca.pem"), "  ", "Enter the server's address this CA file is for"},
        {"ca.pem", server, "Enter the CA file's full path, starting with / or ~/"},
        {at("missing.pem"), server, "The CA file does not exist"},
        {"~/missing.pem", server, "The CA file does not exist"},
        {at("certs"), server, "The CA file is not a file"},
        {at("key.pem"), server, "The CA file holds no PEM certificate"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ca_file_error(c.path, c.server).value_or(""), c.expected) << c.path << " for " << c.server;
    }

    auto chosen = chosen_server(" https://Sync.Example.com/ ", " ~/ca.pem ");
    ASSERT_TRUE(chosen && *chosen);
    EXPECT_EQ(**chosen, (shared::http_client::ServerChoice{"https://sync.example.com", at("ca.pem")}));
    auto without = chosen_server("https://sync.example.com", "  ");
    ASSERT_TRUE(without && *without);
    EXPECT_FALSE((*without)->ca_file);
}

}  // namespace
}  // namespace quorvane::screens::auth

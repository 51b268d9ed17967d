/*
 * Exercises the command that adds a public key to ~/.ssh/authorized_keys, and the reader of its
 * result. The file tests run the generated text in a real shell on a home directory of their own,
 * then look at the returned status and at what is on disk. The last two tests need no shell: one
 * checks keys refused while the command is built, the other feeds made-up statuses and output
 * straight to the reader.
 */
#include "quorvane_core/companion/authorized_keys.hpp"

#include <gtest/gtest.h>

#include "companion_test_support.hpp"

namespace quorvane_core::companion {
namespace {

using testing::file_mode;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

// A key line without a comment; tests add text before or after it to make lines that differ from
// it.
constexpr std::string_view kKey = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIIEzHSb9oqwvrVD2l6QTN1W/lPWJ2JJ2vVmrWfWhz2nG";

// Runs the install command the way a remote login would: a shell given the command text.
Result<InstallPublicKeyStatus> install(const TempHome& home, std::string_view public_key) {
    auto command = authorized_keys_install_command(public_key);
    if (!command) {
        // A refused key comes back as the error, with no shell started.
        return std::unexpected(command.error());
    }
    const auto result = home.run({"sh", "-c", *command});
    return read_authorized_keys_install_result(result.status, result.out, result.err);
}

TEST(AuthorizedKeysTest, InstallsOnceThenReportsAlreadyPresent) {
    const TempHome home;
    // A comment that would run code if it were pasted unquoted.
    const std::string line = std::string(kKey) + " bob's key $(touch pwned) `touch pwned`";
    // The padding must be trimmed before the key is compared and written: the next call, without
    // it, has to find the same line.
    EXPECT_EQ(install(home, "  " + line + "\n"), InstallPublicKeyStatus::Installed);
    EXPECT_EQ(install(home, line), InstallPublicKeyStatus::AlreadyPresent);
    EXPECT_EQ(read_file(home / ".ssh/authorized_keys"), line + "\n");
    EXPECT_FALSE(std::filesystem::exists(home / "pwned"));
    // Access for the owner alone; sshd in its strict mode ignores key files that others can write
    // to.
    EXPECT_EQ(file_mode(home / ".ssh"), 0700);
    EXPECT_EQ(file_mode(home / ".ssh/authorized_keys"), 0600);

    // The same key with another comment is another line.
    EXPECT_EQ(install(home, std::string(kKey) + " laptop"), InstallPublicKeyStatus::Installed);
    EXPECT_EQ(read_file(home / ".ssh/authorized_keys"), line + "\n" + std::string(kKey) + " laptop\n");
}

TEST(AuthorizedKeysTest, OnlyAWholeLineCountsAsPresent) {
    const TempHome home;
    // The key text occurs in both lines, once after an option and once before a comment. A
    // substring search would report it as present, so the first install must still add a line.
    write_file(home / ".ssh/authorized_keys",
               "from=\"10.0.0.1\" " + std::string(kKey) + "\n" + std::string(kKey) + " suffix\n");
    EXPECT_EQ(install(home, kKey), InstallPublicKeyStatus::Installed);
    EXPECT_EQ(install(home, kKey), InstallPublicKeyStatus::AlreadyPresent);
}

TEST(AuthorizedKeysTest, KeyNeverFusesWithALastLineLackingItsLineBreak) {
    const TempHome home;
    // Appending without a line break first would give "oldssh-ed25519 ..." and spoil both entries.
    write_file(home / ".ssh/authorized_keys", "ssh-rsa AAAAB3Nza old");
    EXPECT_EQ(install(home, kKey), InstallPublicKeyStatus::Installed);
    EXPECT_EQ(read_file(home / ".ssh/authorized_keys"), "ssh-rsa AAAAB3Nza old\n" + std::string(kKey) + "\n");
}

TEST(AuthorizedKeysTest, UnwritableFileEndsWithTheShellsError) {
    const TempHome home;
    // Opening a directory for writing fails even for root, which permission bits would not ensure.
    std::filesystem::create_directories(home / ".ssh/authorized_keys");  // a directory where the file should be
    const auto result = install(home, kKey);
    ASSERT_FALSE(result.has_value());
    // The rest of the message is the shell's own wording, which differs between shells.
    EXPECT_TRUE(result.error().message().starts_with("Could not install the SSH key: ")) << result.error().message();
}

// Refused before any command exists, so nothing can reach the file.
TEST(AuthorizedKeysTest, BlankAndMultiLineKeysAreRefused) {
    struct Case {
        std::string key, message;
    };
    // Trimming empties the first two keys. In the others the break lies inside the text, and a
    // lone carriage return counts as one too.
    const Case cases[] = {
        {"", "This SSH key does not include a public key"},
        {" \t\r\n ", "This SSH key does not include a public key"},
        {std::string(kKey) + "\nssh-rsa AAAA attacker", "This SSH key's public key must be a single line"},
        {std::string(kKey) + " comment\rmore", "This SSH key's public key must be a single line"},
    };
    for (const auto& c : cases) {
        const auto command = authorized_keys_install_command(c.key);
        ASSERT_FALSE(command.has_value());
        EXPECT_EQ(command.error().message(), c.message);
    }
}

TEST(AuthorizedKeysTest, ResultIsReadFromStatusAndOutput) {
    struct Case {
        int status;
        std::string out, err;
        // Empty when an error is expected; `message` is then compared in full.
        std::optional<InstallPublicKeyStatus> expected;
        std::string message;
    };
    // A non-zero status fails even if the marker was printed; the trimmed error output becomes the
    // message, or a fixed text when it is blank. With status 0 the error output is ignored, and
    // the marker must be the whole of the trimmed output, so a greeting before it is an unexpected
    // response.
    const Case cases[] = {
        {0, "__QUORVANE_INSTALL_STATUS_INSTALLED__", "", InstallPublicKeyStatus::Installed, ""},
        {0, "\n __QUORVANE_INSTALL_STATUS_ALREADY_PRESENT__ \n", "noise", InstallPublicKeyStatus::AlreadyPresent, ""},
        {1,
         "__QUORVANE_INSTALL_STATUS_INSTALLED__",
         "  sh: 1: cannot create x: Read-only file system\n",
         {},
         "Could not install the SSH key: sh: 1: cannot create x: Read-only file system"},
        {2, "", " \n", {}, "Could not install the SSH key on the server"},
        {0, " \n", "", {}, "The server did not report whether the SSH key was installed"},
        {0,
         "Welcome!\n__QUORVANE_INSTALL_STATUS_INSTALLED__",
         "",
         {},
         "Unexpected server response while installing the SSH key: Welcome!\n__QUORVANE_INSTALL_STATUS_INSTALLED__"},
    };
    for (const auto& c : cases) {
        const auto result = read_authorized_keys_install_result(c.status, c.out, c.err);
        if (c.expected) {
            ASSERT_TRUE(result.has_value()) << result.error().message();
            EXPECT_EQ(*result, *c.expected);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message(), c.message);
        }
    }
}

}  // namespace
}  // namespace quorvane_core::companion

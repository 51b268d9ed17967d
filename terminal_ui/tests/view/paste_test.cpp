// Paste bytes (line ends, bracketing and the markers taken out of bracketed text), command lines, and the escaping
// of completed words per shell, read back by the real shells.

#include "terminal_ui/view/paste.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "quorvane_testing/temp_dir.hpp"
#include "terminal_ui/runtime/local_shell.hpp"

namespace terminal_ui::view {
namespace {

TEST(PasteTest, LineEndsAndBrackets) {
    struct Case {
        std::string text;
        bool bracketed;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"a\nb", false, "a\rb"},
        {"a\r\nb", false, "a\rb"},
        {"a\rb", false, "a\rb"},
        {"a\r\n", false, "a\r"},
        {"a\n\nb", false, "a\r\rb"},
        {"a\r\r\nb", false, "a\r\rb"},
        {"\n", false, "\r"},
        {"ls", true, "\x1b[200~ls\x1b[201~"},
        {"caf\xc3\xa9", true, "\x1b[200~caf\xc3\xa9\x1b[201~"},  // UTF-8 untouched
        {"a\nb", true, "\x1b[200~a\rb\x1b[201~"},
        // Other escapes pass; without bracketing even the markers pass, they mean nothing to the shell then.
        {"\x1b[31mred", true, "\x1b[200~\x1b[31mred\x1b[201~"},
        {"x\x1b[201~y", false, "x\x1b[201~y"},
        // Inside a bracket no marker survives, also not one formed by taking out another.
        {"x\x1b[201~rm -rf ~\n", true, "\x1b[200~xrm -rf ~\r\x1b[201~"},
        {"\x1b[200~\x1b[200~a\x1b[201~", true, "\x1b[200~a\x1b[201~"},
        {"\x1b[20\x1b[201~0~b", true, "\x1b[200~b\x1b[201~"},
        {"\x1b[20\x1b[20\x1b[201~0~1~c", true, "\x1b[200~c\x1b[201~"},  // nested twice
        {"\x1b[2\x1b[20\x1b[201~1~~c", true, "\x1b[200~\x1b[2~c\x1b[201~"},
        {"\x1b[201", true, "\x1b[200~\x1b[201\x1b[201~"},  // an incomplete marker is only text
        {"\r\x1b[201~\n", true, "\x1b[200~\r\x1b[201~"},   // the CR LF the marker split is one line end
    };
    for (const Case& c : cases)
        EXPECT_EQ(paste_bytes(c.text, c.bracketed), c.bytes) << ::testing::PrintToString(c.text) << c.bracketed;
}

TEST(PasteTest, CommandLinesEndInOneLineFeed) {
    EXPECT_EQ(run_text_bytes("ls"), "ls\n");
    EXPECT_EQ(run_text_bytes("ls\n"), "ls\n");
    EXPECT_EQ(run_text_bytes("a\r"), "a\r\n");
    EXPECT_EQ(run_text_bytes(""), "");
    EXPECT_TRUE(sent_text_changes_command_line("abc"));
    EXPECT_FALSE(
        sent_text_changes_command_line("\x7f\x7f"
                                       "abc"));
}

TEST(PasteTest, ShellEscapedPaths) {
    struct Case {
        std::string path;
        std::string escaped;
    };
    const std::vector<Case> cases = {
        {"My Files/a&b (1).txt", "My\\ Files/a\\&b\\ \\(1\\).txt"},
        {"dir name ", "dir\\ name "},  // one trailing space stays plain
        {"a  ", "a\\  "},
        {"plain-file_1.2/x", "plain-file_1.2/x"},
        {"\t\"`!#$&'()*;<>?[\\]{|}~", "\\\t\\\"\\`\\!\\#\\$\\&\\'\\(\\)\\*\\;\\<\\>\\?\\[\\\\\\]\\{\\|\\}\\~"},
        {"new\nline \xc3\xa9", "new\nline\\ \xc3\xa9"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(shell_escape_word(c.path, ShellQuoting::Bash), c.escaped) << c.path;
}

TEST(PasteTest, EachShellGetsItsOwnEscapes) {
    struct Case {
        std::string_view shell;
        ShellQuoting quoting;
        std::string escaped;  // of "=a!`%^b"
    };
    const Case cases[] = {
        {"bash", ShellQuoting::Bash, "=a\\!\\`%\\^b"},
        {"/usr/bin/zsh", ShellQuoting::Zsh, "\\=a\\!\\`%\\^b"},
        {"-fish", ShellQuoting::Fish, "=a!`\\%\\^b"},
        {"dash", ShellQuoting::Other, "\\=a\\!\\`%\\^b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell_quoting_for(c.shell), c.quoting) << c.shell;
        EXPECT_EQ(shell_escape_word("=a!`%^b", c.quoting), c.escaped) << c.shell;
    }
    EXPECT_EQ(shell_quoting_for(std::nullopt), ShellQuoting::Other);
    EXPECT_EQ(shell_quoting_for("bash5"), ShellQuoting::Other);
}

// Every word, escaped for a shell, is one argument holding exactly the word for that shell, and nothing in it runs:
// each shell prints its arguments back in brackets, in a directory where a command that ran would leave a file.
TEST(PasteTest, TheShellsReadEscapedWordsBackUnchanged) {
    auto dir = quorvane_testing::TempDir::create("quorvane-escape-");
    ASSERT_TRUE(dir.has_value());
    const std::string pwned = (dir->path() / "pwned").string();
    const std::vector<std::string> words = {
        "$(touch${IFS}" + pwned + ")",
        "`touch " + pwned + "`",
        "a;touch " + pwned,
        "x|touch " + pwned,
        "a&&touch " + pwned,
        "$HOME",
        "${HOME}",
        "~",
        "~root/x",
        "*",
        "[ab]?",
        "{a,b}",
        "=ls",
        "=(ls)",
        "!!",
        "!$",
        "#not-a-comment",
        "%1",
        "^a^b",
        "(x)",
        "<in",
        ">out",
        "it's",
        "\"q\"",
        "a\\b",
        "two words",
        "trailing\\",
        "@(x|y)",
        "\xc3\xbc \xc3\xb6",
        "--flag=value",
    };
    struct Shell {
        const char* program;
        std::vector<std::string> quiet;  // no start-up files of the machine's user
        ShellQuoting quoting;
    };
    const Shell shells[] = {
        {"/bin/bash", {"--norc", "--noprofile"}, ShellQuoting::Bash},
        {"/bin/zsh", {"-f"}, ShellQuoting::Zsh},
        {"/usr/bin/fish", {"--no-config"}, ShellQuoting::Fish},
        {"/bin/zsh", {"-f"}, ShellQuoting::Other},
    };
    for (const Shell& shell : shells) {
        std::string script = "printf '[%s]'";
        std::string expected;
        for (const std::string& word : words) {
            script += " " + shell_escape_word(word, shell.quoting);
            expected += "[" + word + "]";
        }
        runtime::LocalCommand command;
        command.program = shell.program;
        command.args = shell.quiet;
        command.args.insert(command.args.end(), {"-c", script});
        command.cwd = dir->path().string();
        command.env = {{"HOME", dir->path().string()}, {"XDG_CONFIG_HOME", dir->path().string()}};
        const auto output = runtime::run_local_command(command, std::chrono::seconds(60));
        EXPECT_EQ(output.status, 0) << shell.program << ": " << output.stderr_text;
        EXPECT_EQ(output.stdout_text, expected) << shell.program << " ran: " << script;
        EXPECT_FALSE(std::filesystem::exists(pwned)) << shell.program << " ran a command from: " << script;
    }
}

}  // namespace
}  // namespace terminal_ui::view

// Paste bytes (line ends, bracketing and the markers taken out of bracketed text), command lines and path escaping.

#include "terminal_ui/view/paste.hpp"

#include <gtest/gtest.h>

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
        {"\r\x1b[201~\n", true, "\x1b[200~\r\x1b[201~"},  // the CR LF the marker split is one line end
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
    EXPECT_FALSE(sent_text_changes_command_line("\x7f\x7f" "abc"));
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
    for (const Case& c : cases) EXPECT_EQ(shell_escape_path_text(c.path), c.escaped) << c.path;
}

}  // namespace
}  // namespace terminal_ui::view

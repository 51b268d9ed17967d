/*
 * Runs the bash, zsh and fish integration scripts in real shells and compares the escape sequences
 * they print, byte for byte. The tests write the scripts into a fresh temporary home, source them
 * there, and then either call one of their functions, feed an interactive shell through a pipe, or
 * emit fish's events by hand. The expected output is built from the shared marker strings and the
 * machine's host name. Several tests source a script or call its installer twice, because loading
 * it again must not add a second hook or marker.
 */
#include "quorvane_core/companion/shell_integration.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>

#include "companion_test_support.hpp"

namespace quorvane_core::companion {
namespace {

using testing::TempHome;
using testing::write_file;

// The markers are OSC 133 sequences, from ESC ] to BEL: A opens a prompt, B ends it, C starts a
// command's output, and D closes the command with its exit status.
const std::string kPromptStart = "\x1b]133;A\a";
const std::string kCommandStart = "\x1b]133;C\a";
const std::string kPromptEnd = "\x1b]133;B\a";

std::string command_end(int status) { return "\x1b]133;D;" + std::to_string(status) + "\a"; }

std::string host_name() {
    // The array is zeroed and the call is given one byte less than its size, so the last byte
    // stays a terminator even if the name is cut off.
    char name[256] = {};
    ::gethostname(name, sizeof(name) - 1);
    return name;
}

// Writes the three payloads into the home and returns their paths by shell name.
std::map<std::string, std::string> write_payloads(const TempHome& home) {
    write_file(home / "quorvane.bash", bash_integration_script());
    write_file(home / "quorvane.zsh", zsh_integration_script());
    write_file(home / "quorvane.fish", fish_integration_script());
    return {{"bash", (home / "quorvane.bash").string()},
            {"zsh", (home / "quorvane.zsh").string()},
            {"fish", (home / "quorvane.fish").string()}};
}

TEST(ShellIntegrationTest, PathsAreEncodedByteByByte) {
    const TempHome home;
    const auto payloads = write_payloads(home);
    struct Case {
        std::string path, encoded;
    };
    const Case cases[] = {
        {"/tmp/a b", "/tmp/a%20b"},
        {"/é", "/%C3%A9"},
        {"/keep.~_-/AZaz09", "/keep.~_-/AZaz09"},
        {"/100%/#?&'\"", "/100%25/%23%3F%26%27%22"},
    };
    for (const auto& c : cases) {
        // Script path and text travel as positional arguments, so the quotes and % signs in the
        // cases need no escaping. The extra "bash" fills $0, which makes the payload $1.
        const auto bash = home.run({"bash", "--norc", "-c", "source \"$1\"; _quorvane_url_encode_path \"$2\"", "bash",
                                    payloads.at("bash"), c.path});
        EXPECT_EQ(bash.out, c.encoded) << "bash: " << bash.err;
        // The user's options do not reach the encoder: ksh_arrays would make the character indices start at 0.
        for (const std::string options : {"", "setopt ksh_arrays; "}) {
            const auto zsh = home.run({"zsh", "-f", "-c", options + "source \"$1\"; _quorvane_url_encode_path \"$2\"",
                                       "zsh", payloads.at("zsh"), c.path});
            EXPECT_EQ(zsh.out, c.encoded) << "zsh " << options << ": " << zsh.err;
        }
    }
    // With fish -c the extra arguments start at $argv[1], so no filler name is passed. Its encoder
    // also ends the result with a newline, unlike the other two.
    const auto fish = home.run({"fish", "--no-config", "-c", "source $argv[1]; __quorvane_url_encode_path $argv[2]",
                                payloads.at("fish"), "/tmp/a b/é"});
    EXPECT_EQ(fish.out, "/tmp/a%20b/%C3%A9\n") << fish.err;
}

// An interactive bash or zsh reading commands from a pipe runs its prompt hooks as on a terminal: the reports come
// out in order, a command's end carries its status, and an empty line reports a prompt but no command.
TEST(ShellIntegrationTest, InteractiveShellsReportPromptsCommandsAndStatuses) {
    const TempHome home;
    const auto payloads = write_payloads(home);
    const auto directory = home / "a b" / "é";
    std::filesystem::create_directories(directory);
    std::string encoded;
    // The bytes must be unsigned: "é" is C3 A9, and a negative char is not a valid argument to
    // isalnum. It becomes %C3%A9, and the space in "a b" becomes %20.
    for (const unsigned char c : directory.string()) {
        if (std::isalnum(c) || c == '.' || c == '~' || c == '_' || c == '/' || c == '-') {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded += fmt::format("%{:02X}", c);
        }
    }
    const std::string prompt = kPromptStart + "\x1b]7;file://" + host_name() + encoded + "\a";
    // The line that sources the script reports nothing for itself, as the hooks are not yet loaded
    // when it starts. Then come a command ending in 2, "echo hi" ending in 0, a bare prompt for
    // the empty line, and "exit", which starts but gets no end report because the shell is gone.
    const std::string expected = prompt + kCommandStart + command_end(2) + prompt + kCommandStart + "hi\n" +
                                 command_end(0) + prompt + prompt + kCommandStart;

    for (const std::string shell : {"bash", "zsh"}) {
        SCOPED_TRACE(shell);
        // The cd comes before the source, so the first prompt report already carries the new
        // directory.
        const std::string input =
            "cd '" + directory.string() + "' && source '" + payloads.at(shell) + "'\nsh -c 'exit 2'\necho hi\n\nexit\n";
        const auto result = shell == "bash" ? home.run({"bash", "--norc", "--noprofile", "-i"}, input)
                                            : home.run({"zsh", "-f", "-i"}, input);
        EXPECT_EQ(result.out, expected);
        // These shells write the prompt itself to standard error, so the prompt-end marker inside
        // it is looked for there and is absent from the expected standard output.
        EXPECT_NE(result.err.find(kPromptEnd), std::string::npos) << "the prompt carries the prompt-end report";
    }
}

TEST(ShellIntegrationTest, BashAppendsToPromptCommandOnce) {
    const TempHome home;
    const auto payloads = write_payloads(home);
    struct Case {
        std::string setup, expected;
    };
    const Case cases[] = {
        {"PROMPT_COMMAND='history -a'", "history -a\n_quorvane_precmd"},
        {"unset PROMPT_COMMAND", "_quorvane_precmd"},
        {"PROMPT_COMMAND=", "_quorvane_precmd"},
        {"PROMPT_COMMAND=(first 'second one')", "first|second one|_quorvane_precmd"},
    };
    // Sourcing twice must leave one hook. A plain string is extended after a newline and stays a
    // single value, while an array gains its own element; [*] joins elements with the "|" from
    // IFS, so the two forms can be told apart. The subshell keeps the IFS change away from the
    // rest of the script.
    for (const auto& c : cases) {
        const auto result =
            home.run({"bash", "--norc", "-c",
                      c.setup + "; source \"$1\"; source \"$1\"; (IFS='|'; printf '%s' \"${PROMPT_COMMAND[*]}\")",
                      "bash", payloads.at("bash")});
        EXPECT_EQ(result.out, c.expected) << c.setup << ": " << result.err;
    }
}

TEST(ShellIntegrationTest, PromptMarkerIsAppendedOnce) {
    const TempHome home;
    const auto payloads = write_payloads(home);
    const auto bash = home.run({"bash", "--norc", "-c",
                                "PS1='$ '; source \"$1\"; _quorvane_install_prompt_marker; "
                                "_quorvane_install_prompt_marker; printf '%s|%s' \"$PS1\" \"$PS2\"",
                                "bash", payloads.at("bash")});
    // PS2 has no value in a non-interactive bash, so it ends up as the marker alone. Bash stores
    // the marker as prompt escapes inside \[ \], which exclude it from the prompt's width.
    EXPECT_EQ(bash.out, "$ \\[\\033]133;B\\a\\]|\\[\\033]133;B\\a\\]") << bash.err;
    const auto zsh = home.run({"zsh", "-f", "-c",
                               "PROMPT='%% '; source \"$1\"; _quorvane_install_prompt_marker; "
                               "_quorvane_install_prompt_marker; printf '%s' \"$PROMPT\"",
                               "zsh", payloads.at("zsh")});
    // zsh holds the raw bytes instead, inside %{ %} for the same reason. The "%%" stays doubled
    // because the variable is printed without prompt expansion.
    EXPECT_EQ(zsh.out, "%% %{" + kPromptEnd + "%}") << zsh.err;
}

// fish runs its prompt events only on a terminal; emitting the events by hand drives the same handlers.
TEST(ShellIntegrationTest, FishHandlersReportOnTheirEvents) {
    const TempHome home;
    const auto payloads = write_payloads(home);
    // The script is sourced twice after fish_prompt is defined, yet the prompt must be wrapped
    // once. The second fish_postexec has no started command to close, so a single end report with
    // status 3 is expected.
    const auto result =
        home.run({"fish", "--no-config", "-c",
                  "function fish_prompt; printf 'P> '; end; source $argv[1]; source $argv[1]; cd $argv[2]; "
                  "emit fish_prompt; fish_prompt; emit fish_preexec x; sh -c 'exit 3'; emit fish_postexec x; "
                  "emit fish_postexec x",
                  payloads.at("fish"), home.path().string()});
    std::string fish_host = host_name();
    // The home path is inserted as it is, which matches as long as it has no character that the
    // script would percent-encode.
    const std::string expected = kPromptStart + "\x1b]7;file://" + fish_host + home.path().string() + "\a" + "P> " +
                                 kPromptEnd + kCommandStart + command_end(3);
    EXPECT_EQ(result.out, expected) << result.err;
}

// A host without the hostname program reports "localhost", and fish says nothing about the missing command.
TEST(ShellIntegrationTest, FishWithoutHostnameReportsLocalhostQuietly) {
    const TempHome home;
    const auto payloads = write_payloads(home);
    std::filesystem::create_directory(home / "empty");
    // The process is started directly because home.run would supply a PATH with the system
    // directories, where a hostname program may exist.
    const auto result = quorvane_testing::run_process(
        {"fish", "--no-config", "-c", "source $argv[1]; cd $argv[2]; emit fish_prompt", payloads.at("fish"),
         home.path().string()},
        {}, std::vector<std::string>{"HOME=" + home.path().string(), "PATH=" + (home / "empty").string()});
    EXPECT_EQ(result.out, kPromptStart + "\x1b]7;file://localhost" + home.path().string() + "\a");
    EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace quorvane_core::companion

// The application-side layer over remote commands: text capture, the result cache, the completion executor's
// command lines, OS recognition and background discovery, against a real sshd where a peer is involved.

#include <fstream>

#include "quorvane/components/ssh/session/completion.hpp"
#include "quorvane/components/ssh/session/discovery.hpp"
#include "quorvane/components/ssh/session/exec_config.hpp"
#include "quorvane/components/ssh/session/remote_names.hpp"
#include "quorvane_core/companion/shell_quote.hpp"
#include "quorvane_testing/poll.hpp"
#include "ssh_test_support.hpp"

namespace quorvane::components::ssh::testing {
namespace {

using namespace quorvane_core::ssh;
using namespace quorvane_core::ssh::testing;
using namespace quorvane::components::ssh::session;
using quorvane_core::companion::shell_quote;
using terminal_ui::runtime::AutocompleteExecutor;
using terminal_ui::runtime::TerminalAutocompleteExecRequest;
using terminal_ui::runtime::TerminalAutocompleteExecResponse;

TEST(RemoteHostOsTest, LabelsMapToFamiliesAndIcons) {
    struct Case {
        const char* label;
        RemoteHostOs os;
        std::optional<std::string> icon;
    };
    // Recognising a system and having an icon for it are separate: "Pop!_OS" has a family but no
    // icon. A family name somewhere in the label is not enough either, as "Unknown OS (Debian
    // based)" stays Other.
    const Case cases[] = {
        {"Ubuntu 22.04.4 LTS", RemoteHostOs::Ubuntu, "os/ubuntu"},
        {"rocky", RemoteHostOs::Other, std::nullopt},  // only "rocky linux" is a pattern
        {"Rocky Linux 9.3 (Blue Onyx)", RemoteHostOs::Rocky, "os/rocky"},
        {"Pop!_OS 22.04 LTS", RemoteHostOs::PopOs, std::nullopt},
        {"openSUSE Tumbleweed", RemoteHostOs::OpenSuse, "os/suse"},
        {"CentOS Stream 9", RemoteHostOs::CentOs, "os/centos"},
        {"macOS 14.4", RemoteHostOs::MacOs, "os/macos"},
        {"Windows (POSIX layer)", RemoteHostOs::Windows, "os/windows"},
        {"Microsoft Windows [Version 10.0.19045.3803]", RemoteHostOs::Windows, "os/windows"},
        {"Linux", RemoteHostOs::Other, std::nullopt},
        {"Unknown OS (Debian based)", RemoteHostOs::Other, std::nullopt},
        {"   ", RemoteHostOs::Other, std::nullopt},
        {"Debian GNU/Linux 12 (bookworm)", RemoteHostOs::Debian, "os/debian"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(remote_host_os_from_label(c.label), c.os);
        // The icon is looked up from the family, not from the label, so labels of one family share
        // an icon.
        EXPECT_EQ(remote_host_os_icon(remote_host_os_from_label(c.label)), c.icon);
    }
}

TEST(RemoteHostOsTest, OsReleaseValuesAndLabels) {
    // Outer blanks go first, then one pair of matching quotes; blanks inside the quotes stay.
    EXPECT_EQ(parse_os_release_value(" \"Ubuntu 22.04.4 LTS\" "), "Ubuntu 22.04.4 LTS");
    EXPECT_EQ(parse_os_release_value("'x y'"), "x y");
    // Quotes that do not match are part of the value and stay.
    EXPECT_EQ(parse_os_release_value("'mixed\""), "'mixed\"");
    // A single quote character is both the first and the last one, but it is not a pair, so it
    // must not be stripped.
    EXPECT_EQ(parse_os_release_value("\""), "\"");
    // PRETTY_NAME wins although it comes last. The comment line is passed over and the carriage
    // return after NAME does no harm.
    EXPECT_EQ(os_label_from_probe_output("# c\nID=rocky\nNAME=\"Rocky\"\r\nPRETTY_NAME=\"Rocky Linux 9\"\n"),
              "Rocky Linux 9");
    // With no PRETTY_NAME the label falls back to ID.
    EXPECT_EQ(os_label_from_probe_output("ID=rocky\n"), "rocky");
    // Output without any assignment is taken as the label itself, trimmed of blank lines and
    // spaces.
    EXPECT_EQ(os_label_from_probe_output("\n  macOS 14.4  \n"), "macOS 14.4");
}

TEST(CompletionCommandTest, ScriptQuotesEverythingAndKeepsTildes) {
    struct Case {
        std::optional<std::string> cwd;
        std::string expected_change;
    };
    // The tilde part stays outside the quotes, since the remote shell does not expand a quoted
    // one. "~bo b" holds a space and cannot stand unquoted, so that whole path is quoted and loses
    // its tilde meaning. A blank directory counts as none.
    const Case cases[] = {
        {"~", "cd -- ~ && "},
        {"~/my dir/x", "cd -- ~/'my dir'/'x' && "},
        {"~bob/src", "cd -- ~bob/'src' && "},
        {"~bo b/src", "cd -- '~bo b/src' && "},
        {"/tmp/x", "cd -- '/tmp/x' && "},
        {"   ", ""},
        {std::nullopt, ""},
    };
    for (const auto& c : cases) {
        TerminalAutocompleteExecRequest request{"git", {"log", "it's"}, c.cwd, std::nullopt, std::nullopt};
        // A single quote cannot stand inside single quotes: the word is closed, an escaped quote
        // added and the word opened again, so it's becomes 'it'\''s'.
        std::string script = c.expected_change + "'git' 'log' 'it'\\''s'";
        // The finished script is quoted once more because sh -lc takes it as one argument; the
        // inner quotes are read by that second shell.
        EXPECT_EQ(autocomplete_remote_command(request), "sh -lc " + shell_quote(script));
    }
    // Only names a shell accepts as variables may pass: a leading digit, a hyphen or an empty name
    // drops the entry. A name without a value means that the variable is to be unset.
    TerminalAutocompleteExecRequest with_env{
        "ls",
        {},
        "/w",
        std::map<std::string, std::optional<std::string>>{
            {"_X1", "a b"}, {"1A", "no"}, {"A-B", "no"}, {"", "no"}, {"GONE", std::nullopt}},
        std::nullopt};
    // The order matters: unset ends in a semicolon, so the rest runs whatever it returns, while &&
    // keeps the command from running in the wrong directory when cd fails. The assignment stands
    // right before the command and holds for it alone.
    EXPECT_EQ(autocomplete_remote_command(with_env),
              "sh -lc " + shell_quote("unset GONE; cd -- '/w' && _X1='a b' 'ls'"));
    // Slashes stay outside the quotes and empty parts get none, so doubled and trailing slashes
    // survive.
    EXPECT_EQ(shell_quote_path_suffix("/a//b c/"), "/'a'//'b c'/");
}

TEST(CompletionCommandTest, ListingKeepsOnlyPlainSpecNames) {
    // The names end up in the text of a shell command, so those with characters special to a shell
    // are left out, not quoted.
    auto command = command_listing_command({"git", "npm", "x;rm -rf /", "$(id)"});
    EXPECT_NE(command.find("git"), std::string::npos);
    EXPECT_EQ(command.find("rm -rf"), std::string::npos);
    EXPECT_EQ(command.find("$(id)"), std::string::npos);
    EXPECT_TRUE(command.ends_with(" | sort -u"));
}

TEST(ExecCaptureTest, OutputsDecodeLossilyAndKeepStatusBits) {
    // 0xFF is never valid UTF-8 and E2 82 is a three-byte character cut short; each becomes one
    // U+FFFD. The status keeps its 32 bits and is read as signed, so 4294967295 turns into -1.
    auto output = RemoteExecOutput::from(RemoteExecResult{Bytes{'o', 0xFF, 'k'}, Bytes{0xE2, 0x82}, 4294967295u});
    EXPECT_EQ(output.stdout_text, "o\xEF\xBF\xBDk");
    EXPECT_EQ(output.stderr_text, "\xEF\xBF\xBD");
    EXPECT_EQ(output.status, -1);
    // Valid UTF-8 passes unchanged, and a missing exit status is reported as 0.
    EXPECT_EQ(RemoteExecOutput::from(RemoteExecResult{Bytes{0xC3, 0xA9}, {}, std::nullopt}),
              (RemoteExecOutput{"\xC3\xA9", "", 0}));
}

TEST(CompletionExecutorTest, GoneExecutorClosesTheReplyAtOnce) {
    auto [requests, receiver] = make_queue<AutocompleteTaskRequest>();
    // Drops the only receiver before the request is made, so nobody can ever answer it.
    receiver.reset();
    auto reply = make_autocomplete_executor(requests)(TerminalAutocompleteExecRequest{"ls", {}, {}, {}, {}});
    ASSERT_EQ(reply.wait_for(0s), std::future_status::ready);
    // The promise is gone without a value, so the future is ready at once and get() throws. A
    // caller has to expect this exception as well as a reply.
    EXPECT_THROW(reply.get(), std::future_error);
}

TEST(ExecConfigTest, FreshKeysAndFixedDefaults) {
    auto a = core_exec_config("h", 2222, Credentials{Credentials::Password{"u", "p"}}, {});
    auto b = core_exec_config("h", 2222, Credentials{Credentials::Password{"u", "p"}}, {});
    // Two calls with equal arguments must still give different keys.
    EXPECT_NE(a.session_key, b.session_key);
    // The key has the 36 characters of a UUID in text form, and the digit at index 14 is its
    // version: 4, a random one.
    EXPECT_EQ(a.session_key.size(), 36u);
    EXPECT_EQ(a.session_key[14], '4');
    EXPECT_EQ(a.term, "xterm-256color");
    EXPECT_EQ(a.keepalive_interval_secs, 3u);
    EXPECT_EQ(a.keepalive_max, 1u);
    // Compared as one tuple, so the order of the members must match the order of the values.
    EXPECT_EQ(std::tuple(a.cols, a.rows, a.pixel_width, a.pixel_height, a.generation, a.open_shell),
              std::tuple(80, 24, 0u, 0u, 0u, true));
    // 100 cells of 8.5 pixels give 850. A negative product becomes 0 and one too large becomes the
    // highest 32-bit value; the limits are needed because converting a float outside the target's
    // range is undefined in C++.
    EXPECT_EQ(pixel_size(100, 8.5f), 850u);
    EXPECT_EQ(pixel_size(100, -1.0f), 0u);
    EXPECT_EQ(pixel_size(65535, 1e30f), 4294967295u);
}

class RemoteCompletionTest : public SshdSuite {
protected:
    void SetUp() override {
        // The skip leaves reader_ null, and TearDown still runs after it.
        if (!sshd().has_password_login()) GTEST_SKIP() << "password logins need root to create the test account";
        session_ = Session::connect_with_hook(trusted_config(password_credentials()), nullptr);
        reader_ = std::make_unique<EventReader>(session_);
        // Waits until the session has reported this status, so the tests start on a connection
        // that has come that far; on failure the errors read so far are shown.
        ASSERT_TRUE(reader_->until_status(5)) << ::testing::PrintToString(reader_->errors());
    }
    void TearDown() override {
        // Null when SetUp skipped: there is then no session to close.
        if (reader_) {
            session_.send(Command{Command::Close{}});
            // Reads on until the event queue closes, so the session has ended before the next test
            // starts its own.
            reader_->until_closed();
        }
    }
    Session session_;
    // Declared after session_ and so destroyed before it, since the reader was built on that
    // session.
    std::unique_ptr<EventReader> reader_;
};

TEST_F(RemoteCompletionTest, OsProbeRecognisesThisDebianHost) {
    auto metadata = probe_host_metadata(session_);
    ASSERT_TRUE(metadata);
    // The sshd runs on the test machine, so this test and the next one pass only where that is
    // Debian.
    EXPECT_EQ(metadata->icon, "os/debian");
    EXPECT_TRUE(metadata->os->starts_with("Debian GNU/Linux")) << *metadata->os;
}

TEST_F(RemoteCompletionTest, DiscoveryFillsDirectoryHomeAndCommands) {
    auto state = std::make_shared<SshCompletionState>();
    auto [status_sender, status_receiver] = make_queue<ConnectionStatus>();
    // One name that exists, one that does not and one with a shell character in it.
    spawn_ssh_background_discovery(session_, {"sh", "zz-not-a-command", "git;id"}, status_sender, state);
    auto status = status_receiver.recv_for(kEventWait);
    ASSERT_TRUE(status);
    auto* metadata = std::get_if<ConnectionStatus::HostMetadata>(&status->value);
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(metadata->metadata.icon, "os/debian");

    std::string home = (sshd().dir() / "home").string();
    // The host metadata arrives before the command list is ready, so a second wait is needed. The
    // list is an optional: having a value, even an empty list, marks it as done.
    ASSERT_TRUE(quorvane_testing::poll_until(
        [&] {
            // Held for one look at a time, so discovery can write its results between two polls.
            std::lock_guard lock(state->context_mutex);
            return state->context.available_commands.has_value();
        },
        kEventWait))
        << "discovery did not finish";
    // Held to the end of the test because commands below refers into the shared context.
    std::lock_guard lock(state->context_mutex);
    EXPECT_EQ(state->context.working_directory, home);
    EXPECT_EQ(state->context.environment["HOME"], home);
    const auto& commands = *state->context.available_commands;
    // The list must be sorted for the binary searches below to be valid, and adjacent_find
    // returning the end shows that no name is in it twice.
    EXPECT_TRUE(std::is_sorted(commands.begin(), commands.end()));
    EXPECT_EQ(std::adjacent_find(commands.begin(), commands.end()), commands.end());
    // Only "sh" was asked for; "cat" and "ls" must be found as well, so the list is not limited to
    // the names passed in.
    for (const char* expected : {"sh", "cat", "ls"}) {
        EXPECT_TRUE(std::binary_search(commands.begin(), commands.end(), expected)) << expected;
    }
    EXPECT_FALSE(std::binary_search(commands.begin(), commands.end(), "zz-not-a-command"));
    EXPECT_TRUE(state->context.discovery_started);
}

TEST_F(RemoteCompletionTest, ExecutorRunsRequestsOnlyForSupportedShells) {
    auto state = std::make_shared<SshCompletionState>();
    auto [requests, receiver] = make_queue<AutocompleteTaskRequest>();
    std::thread executor_thread = spawn_autocomplete_executor(receiver, session_, state);
    // The thread was given its own hold on the receiver, so the test lets go of its one.
    receiver.reset();
    AutocompleteExecutor executor = make_autocomplete_executor(requests);
    // Leaves the executor as the only sender, which is what lets the end of the test stop the
    // thread by clearing it.
    requests.reset();

    // A fresh state does not have generators marked as supported, so the request gets an error
    // reply and the command is not run.
    auto unsupported = executor(TerminalAutocompleteExecRequest{"echo", {"x"}, std::nullopt, std::nullopt, {}});
    ASSERT_EQ(unsupported.wait_for(kEventWait), std::future_status::ready);
    std::optional<TerminalAutocompleteExecResponse> reply = unsupported.get();
    EXPECT_EQ(reply->stderr_text, "autocomplete generators unsupported for remote shell");
    EXPECT_EQ(reply->status, 1);

    {
        // The lock ends with this block, before the next request, so the executor thread can take
        // it to read the flag.
        std::lock_guard lock(state->context_mutex);
        state->context.generators_supported = true;
    }
    std::string dir = (sshd().dir() / "home").string();
    // The script prints directory, variable and argument in one line, which checks all three at
    // once. "_" fills $0, so the quoted text arrives as $1, and exit 3 shows that the command's
    // own status comes back.
    auto ran = executor(TerminalAutocompleteExecRequest{
        "sh",
        {"-c", "printf '%s|%s|%s' \"$PWD\" \"$GREETING\" \"$1\"; exit 3", "_", "arg with 'quote'"},
        dir,
        std::map<std::string, std::optional<std::string>>{{"GREETING", "hi there"}},
        std::nullopt});
    ASSERT_EQ(ran.wait_for(kEventWait), std::future_status::ready);
    reply = ran.get();
    EXPECT_EQ(reply->stdout_text, dir + "|hi there|arg with 'quote'");
    EXPECT_EQ(reply->status, 3);

    // A path, a name with shell characters and an empty name are all refused, even now that the
    // shell counts as supported.
    for (const char* name : {"/bin/sh", "sh; id", ""}) {
        auto refused = executor(TerminalAutocompleteExecRequest{name, {}, std::nullopt, std::nullopt, std::nullopt});
        ASSERT_EQ(refused.wait_for(kEventWait), std::future_status::ready);
        reply = refused.get();
        EXPECT_EQ(reply->status, 1);
        EXPECT_TRUE(reply->stderr_text.starts_with("invalid SSH autocomplete command name: ")) << reply->stderr_text;
    }

    // Two seconds of sleep against a limit of 200 ms: the reply must come from the limit, with
    // status 1 and the limit in its text.
    auto timed = executor(TerminalAutocompleteExecRequest{"sleep", {"2"}, std::nullopt, std::nullopt, 200});
    ASSERT_EQ(timed.wait_for(kEventWait), std::future_status::ready);
    reply = timed.get();
    EXPECT_EQ(reply->stderr_text, "autocomplete exec timed out after 200ms");
    EXPECT_EQ(reply->status, 1);

    executor = nullptr;  // the last request sender: the thread ends
    // Must come after the executor is cleared; with a sender still alive the thread would go on
    // waiting for requests and the join would not return.
    executor_thread.join();
}

TEST_F(RemoteCompletionTest, CacheAnswersWithin750MsAndRunsAgainAfter) {
    std::string counter = (sshd().dir() / "home" / "runs").string();
    // Each run adds a line and prints the number of lines, so the output tells how often the
    // command has really run.
    std::string command = "echo run >> " + shell_quote(counter) + "; wc -l < " + shell_quote(counter);
    ExecResultCache cache;
    auto start = std::chrono::steady_clock::now();
    auto now = start;
    // Reads now by reference, so setting that variable moves the cache's time without sleeping.
    MonotonicClock clock = [&] { return now; };

    auto first = execute_cached_remote_command(session_, command, 5000, cache, true, clock);
    now = start + 100ms;
    auto cached = execute_cached_remote_command(session_, command, 5000, cache, true, clock);
    // 800 ms after the first run but only 700 ms after the cached answer. That the command runs
    // again shows that age counts from the run, and that a hit does not extend it.
    now = start + 800ms;
    auto again = execute_cached_remote_command(session_, command, 5000, cache, true, clock);
    // With the cache flag off the command runs although a result was stored at this same moment,
    // hence "3".
    auto uncached = execute_cached_remote_command(session_, command, 5000, cache, false, clock);
    EXPECT_EQ(first.stdout_text, "1\n");
    EXPECT_EQ(cached, first);
    EXPECT_EQ(again.stdout_text, "2\n");
    EXPECT_EQ(uncached.stdout_text, "3\n");

    // A timed-out run is stored like any other; the command it left running does not hold up the next one.
    auto timed_out = execute_cached_remote_command(session_, "sleep 1", 100, cache, true, clock);
    // The clock stands still here, so the 100 ms limit is measured in real time and not by the
    // clock passed in.
    EXPECT_EQ(timed_out, (RemoteExecOutput{"", "autocomplete exec timed out after 100ms", 1}));
    // The same command at the same clock time is answered from the stored timeout.
    EXPECT_EQ(execute_cached_remote_command(session_, "sleep 1", 100, cache, true, clock), timed_out);
    auto beside = execute_cached_remote_command(session_, "echo beside", 5000, cache, false, clock);
    EXPECT_EQ(beside, (RemoteExecOutput{"beside\n", "", 0}));
}

}  // namespace
}  // namespace quorvane::components::ssh::testing

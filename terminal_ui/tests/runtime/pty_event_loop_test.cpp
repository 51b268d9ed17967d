// The local event loop with /bin/sh commands as peers: output, reports, input, resizes, shutdown and exit.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pty_support.hpp"
#include "quorvane_testing/files.hpp"
#include "terminal_ui/render_metrics.hpp"

namespace terminal_ui::testing {
namespace {

Result<LocalLaunch> run_command(const LaunchDirs& dirs, const std::string& command,
                                TerminalGeometry size = TerminalGeometry{8, 16, 80, 24}) {
    return launch_local(dirs.system("/bin/sh"), size, command, std::nullopt);
}

TEST(PtyEventLoopTest, ReportsAreForwardedAndTheExitEndsTheLoop) {
    LaunchDirs dirs;
    auto launched = run_command(dirs, "printf 'a\\033]7;file://h/x%%20y\\007b'; exit 3");
    ASSERT_TRUE(launched.has_value()) << launched.error().chain_text();
    EventLog log(*launched->terminal);
    const auto report = log.wait_for("WorkingDirectory(/x y)");
    ASSERT_TRUE(report) << log.dump();
    const auto exit = log.wait_for("engine:Exit", *report);
    ASSERT_TRUE(exit) << log.dump();
    EXPECT_TRUE(screen_text(*launched->terminal).starts_with("ab"));
    EXPECT_GE(log.count("Output"), 1u);
    EXPECT_TRUE(poll_until([&] { return process_gone(*launched->terminal->backend().child_pid()); }));
}

TEST(PtyEventLoopTest, HangUpBeforeTheChildEndsNeitherSpinsNorLosesTheExit) {
    LaunchDirs dirs;
    // The child lets go of the terminal first (the master then reads EIO) and ends a little later.
    auto launched = run_command(dirs, "printf ready; exec </dev/null >/dev/null 2>&1; sleep 0.5; exit 0");
    ASSERT_TRUE(launched.has_value()) << launched.error().chain_text();
    EventLog log(*launched->terminal);
    ASSERT_TRUE(screen_contains(*launched->terminal, "ready"));
    const auto cycles_before = render_metrics::PTY_LOOP_CYCLES.load();
    ASSERT_TRUE(log.wait_for("engine:Exit")) << log.dump();
    // A loop polling the hung-up master would turn thousands of times in half a second.
    EXPECT_LT(render_metrics::PTY_LOOP_CYCLES.load() - cycles_before, 50u);
}

TEST(PtyEventLoopTest, ResizeReachesTheChildBeforeLaterInput) {
    LaunchDirs dirs;
    auto launched = run_command(dirs, "printf go; read line; stty size; sleep 5");
    ASSERT_TRUE(launched.has_value()) << launched.error().chain_text();
    auto& terminal = *launched->terminal;
    ASSERT_TRUE(screen_contains(terminal, "go"));
    terminal.resize(TerminalGeometry{7.6f, 16.2f, 120, 40});
    terminal.backend().write("\r");
    EXPECT_TRUE(screen_contains(terminal, "40 120")) << screen_text(terminal);
}

TEST(PtyEventLoopTest, WindowSizeUsesWholePixelCells) {
    EXPECT_EQ(pty_window_size(TerminalGeometry{7.6f, 16.2f, 120, 40}), (PtyWindowSize{40, 120, 7, 16}));
    EXPECT_EQ(pty_window_size(TerminalGeometry{-3.0f, 70000.0f, 1, 1}), (PtyWindowSize{1, 1, 0, 65535}));
}

TEST(PtyEventLoopTest, InputLargerThanThePtyBufferArrivesWholeAndInOrder) {
    // Writes far larger than the PTY takes at once, each followed by one byte sent while the shell has read only
    // half of the large one: the rest is still the reader's to write, and the byte must not overtake it.
    LaunchDirs dirs;
    const auto sink = (*dirs.dir / "input").string();
    const std::size_t chunk = 1 << 20;
    const std::vector<std::pair<std::string, std::string>> writes = {{std::string(chunk, 'A'), "b"},
                                                                     {std::string(chunk, 'C'), "d"}};
    std::string expected;
    for (const auto& [large, small] : writes) expected += large + small;
    auto launched =
        run_command(dirs, "stty raw -echo; printf ready; head -c " + std::to_string(expected.size()) + " > '" + sink +
                              "'; printf 'got %s' \"$(wc -c < '" + sink + "' | tr -d ' ')\"; sleep 5");
    ASSERT_TRUE(launched.has_value()) << launched.error().chain_text();
    auto& terminal = *launched->terminal;
    ASSERT_TRUE(screen_contains(terminal, "ready"));
    std::size_t sent = 0;
    for (const auto& [large, small] : writes) {
        terminal.backend().write(large);
        sent += large.size();
        ASSERT_TRUE(poll_until([&] {
            std::error_code error;
            const auto size = std::filesystem::file_size(sink, error);
            return !error && size >= sent - large.size() / 2;
        }));
        terminal.backend().write(small);
        sent += small.size();
    }
    ASSERT_TRUE(screen_contains(terminal, "got " + std::to_string(expected.size()))) << screen_text(terminal);
    const std::string received = quorvane_testing::read_file(sink);
    EXPECT_TRUE(received == expected) << "input lost or reordered";
}

TEST(PtyEventLoopTest, KeysReachTheShellWithoutWaitingForTheReader) {
    // A key's bytes go to the PTY as they are sent: the reader is not woken to write them (it wakes for the
    // echo, and here there is none).
    LaunchDirs dirs;
    const auto sink = (*dirs.dir / "keys").string();
    auto launched = run_command(dirs, "stty raw -echo; printf ready; cat > '" + sink + "'");
    ASSERT_TRUE(launched.has_value()) << launched.error().chain_text();
    auto& terminal = *launched->terminal;
    ASSERT_TRUE(screen_contains(terminal, "ready"));
    const auto cycles_before = render_metrics::PTY_LOOP_CYCLES.load();
    std::string typed;
    for (char key : std::string("abcdefghijklmnopqrst")) {
        terminal.backend().write(std::string(1, key));
        typed += key;
        ASSERT_TRUE(poll_until([&] { return quorvane_testing::read_file(sink) == typed; }))
            << "typed \"" << typed << "\", the shell has \"" << quorvane_testing::read_file(sink) << "\"";
    }
    EXPECT_LT(render_metrics::PTY_LOOP_CYCLES.load() - cycles_before, 5u);
}

TEST(PtyEventLoopTest, ShutdownHangsUpAChildThatIsStillRunning) {
    LaunchDirs dirs;
    auto launched = run_command(dirs, "printf ready; sleep 30");
    ASSERT_TRUE(launched.has_value()) << launched.error().chain_text();
    ASSERT_TRUE(screen_contains(*launched->terminal, "ready"));
    const auto pid = *launched->terminal->backend().child_pid();
    launched->terminal->backend().write("queued input that is never written\r");
    launched->terminal.reset();
    EXPECT_TRUE(poll_until([&] { return process_gone(pid); }));
}

TEST(PtyEventLoopTest, FloodIsFedInBoundedReads) {
    LaunchDirs dirs;
    const std::size_t total = 3'000'000;
    auto launched =
        run_command(dirs, "head -c " + std::to_string(total) + " /dev/zero | tr '\\0' x; printf END; sleep 5");
    ASSERT_TRUE(launched.has_value()) << launched.error().chain_text();
    EventLog log(*launched->terminal);
    ASSERT_TRUE(screen_contains(*launched->terminal, "END"));
    // Each output event covers at most one read budget plus one read.
    EXPECT_GE(log.count("Output"), total / (NativeEventLoopSizes::kReadBudget + 65536));
}

// How many of this process's threads are called `name`.
std::size_t threads_named(const std::string& name) {
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        if (line == name) ++count;
    }
    return count;
}

// Every line of a terminal's history and screen, trailing blanks cut and empty lines left out.
std::vector<std::string> all_lines(const Terminal& terminal) {
    return terminal.core()->with_term([](terminal_engine::Term& term) {
        std::vector<std::string> lines;
        const auto& grid = term.grid();
        for (std::int32_t line = grid.topmost_line(); line <= grid.bottommost_line(); ++line) {
            std::string text;
            for (const auto& cell : grid[line].cells) text += cell.ch < 0x80 ? static_cast<char>(cell.ch) : '?';
            text.erase(text.find_last_not_of(' ') + 1);
            if (!text.empty()) lines.push_back(std::move(text));
        }
        return lines;
    });
}

TEST(PtyEventLoopTest, OneReaderServesEveryTerminalInOrderWhileOneFloods) {
    LaunchDirs dirs;
    // A flood that never ends by itself keeps the reader's budget spent on it throughout.
    auto flood = run_command(dirs, "yes flood");
    ASSERT_TRUE(flood.has_value()) << flood.error().chain_text();
    TerminalRuntimeConfig config;
    config.scrollback_lines = 25000;
    constexpr int kNumbered = 20000;
    auto numbered = launch_local(dirs.system("/bin/sh"), TerminalGeometry{8, 16, 20, 10},
                                 "seq 1 " + std::to_string(kNumbered) + "; printf END; sleep 30", std::nullopt, config);
    ASSERT_TRUE(numbered.has_value()) << numbered.error().chain_text();
    auto echo = run_command(dirs, "stty -echo; printf ready; cat");
    ASSERT_TRUE(echo.has_value()) << echo.error().chain_text();

    // Input reaches the echoing terminal and its answers come back, round after round, while the flood goes on.
    ASSERT_TRUE(screen_contains(*echo->terminal, "ready")) << screen_text(*echo->terminal);
    for (int round = 1; round <= 5; ++round) {
        const std::string word = "ping-" + std::to_string(round);
        echo->terminal->backend().write(word + "\r");
        ASSERT_TRUE(screen_contains(*echo->terminal, word)) << screen_text(*echo->terminal);
    }
    // Counted once the reader has served output: the thread names itself when it starts running, which a loaded
    // machine can put off until after the launches returned.
    EXPECT_EQ(threads_named("PTY reader"), 1u);
    // The numbered terminal got every line, in order.
    ASSERT_TRUE(screen_contains(*numbered->terminal, "END")) << screen_text(*numbered->terminal);
    const auto lines = all_lines(*numbered->terminal);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kNumbered) + 1);
    for (int i = 0; i < kNumbered; ++i)
        ASSERT_EQ(lines[static_cast<std::size_t>(i)], std::to_string(i + 1)) << "line " << i;
    EXPECT_EQ(lines.back(), "END");
    // The flood's terminal is still served: an interrupt ends it.
    ASSERT_TRUE(screen_contains(*flood->terminal, "flood"));
    EventLog flood_log(*flood->terminal);
    flood->terminal->backend().write("\x03");
    EXPECT_TRUE(flood_log.wait_for("engine:Exit")) << flood_log.dump();
}

TEST(PtyEventLoopTest, UnfinishedSynchronizedUpdateIsShownAfterItsDeadline) {
    LaunchDirs dirs;
    auto launched = run_command(dirs, "printf '\\033[?2026hheld'; sleep 3");
    ASSERT_TRUE(launched.has_value()) << launched.error().chain_text();
    EventLog log(*launched->terminal);
    ASSERT_TRUE(screen_contains(*launched->terminal, "held", std::chrono::milliseconds(2500)));
    EXPECT_EQ(log.count("engine:Exit"), 0u);
    EXPECT_GE(log.count("engine:Wakeup"), 1u);
}

TEST(PtyEventLoopTest, MissingShellFailsTheLaunchAndLeavesNoFiles) {
    LaunchDirs dirs;
    auto launched = launch_local(dirs.system("/no/such/dir/zsh"), TerminalGeometry{8, 16, 80, 24}, std::nullopt,
                                 LocalShellOptions{"", true});
    ASSERT_FALSE(launched.has_value());
    EXPECT_EQ(launched.error().message(), "failed to spawn /no/such/dir/zsh: No such file or directory");
    EXPECT_TRUE(dirs.run_dir_empty());
}

TEST(PtyEventLoopTest, LaunchEnvironmentReachesTheChild) {
    LaunchDirs dirs;
    auto system = dirs.system("/bin/sh");
    system.environment["LANG"] = "de_DE.ISO8859-1";
    system.environment["DESKTOP_STARTUP_ID"] = "token";
    system.locale_available = [](const std::string&) { return false; };
    auto launched = launch_local(
        system, TerminalGeometry{8, 16, 120, 24},
        "printf '[%s|%s|%s|%s|%s|%s]' \"$TERM\" \"$TERM_PROGRAM\" \"$LC_CTYPE\" "
        "\"$QUORVANE_SHELL_INTEGRATION\" \"$QUORVANE_TAB_TITLE_PREFIX\" \"${DESKTOP_STARTUP_ID-unset}\"; sleep 5",
        LocalShellOptions{"", true});
    ASSERT_TRUE(launched.has_value()) << launched.error().chain_text();
    EXPECT_TRUE(screen_contains(*launched->terminal, "[xterm-256color|quorvane|C.UTF-8|1|quorvane:tab:|unset]"))
        << screen_text(*launched->terminal);
    EXPECT_EQ(launched->backend->environment().at("SHELL"), "/bin/sh");
    EXPECT_EQ(launched->backend->autocomplete_context().current_process, "sh");
}

TEST(LoginShellPathTest, ProbesOncePerShellAndCachesFailuresToo) {
    LaunchDirs dirs;
    const auto counter = *dirs.dir / "probes";
    const auto good = *dirs.dir / "good-shell";
    const auto bad = *dirs.dir / "bad-shell";
    std::ofstream(good) << "#!/bin/sh\necho probe >> '" << counter.string() << "'\nprintf '  /opt/bin:/usr/bin \\n'\n";
    std::ofstream(bad) << "#!/bin/sh\necho probe >> '" << counter.string() << "'\nexit 1\n";
    std::filesystem::permissions(good, std::filesystem::perms::owner_all);
    std::filesystem::permissions(bad, std::filesystem::perms::owner_all);
    auto probes = [&] {
        std::ifstream in(counter);
        return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
    };
    EXPECT_EQ(login_shell_path(good.string()), "/opt/bin:/usr/bin");
    EXPECT_EQ(login_shell_path(" " + good.string() + " "), "/opt/bin:/usr/bin");
    EXPECT_EQ(login_shell_path(bad.string()), std::nullopt);
    EXPECT_EQ(login_shell_path(bad.string()), std::nullopt);
    EXPECT_EQ(probes(), 2);
}

// The login PATH probe runs a login shell: a session that never asks for completion does not pay for it, and the
// first ask runs it once.
TEST(LocalBackendTest, LoginPathIsProbedOnlyWhenCompletionAsksForIt) {
    LaunchDirs dirs;
    auto system = dirs.system("/bin/sh");
    auto probes = std::make_shared<std::atomic<int>>(0);
    system.login_path = [probes](const std::string&) {
        ++*probes;
        return std::optional<std::string>("/probed/bin");
    };
    auto launched = launch_local(system, TerminalGeometry{8, 16, 80, 24}, std::string("exit 0"), std::nullopt);
    ASSERT_TRUE(launched.has_value()) << launched.error().chain_text();
    EventLog log(*launched->terminal);
    ASSERT_TRUE(log.wait_for("engine:Exit")) << log.dump();
    EXPECT_EQ(probes->load(), 0);
    EXPECT_EQ(launched->backend->environment().at("PATH"), "/probed/bin");
    EXPECT_EQ(launched->backend->autocomplete_context().environment_variables.at("PATH"), "/probed/bin");
    EXPECT_EQ(probes->load(), 1);
}

TEST(LocalBackendTest, AutocompleteExecutorRunsInTheShellsEnvironment) {
    LaunchDirs dirs;
    auto launched = run_command(dirs, "sleep 5");
    ASSERT_TRUE(launched.has_value()) << launched.error().chain_text();
    auto executor = launched->terminal->backend().autocomplete_executor();
    TerminalAutocompleteExecRequest request{
        "/bin/sh",
        {"-c", "printf '%s|%s|' \"$TERM_PROGRAM\" \"$QV_GONE\"; pwd"},
        "/tmp",
        std::map<std::string, std::optional<std::string>>{{"QV_GONE", std::nullopt}},
        2000};
    auto reply = executor(request);
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto response = reply.get();
    EXPECT_EQ(response.stdout_text, "quorvane||/tmp\n");
    EXPECT_EQ(response.status, 0);
}

}  // namespace
}  // namespace terminal_ui::testing

namespace terminal_ui::testing {
namespace {

TEST(PtyEventLoopTest, SendingToAnEndedLoopReportsAClosedChannel) {
    auto [events_sender, events] = ui::channel<RuntimeEvent>();
    JsonEventListener listener(std::move(events_sender), std::nullopt);
    auto term = std::make_unique<terminal_engine::Term>(engine_config({}), terminal_engine::TerminalSize{80, 16, 10, 1},
                                                        listener.engine_listener());
    auto core = std::make_shared<TerminalCore>(std::move(term));
    PtySpawn spawn;
    spawn.program = "/bin/sh";
    spawn.args = {"-c", "exit 0"};
    spawn.environment = application_environment();
    spawn.size = PtyWindowSize{1, 10, 8, 16};
    auto pty = Pty::spawn(spawn);
    ASSERT_TRUE(pty.has_value()) << pty.error().chain_text();
    auto sender = start_native_event_loop(std::move(*pty), core, listener, nullptr);
    ASSERT_TRUE(sender.has_value());
    ASSERT_TRUE(poll_until([&] { return core->with_term([](terminal_engine::Term& t) { return t.is_exited(); }); }));
    std::optional<quorvane_core::Result<void>> sent;
    ASSERT_TRUE(poll_until([&] {
        sent = sender->send(event_loop_msg::Input{{'x'}});
        return !sent->has_value();
    }));
    EXPECT_EQ(sent->error().message(), "sending on a closed channel");
}

// What the child starts with, read from /proc once it has exec'd: the parent holds a stray descriptor without
// close-on-exec, ignores SIGPIPE and blocks SIGINT, none of which may reach the shell; the terminal is its controlling
// terminal (it leads its own session and is the terminal's foreground group), sized as asked.
TEST(PtySpawnTest, ChildGetsItsTerminalDirectoryEnvironmentAndDefaultSignalsOnly) {
    auto dir = quorvane_testing::TempDir::create();
    ASSERT_TRUE(dir.has_value());
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_pipe {};
    ::sigaction(SIGPIPE, &ignore, &old_pipe);
    sigset_t blocked, old_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);

    PtySpawn spawn;
    spawn.program = "sleep";
    spawn.args = {"30"};
    spawn.working_directory = dir->path();
    spawn.environment = {{"PATH", "/usr/bin:/bin"}, {"QUORVANE_PROBE", "a b"}};
    spawn.size = PtyWindowSize{40, 120, 8, 16};
    auto pty = Pty::spawn(spawn);
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGPIPE, &old_pipe, nullptr);
    ::close(stray);
    ASSERT_TRUE(pty.has_value()) << pty.error().chain_text();

    const auto proc = std::filesystem::path("/proc") / std::to_string(pty->pid());
    // Just after the exec the new program's loader may still hold a library open (as descriptor 3): the list is
    // taken once it is the terminal's three, which a descriptor leaked into the child never lets it become.
    const std::vector<std::string> terminal_only{"0", "1", "2"};
    std::vector<std::string> fds;
    poll_until([&] {
        fds.clear();
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(proc / "fd", error))
            fds.push_back(entry.path().filename().string());
        std::ranges::sort(fds);
        return fds == terminal_only;
    });
    EXPECT_EQ(fds, terminal_only);
    char slave_name[64];
    ASSERT_EQ(::ptsname_r(pty->master(), slave_name, sizeof slave_name), 0);
    for (const auto& fd : fds) EXPECT_EQ(std::filesystem::read_symlink(proc / "fd" / fd), slave_name) << fd;
    EXPECT_EQ(std::filesystem::read_symlink(proc / "cwd"), dir->path());
    EXPECT_EQ(std::filesystem::read_symlink(proc / "exe"), "/usr/bin/sleep");

    // The parent may run on before the new program's stack (and its environment) is laid out.
    std::string environ;
    EXPECT_TRUE(poll_until([&] {
        environ = quorvane_testing::read_file(proc / "environ");
        return !environ.empty();
    }));
    EXPECT_EQ(environ, std::string("PATH=/usr/bin:/bin\0QUORVANE_PROBE=a b\0", 38));

    // stat: pid (comm) state ppid pgrp session tty_nr tpgid ...
    const std::string stat = quorvane_testing::read_file(proc / "stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0, tty = 0, tpgid = 0;
    fields >> state >> ppid >> pgrp >> session >> tty >> tpgid;
    EXPECT_EQ(session, pty->pid());
    EXPECT_EQ(pgrp, pty->pid());
    EXPECT_EQ(tpgid, pty->pid());
    struct stat slave_info {};
    ASSERT_EQ(::stat(slave_name, &slave_info), 0);
    EXPECT_EQ(static_cast<dev_t>(tty), slave_info.st_rdev);

    const std::string status = quorvane_testing::read_file(proc / "status");
    auto mask = [&](const std::string& name) {
        const auto at = status.find(name + ":\t");
        return at == std::string::npos ? ~0ULL : std::stoull(status.substr(at + name.size() + 2, 16), nullptr, 16);
    };
    EXPECT_EQ(mask("SigBlk"), 0u);
    EXPECT_EQ(mask("SigIgn") & (1ULL << (SIGPIPE - 1)), 0u);

    winsize ws{};
    ASSERT_EQ(::ioctl(pty->master(), TIOCGWINSZ, &ws), 0);
    EXPECT_EQ(ws.ws_row, 40);
    EXPECT_EQ(ws.ws_col, 120);
    EXPECT_EQ(ws.ws_xpixel, 120 * 8);
    EXPECT_EQ(ws.ws_ypixel, 40 * 16);
}

TEST(LocalTerminalTest, PublicEntryRunsAOneOffCommand) {
    auto [wake_sender, wake] = ui::channel<std::monostate>();
    auto terminal = Terminal::create(TerminalGeometry{8, 16, 40, 5}, std::string("/tmp"), std::move(wake_sender),
                                     std::nullopt, std::nullopt, std::string("pwd; exit 4"));
    ASSERT_TRUE(terminal.has_value()) << terminal.error().chain_text();
    EventLog log(**terminal);
    ASSERT_TRUE(log.wait_for("engine:Exit")) << log.dump();
    EXPECT_TRUE(screen_text(**terminal).starts_with("/tmp")) << screen_text(**terminal);
    EXPECT_EQ((*terminal)->backend().autocomplete_working_directory(), "/tmp");
    EXPECT_GE(drain_count(wake), log.size());
}

}  // namespace
}  // namespace terminal_ui::testing

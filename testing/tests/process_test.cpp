/*
 * Runs small real programs to check how processes are started, fed, stopped and reaped, and how a
 * ready line is read from a pipe. run_process() and run_program() see a program through to its end
 * and collect its output. spawn_child() instead hands back a pid that still has to be reaped, here
 * by waitpid(), stop_child() or child_exited().
 */
#include "quorvane_testing/process.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quorvane_testing/files.hpp"
#include "quorvane_testing/poll.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane_testing {
namespace {

TEST(RunProcessTest, InputOutputAndStatus) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::string input;
        ProcessResult expected;
    };
    // 128 + SIGTERM is the shell's way to report a signal: 128 + 15 = 143. In the last case `true`
    // exits without reading its 1 MiB, more than a pipe holds by default, and the unfinished write
    // must not count as a failure.
    const Case cases[] = {
        {"both streams and the exit status", {"sh", "-c", "cat; echo oops >&2; exit 3"}, "abc", {3, "abc", "oops\n"}},
        {"no input", {"sh", "-c", "cat; echo done"}, "", {0, "done\n", ""}},
        {"ended by a signal", {"sh", "-c", "kill -TERM $$"}, "", {128 + SIGTERM, "", ""}},
        {"input the program does not read", {"true"}, std::string(1 << 20, 'x'), {0, "", ""}},
    };
    for (const auto& c : cases) {
        const auto result = run_process(c.argv, c.input);
        EXPECT_EQ(result.status, c.expected.status) << c.name;
        EXPECT_EQ(result.out, c.expected.out) << c.name;
        EXPECT_EQ(result.err, c.expected.err) << c.name;
    }
    // More than a pipe holds in both directions at once.
    const std::string large(4 << 20, 'q');
    // Writing all 4 MiB before reading would hang: cat blocks on its full output pipe and stops
    // reading, so both sides wait.
    EXPECT_EQ(run_process({"cat"}, large).out, large);
    EXPECT_EQ(run_process({"sh", "-c", "echo \"$QV_X\""}, {}, std::vector<std::string>{"QV_X=set"}).out, "set\n");

    // An exit status is 0 to 255, so -1 tells a program that never ran from one that failed.
    const auto missing = run_process({"quorvane-no-such-program"});
    EXPECT_EQ(missing.status, -1);
    EXPECT_TRUE(missing.err.starts_with("could not start quorvane-no-such-program")) << missing.err;

    EXPECT_EQ(run_program({"sh", "-c", "printf ok"}).value(), "ok");
    const auto failed = run_program({"sh", "-c", "echo why >&2; exit 2"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "sh failed (status 2): why\n");
}

TEST(ChildTest, LogsAndStopsWithTermThenKill) {
    auto dir = TempDir::create();
    ASSERT_TRUE(dir);
    const auto log = *dir / "child.log";
    auto talker = spawn_child(ChildSpec{.argv = {"sh", "-c", "echo out; echo err >&2"}, .log = log});
    ASSERT_TRUE(talker);
    int status = 0;
    ASSERT_EQ(::waitpid(*talker, &status, 0), *talker);
    EXPECT_EQ(read_file(log), "out\nerr\n");

    const auto missing = spawn_child(ChildSpec{.argv = {"quorvane-no-such-program"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "quorvane-no-such-program is not on PATH");

    auto polite = spawn_child(ChildSpec{.argv = {"sleep", "100"}});
    ASSERT_TRUE(polite);
    const ChildEnd termed = stop_child(*polite, std::chrono::seconds(10));
    EXPECT_FALSE(termed.killed);
    EXPECT_TRUE(WIFSIGNALED(termed.status) && WTERMSIG(termed.status) == SIGTERM);

    // An ignored SIGTERM survives exec, so this sleep can only be killed. It says when it ignores the signal.
    int ready[2];
    // The byte is sent after `trap`, so once it is read SIGTERM is known to be ignored. Without it
    // the signal could come first and end the shell.
    ASSERT_EQ(::pipe(ready), 0);
    auto stubborn =
        spawn_child(ChildSpec{.argv = {"sh", "-c", "trap '' TERM; echo; exec sleep 100"}, .stdout_fd = ready[1]});
    ::close(ready[1]);
    ASSERT_TRUE(stubborn);
    char line = 0;
    // The parent has closed its write end, so a child that died early gives 0 here instead of a
    // read that never returns.
    ASSERT_EQ(::read(ready[0], &line, 1), 1);
    ::close(ready[0]);
    const ChildEnd killed = stop_child(*stubborn, std::chrono::milliseconds(200));
    EXPECT_TRUE(killed.killed);
    EXPECT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL);
}

TEST(ChildTest, ExitedIsSeenWithoutWaitingAndReaps) {
    auto running = spawn_child(ChildSpec{.argv = {"sleep", "100"}});
    ASSERT_TRUE(running);
    // child_exited() sets the variable it is given to -1 once it has reaped the child, so the test
    // passes a copy and keeps the original number.
    pid_t pid = *running;
    EXPECT_FALSE(child_exited(pid));
    EXPECT_EQ(pid, *running);
    EXPECT_FALSE(stop_child(pid, std::chrono::seconds(10)).killed);

    auto brief = spawn_child(ChildSpec{.argv = {"true"}});
    ASSERT_TRUE(brief);
    pid = *brief;
    ASSERT_TRUE(poll_until([&] { return child_exited(pid); }));
    EXPECT_EQ(pid, -1);
    // Reaped: no zombie is left for a later wait to find.
    EXPECT_EQ(::waitpid(*brief, nullptr, WNOHANG), -1);
    EXPECT_TRUE(child_exited(pid));
}

// The line a daemon prints when it is ready: whole, across several writes; an error when the writer closes first or
// nothing comes in time.
TEST(ReadLineTest, WholeLineClosedWriterAndDeadline) {
    using namespace std::chrono_literals;
    // The writes fit in the pipe before anyone reads, so one thread is enough. With the writer
    // left open there is no end of file, and just the 50 ms deadline can end the wait.
    const auto read_after = [](const std::vector<std::string>& writes, bool close_writer) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        for (const auto& w : writes) EXPECT_EQ(::write(fds[1], w.data(), w.size()), static_cast<ssize_t>(w.size()));
        if (close_writer) ::close(fds[1]);
        auto line = read_line(fds[0], std::chrono::steady_clock::now() + 50ms);
        ::close(fds[0]);
        if (!close_writer) ::close(fds[1]);
        return line;
    };
    // The newline comes with the second write. It is left out of the result, as is the text after
    // it.
    auto whole = read_after({"unix:path=/tmp/bus", "\nnext line\n"}, false);
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_EQ(*whole, "unix:path=/tmp/bus");

    auto closed = read_after({"12"}, true);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().message(), "closed before a whole line");

    auto late = read_after({"12"}, false);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message(), "timed out");
}

}  // namespace
}  // namespace quorvane_testing

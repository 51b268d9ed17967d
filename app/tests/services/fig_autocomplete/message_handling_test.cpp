// What the output reader does with each sidecar line: answers to the waiting requests, commands through their
// executors, replies back on the sidecar's input (a real pipe here).

#include "quorvane/services/fig_autocomplete/message_handling.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "quorvane_testing/log_capture.hpp"

namespace quorvane::services::fig_autocomplete {
namespace {

using namespace std::chrono_literals;
using terminal_ui::runtime::TerminalAutocompleteExecRequest;
using terminal_ui::runtime::TerminalAutocompleteExecResponse;
using Receiver = quorvane_core::ssh::QueueReceiver<SidecarOutcome>;

// Lets a test play the sidecar: it hands lines to the handler and reads the replies from the other
// end of the pipe. Everything runs on the test's thread, so a reply can be read as soon as
// handle() returns.
struct HandlerFixture {
    HandlerFixture() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        // Made non-blocking on the next line, because the write end stays open and a blocking read
        // of the drained pipe would hang the test.
        read_end = fds[0];
        ::fcntl(read_end, F_SETFL, O_NONBLOCK);
        input = std::make_unique<SidecarInput>(fds[1]);
    }
    ~HandlerFixture() { ::close(read_end); }

    // Registers a request as if it had been sent. The sidecar answers with wire_id, the table's
    // key, while view_id is the number the receiver must find in its answer. Without an executor
    // the entry stands for a terminal that cannot run commands.
    Receiver wait_for(std::uint64_t wire_id, std::uint64_t view_id, AutocompleteExecutor executor = {}) {
        auto [sender, receiver] = quorvane_core::ssh::make_queue<SidecarOutcome>(1);
        std::lock_guard lock(pending.mutex);
        // The sender moves into the entry, so removing the entry closes the receiver. The lock is
        // released on return, before a test calls handle().
        pending.entries.insert_or_assign(
            wire_id, PendingSidecarRequest{"local", view_id, std::move(executor), std::move(sender)});
        return receiver;
    }
    Result<void> handle(std::string_view line) { return handle_sidecar_message_line(pending, *input, line, waits); }
    // What was written to the sidecar so far.
    std::string written() {
        std::string out;
        char buffer[4096];
        // An empty pipe makes read() return -1, which ends the loop. What is read is consumed, so
        // a second call returns only newer replies.
        for (ssize_t n; (n = ::read(read_end, buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }

    PendingTable pending;
    std::unique_ptr<SidecarInput> input;
    int read_end = -1;
    ExecWaits waits{50ms, 6500ms};
};

// The promise is fulfilled before its future is returned, so the handler never has to wait. The
// list of seen requests is shared because the executor is copied into the table while the test
// keeps looking at it.
AutocompleteExecutor answering(TerminalAutocompleteExecResponse response,
                               std::shared_ptr<std::vector<TerminalAutocompleteExecRequest>> seen = nullptr) {
    return [=](TerminalAutocompleteExecRequest request) {
        if (seen) seen->push_back(request);
        std::promise<TerminalAutocompleteExecResponse> promise;
        promise.set_value(response);
        return promise.get_future();
    };
}

TEST(MessageHandlingTest, AnswersReachTheirRequestWithTheViewsOwnNumber) {
    HandlerFixture f;
    // The two numbers differ on purpose: the answer below carries 5 in both places, and the
    // receiver must see 42.
    auto first = f.wait_for(5, 42);
    auto second = f.wait_for(6, 1);
    ASSERT_TRUE(f.handle(
        R"({"id":5,"result":{"requestId":5,"suggestions":[{"name":"a","value":"a ","replaceRange":{"start":0,"end":1}}]}})"));
    auto outcome = first.try_recv();
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ((*outcome)->request_id, 42u);
    ASSERT_EQ((*outcome)->suggestions.size(), 1u);
    EXPECT_EQ((*outcome)->suggestions[0].value, "a ");
    // The entry is gone: a second answer for it is discarded without a failure.
    EXPECT_TRUE(f.handle(R"({"id":5,"error":"late"})"));
    EXPECT_TRUE(first.closed());
    // An error answer fails its request with the text as sent; the other request is untouched until then.
    EXPECT_FALSE(second.try_recv());
    // This line holds both an error and a usable result; the error wins.
    ASSERT_TRUE(f.handle(R"({"id":6,"error":"spec crashed","result":{"requestId":6,"suggestions":[]}})"));
    auto failed = second.try_recv();
    ASSERT_TRUE(failed);
    ASSERT_FALSE(*failed);
    EXPECT_EQ(failed->error().message(), "spec crashed");
    // Answers are one-way: nothing goes back to the sidecar, not even for the late one.
    EXPECT_EQ(f.written(), "");
}

TEST(MessageHandlingTest, LinesThatCannotBeActedOn) {
    HandlerFixture f;
    auto waiting = f.wait_for(3, 3);
    struct Case {
        const char* line;
        const char* failure;
    };
    // The second case names a waiting parent but has no id a reply could carry. The last is JSON
    // cut off after the colon, matched by only a part of the parser's message.
    const Case cases[] = {
        {R"({"error":"x"})", "sidecar response did not include an id"},
        {R"({"method":"exec","params":{"parentId":3,"request":{"command":"ls"}}})",
         "sidecar exec request did not include an id"},
        {R"({"id":8,"method":"exec"})", "sidecar exec request did not include params"},
        {"{\"id\":", "syntax error"},
    };
    for (const auto& c : cases) {
        auto handled = f.handle(c.line);
        ASSERT_FALSE(handled) << c.line;
        EXPECT_NE(handled.error().message().find(c.failure), std::string::npos) << handled.error().message();
    }
    // A refused line must neither settle the waiting request nor cause a reply.
    EXPECT_FALSE(waiting.try_recv());
    EXPECT_EQ(f.written(), "");
}

TEST(MessageHandlingTest, CommandsRunThroughTheParentsExecutor) {
    HandlerFixture f;
    auto seen = std::make_shared<std::vector<TerminalAutocompleteExecRequest>>();
    auto waiting = f.wait_for(3, 3, answering({"main\ndev\n", "", -3}, seen));
    // The timeout is 2^64 - 1, the largest unsigned 64-bit value, and the variable A is null; the
    // command still has to be accepted and run.
    ASSERT_TRUE(f.handle(
        R"({"id":11,"method":"exec","params":{"parentId":3,"request":{"command":"git","args":["branch"],"cwd":"/r","env":{"A":null},"timeout":18446744073709551615}}})"));
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ((*seen)[0].command, "git");
    EXPECT_EQ((*seen)[0].args, std::vector<std::string>{"branch"});
    EXPECT_EQ((*seen)[0].cwd, "/r");
    // The reply carries the command's id 11, not the parent's 3. Line feeds in the output are
    // escaped, so the reply remains a single line, and the negative status passes through
    // unchanged.
    EXPECT_EQ(f.written(), "{\"id\":11,\"result\":{\"stdout\":\"main\\ndev\\n\",\"stderr\":\"\",\"status\":-3}}\n");
    EXPECT_FALSE(waiting.try_recv());  // the parent still waits for its answer
}

// The word being completed reaches the commands run for it (an argument, a directory to list, their output and
// errors); the debug log names the command and counts its arguments, and holds none of those.
TEST(MessageHandlingTest, TheDebugLogHoldsNoTypedWord) {
    quorvane_testing::LogCapture log("quorvane=debug");
    HandlerFixture f;
    auto waiting = f.wait_for(3, 3, answering({"feature/typedword-one\n", "fatal: no such path 'typedword'", 0}));
    ASSERT_TRUE(f.handle(
        R"({"id":11,"method":"exec","params":{"parentId":3,"request":{"command":"git","args":["branch","--list","typedword*"],"cwd":"/home/typedword","env":{"TYPEDENV":"typedword"},"timeout":5000}}})"));
    // Shows that the command was answered, so the missing word below is not due to a command that
    // never ran.
    ASSERT_NE(f.written(), "");
    const std::string text = log.text();
    EXPECT_NE(text.find("command=git args=3 cwd=set env=Some([\"TYPEDENV\"]) timeout=Some(5000)"), std::string::npos)
        << text;
    // The sizes are those of the two texts above: 31 bytes for the error text and 22 for the
    // output with its line feed.
    EXPECT_NE(text.find("status=0 stderr_bytes=31 stdout_bytes=22 host_failure=None"), std::string::npos) << text;
    // The search respects case, so the variable's name TYPEDENV may be logged while its value
    // typedword may not.
    EXPECT_EQ(text.find("typedword"), std::string::npos) << text;

    // A reply the host makes itself names its reason.
    auto unanswered = f.wait_for(4, 4);
    ASSERT_TRUE(f.handle(R"({"id":12,"method":"exec","params":{"parentId":4,"request":{"command":"ls","args":[]}}})"));
    EXPECT_TRUE(log.contains("host_failure=autocomplete executor unavailable")) << log.text();
}

TEST(MessageHandlingTest, CommandFailuresAreRepliesWithStatusOne) {
    struct Case {
        const char* name;
        std::optional<AutocompleteExecutor> executor;  // none: the terminal offers no executor
        const char* stderr_text;
    };
    const Case cases[] = {
        {"no executor", std::nullopt, "autocomplete executor unavailable"},
        {"no answer in time",
         AutocompleteExecutor(
             [promises = std::make_shared<std::vector<std::promise<TerminalAutocompleteExecResponse>>>()](
                 TerminalAutocompleteExecRequest) {
                 // Keeping the promise alive leaves its future pending until the wait runs out. A
                 // dropped promise would end the wait at once, which is the next case.
                 promises->emplace_back();
                 return promises->back().get_future();
             }),
         "timed out waiting on a channel"},
        {"the executor went away", AutocompleteExecutor([](TerminalAutocompleteExecRequest) {
             // The promise is destroyed on return without a value, so the future is ready with a
             // broken-promise error, and the handler has to turn that into a reply.
             std::promise<TerminalAutocompleteExecResponse> dropped;
             return dropped.get_future();
         }),
         "channel is empty and closed"},
    };
    for (const auto& c : cases) {
        HandlerFixture f;
        auto waiting = f.wait_for(3, 3, c.executor.value_or(AutocompleteExecutor{}));
        ASSERT_TRUE(
            f.handle(R"({"id":12,"method":"exec","params":{"parentId":3,"request":{"command":"x","timeout":0}}})"))
            << c.name;
        // The host's own failures have the same form as a command's result: empty output, the
        // reason as error text and status 1. The sidecar therefore still gets an answer to its id.
        EXPECT_EQ(f.written(), std::string(R"({"id":12,"result":{"stdout":"","stderr":")") + c.stderr_text +
                                   R"(","status":1}})" + "\n")
            << c.name;
    }
}

TEST(MessageHandlingTest, NoReplyWhenTheParentIsNotWaiting) {
    HandlerFixture f;
    std::atomic<int> runs = 0;
    auto count = [&](TerminalAutocompleteExecRequest) {
        ++runs;
        std::promise<TerminalAutocompleteExecResponse> promise;
        promise.set_value({"x", "", 0});
        return promise.get_future();
    };
    // The parent was never here: nothing runs.
    ASSERT_TRUE(f.handle(R"({"id":13,"method":"exec","params":{"parentId":99,"request":{"command":"x"}}})"));
    EXPECT_EQ(runs, 0);
    // The parent is answered while its command runs: the command ran, the reply is dropped.
    auto waiting = f.wait_for(4, 4, [&](TerminalAutocompleteExecRequest request) {
        // Taking the mutex here requires that the handler does not hold it while an executor runs.
        // The erase also destroys the table's copy of this executor, so the handler must be
        // running a copy of its own.
        std::lock_guard lock(f.pending.mutex);
        f.pending.entries.erase(4);
        return count(std::move(request));
    });
    ASSERT_TRUE(f.handle(R"({"id":14,"method":"exec","params":{"parentId":4,"request":{"command":"x"}}})"));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(f.written(), "");
}

TEST(MessageHandlingTest, FailingPendingRequestsEmptiesTheTable) {
    HandlerFixture f;
    auto a = f.wait_for(1, 1);
    auto b = f.wait_for(2, 2);
    // Every outcome is already queued when the call returns, so the receivers can be read without
    // waiting.
    fail_pending_responses(f.pending, "Fig autocomplete sidecar stopped");
    for (auto* receiver : {&a, &b}) {
        auto outcome = receiver->try_recv();
        ASSERT_TRUE(outcome);
        ASSERT_FALSE(*outcome);
        EXPECT_EQ(outcome->error().message(), "Fig autocomplete sidecar stopped");
    }
    EXPECT_TRUE(f.pending.entries.empty());
}

}  // namespace
}  // namespace quorvane::services::fig_autocomplete

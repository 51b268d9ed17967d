// The process client against a scripted stand-in sidecar (a real child process speaking the line protocol).

#include "quorvane/services/fig_autocomplete/sidecar_client.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <thread>

#include "terminal_ui/runtime/autocomplete_payload.hpp"
#include "terminal_ui/runtime/local_autocomplete.hpp"

namespace quorvane::services::fig_autocomplete {
namespace {

using namespace std::chrono_literals;

// Drives the client against a real Node.js child running a scripted sidecar, where the text of the
// command line selects how the child behaves. Requests go through `send`, or through a client of
// the test's own when the waiting time matters, and `name_of` folds success and failure into one
// string to compare. The number in names such as `ok#2` counts the client's requests, and the
// process id tells whether the child was kept or replaced. The child starts with the first
// request, so tests that compare process ids send one first.
FigAutocompletePaths fake_paths() {
    return {QUORVANE_TEST_NODE, std::filesystem::path(QUORVANE_TEST_SOURCE_DIR) / "fake_sidecar.mjs", "/specs"};
}

// The view's number goes into both fields. It need not be unique, because the client puts its own
// number on the wire and gives the view's number back with the answer.
SidecarRequest sidecar_request_for(std::string_view line, std::uint64_t view_id = 1) {
    SidecarRequest request;
    request.id = request.request_id = view_id;
    request.payload = terminal_ui::runtime::build_autocomplete_payload(line, line.size(), std::nullopt, std::nullopt);
    request.specs_dir = "/specs";
    return request;
}

class SidecarClientTest : public ::testing::Test {
protected:
    Result<TerminalAutocompleteResponse> send(std::string_view line, std::uint64_t view_id = 1,
                                              AutocompleteExecutor executor = {}) {
        return client.send_sidecar_request(sidecar_request_for(line, view_id), std::move(executor), "local");
    }
    // Anything but exactly one suggestion becomes a count, such as "suggestions: 0", so an
    // unexpected answer shows up in the failure text instead of being indexed out of range.
    static std::string name_of(const Result<TerminalAutocompleteResponse>& response) {
        if (!response) return "error: " + response.error().message();
        if (response->suggestions.size() != 1) return "suggestions: " + std::to_string(response->suggestions.size());
        return response->suggestions[0].name;
    }

    // A wait that also covers Node.js starting on a loaded machine; the test of the wait itself has its own client.
    FigAutocompleteClient client{fake_paths(), SidecarTimings{30s, ExecWaits{1500ms, 6500ms}}};
};

TEST_F(SidecarClientTest, StartsOnFirstUseAndAnswersWithTheViewsNumber) {
    EXPECT_FALSE(client.sidecar_pid());
    auto response = send("answer", 77);
    ASSERT_TRUE(response) << response.error().message();
    // The view asked as 77 while the wire carried 1, so the client has to translate the number
    // back.
    EXPECT_EQ(response->request_id, 77u);
    EXPECT_EQ(name_of(response), "ok#1");  // the wire carries the client's own first number
    const auto pid = client.sidecar_pid();
    ASSERT_TRUE(pid);
    EXPECT_EQ(name_of(send("answer", 77)), "ok#2");
    EXPECT_EQ(client.sidecar_pid(), pid);
}

TEST_F(SidecarClientTest, TwoViewsWithTheSameNumberGetTheirOwnAnswers) {
    // The delayed request runs on a second thread so that both can be outstanding together.
    // Matching answers by the view's number, 1 for both, could hand one view the other's answer.
    auto slow = std::async(std::launch::async, [&] { return send("late:300", 1); });
    auto quick = send("answer", 1);
    auto slow_answer = slow.get();
    EXPECT_EQ(quick->request_id, 1u);
    EXPECT_EQ(slow_answer->request_id, 1u);
    EXPECT_TRUE(name_of(quick).starts_with("ok#")) << name_of(quick);
    EXPECT_TRUE(name_of(slow_answer).starts_with("late#")) << name_of(slow_answer);
}

TEST_F(SidecarClientTest, ConcurrentFirstRequestsShareOneProcess) {
    std::vector<std::future<Result<TerminalAutocompleteResponse>>> sent;
    // The threads race to be the first use. Whoever wins, they take the numbers 1 to 4 between
    // them, so the request after them is number 5.
    for (int i = 0; i < 4; ++i) sent.push_back(std::async(std::launch::async, [&, i] { return send("answer", i); }));
    for (auto& s : sent) EXPECT_TRUE(s.get());
    auto pid = client.sidecar_pid();
    EXPECT_EQ(name_of(send("answer")), "ok#5");  // still the same process, counting on
    EXPECT_EQ(client.sidecar_pid(), pid);
}

TEST_F(SidecarClientTest, ASidecarThatNeverAnswersTimesOutAndStays) {
    // With the fixture's client each timeout below would take 30 s instead of 1.5 s.
    FigAutocompleteClient brief{fake_paths(), SidecarTimings{1500ms, ExecWaits{1500ms, 6500ms}}};
    const auto send_brief = [&](std::string_view line) {
        return name_of(brief.send_sidecar_request(sidecar_request_for(line), {}, "local"));
    };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(send_brief("never"), "error: sidecar request timed out");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);
    const auto pid = brief.sidecar_pid();
    // A late answer finds nobody waiting and is dropped; the next request gets its own.
    EXPECT_EQ(send_brief("late:2500"), "error: sidecar request timed out");
    // The two requests that timed out used up numbers 1 and 2. The answer to number 2 is due about
    // a second after its wait ended.
    EXPECT_EQ(send_brief("answer"), "ok#3");
    EXPECT_EQ(brief.sidecar_pid(), pid);
}

TEST_F(SidecarClientTest, ADeadSidecarFailsItsWaitersAndIsReplaced) {
    struct Case {
        const char* line;
        const char* failure;
    };
    // Both lines have to fail with the same text, and after either one the client has to recover
    // by itself.
    const Case cases[] = {
        {"die", "error: Fig autocomplete sidecar stdout closed"},
        {"badutf8", "error: Fig autocomplete sidecar stdout closed"},
    };
    for (const auto& c : cases) {
        // Makes sure a child is running, so that the process id read next belongs to a live one
        // and the comparison at the end of the loop means something.
        EXPECT_EQ(name_of(send("answer")).substr(0, 3), "ok#");
        const auto pid = client.sidecar_pid();
        EXPECT_EQ(name_of(send(c.line)), c.failure) << c.line;
        EXPECT_EQ(name_of(send("answer")).substr(0, 3), "ok#") << c.line;
        EXPECT_NE(client.sidecar_pid(), pid) << c.line;
    }
}

TEST_F(SidecarClientTest, KilledFromOutsideWhileARequestWaits) {
    // The 30 s wait is longer than the 10 s limits below, so a failure within those limits cannot
    // be an ordinary timeout.
    FigAutocompleteClient patient{fake_paths(), SidecarTimings{30s, {}}};
    EXPECT_TRUE(patient.send_sidecar_request(sidecar_request_for("answer"), {}, "local"));
    const auto pid = patient.sidecar_pid();
    ASSERT_TRUE(pid);
    // A future from `std::async` blocks in its destructor until the call returns, so an early exit
    // from this test still waits for the request. `patient` is declared before it and therefore
    // outlives it.
    auto waiting = std::async(std::launch::async,
                              [&] { return patient.send_sidecar_request(sidecar_request_for("never"), {}, "local"); });
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (patient.pending_requests() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    // The kill must find the request already waiting. Sent earlier, it would only end an idle
    // child and the test would show nothing about waiters.
    ASSERT_EQ(patient.pending_requests(), 1u);
    ::kill(*pid, SIGKILL);
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);  // at once, not after the 30 s wait
    EXPECT_EQ(name_of(waiting.get()), "error: Fig autocomplete sidecar stdout closed");
    EXPECT_TRUE(patient.send_sidecar_request(sidecar_request_for("answer"), {}, "local"));
    EXPECT_NE(patient.sidecar_pid(), pid);
}

TEST_F(SidecarClientTest, CommandsTheSidecarAsksForRunThroughTheRequestsExecutor) {
    auto executor = terminal_ui::runtime::local_autocomplete_executor(std::nullopt, {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(name_of(send("exec", 1, executor)), "branch-x|0");
    // Without an executor the sidecar hears why.
    EXPECT_EQ(name_of(send("exec", 2)), "|1");
}

TEST_F(SidecarClientTest, StderrNoiseNeverAffectsRequests) {
    EXPECT_EQ(name_of(send("noise")), "ok#1");
    // A second round on the same client shows that the noise of the first did no lasting harm.
    EXPECT_EQ(name_of(send("noise")), "ok#2");
}

TEST(SidecarClientStartTest, AMissingRuntimeFailsEveryRequestWithTheStartError) {
    FigAutocompleteClient client{{"/no/such/runtime", "/no/script.mjs", "/specs"}, {}};
    // The second round shows that a failed start leaves the client usable: it reports the same
    // system error again and still holds no process id.
    for (int i = 0; i < 2; ++i) {
        auto response = client.send_sidecar_request(sidecar_request_for("answer"), {}, "local");
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().message(), "No such file or directory (os error 2)");
        EXPECT_FALSE(client.sidecar_pid());
    }
}

}  // namespace
}  // namespace quorvane::services::fig_autocomplete

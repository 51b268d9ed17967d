// The completion cycle over a real terminal model: prompt marks place the anchors, typing and wakes send requests,
// only the newest answer is shown, and the keys act on the shown list.

#include "terminal_ui/view/autocomplete_cycle.hpp"

#include <gtest/gtest.h>

#include "terminal_ui/runtime/autocomplete_payload.hpp"
#include "typed_terminal.hpp"

namespace terminal_ui::view {
namespace {

using runtime::Terminal;

// A provider that keeps every request and hands out a receiver whose sender the test keeps.
struct RecordingProvider {
    std::vector<TerminalAutocompleteRequest> requests;
    std::vector<ui::Sender<TerminalAutocompleteResponse>> senders;
    bool answer = true;

    TerminalAutocompleteProvider provider() {
        return std::make_shared<
            std::function<std::optional<ui::Receiver<TerminalAutocompleteResponse>>(TerminalAutocompleteRequest)>>(
            [this](TerminalAutocompleteRequest request) {
                requests.push_back(std::move(request));
                if (!answer) return std::optional<ui::Receiver<TerminalAutocompleteResponse>>();
                auto [sender, receiver] = ui::channel<TerminalAutocompleteResponse>();
                senders.push_back(std::move(sender));
                return std::optional<ui::Receiver<TerminalAutocompleteResponse>>(std::move(receiver));
            });
    }
    std::string line_of(std::size_t index) const {
        return runtime::decode_autocomplete_payload(requests.at(index).payload)->line.value_or("<none>");
    }
    std::int64_t cursor_of(std::size_t index) const {
        return runtime::decode_autocomplete_payload(requests.at(index).payload)->cursor.value_or(-1);
    }
};

struct CycleFixture {
    explicit CycleFixture(bool with_provider = true)
        : cycle(with_provider ? std::optional(recorder.provider()) : std::nullopt, "/work"),
          terminal(testing::make_typed_terminal()) {}
    void feed(std::string_view bytes) { terminal->core()->feed_output(bytes); }
    // The shell printed its prompt and reported its end.
    void prompt(std::string_view text = "$ ") {
        cycle.on_prompt_start();
        feed(text);
        cycle.on_prompt_end(terminal->cursor_position());
    }
    // A typed key: its bytes went to the shell, which echoed `echo`; then the wake after the echo.
    AutocompleteCycle::WakeOutcome type(std::string_view echo) {
        cycle.after_key_sent(Keystroke{"x", std::string(echo), {}});
        feed(echo);
        return cycle.on_wake(*terminal);
    }
    TerminalAutocompleteResponse answer(std::uint64_t id, std::vector<TerminalAutocompleteSuggestion> list) {
        return TerminalAutocompleteResponse{std::move(list), id};
    }

    RecordingProvider recorder;
    AutocompleteCycle cycle;
    std::unique_ptr<Terminal> terminal;
};

TerminalAutocompleteSuggestion subcommand_suggestion(std::string name, std::size_t start, std::size_t end,
                                                     std::optional<std::string> key = std::nullopt) {
    TerminalAutocompleteSuggestion s;
    s.name = name;
    s.value = name + " ";
    s.replace_range = {start, end};
    s.key = std::move(key);
    s.kind = TerminalAutocompleteSuggestionKind::Subcommand;
    return s;
}

TEST(AutocompleteCycleTest, TypingAfterThePromptAsksForTheTypedText) {
    CycleFixture f;
    f.prompt();
    EXPECT_EQ(f.cycle.state().input_anchors, (std::vector<TerminalPoint>{{0, 2}}));
    ASSERT_TRUE(f.type("l").sent);
    ASSERT_TRUE(f.type("s").sent);
    ASSERT_EQ(f.recorder.requests.size(), 2u);
    EXPECT_EQ(f.recorder.line_of(1), "ls");
    EXPECT_EQ(f.recorder.cursor_of(1), 2);
    EXPECT_EQ(f.recorder.requests[0].request_id, 1u);  // ids count from 1 per view
    EXPECT_EQ(f.recorder.requests[1].request_id, 2u);
    EXPECT_EQ(f.recorder.requests[1].context.current_working_directory, "/work");  // the view's directory wins
    // A wake without a change of input sends nothing.
    EXPECT_FALSE(f.cycle.on_wake(*f.terminal).sent);
    EXPECT_EQ(f.recorder.requests.size(), 2u);
}

TEST(AutocompleteCycleTest, AnEchoThatCameInPiecesIsAskedForWhole) {
    CycleFixture f;
    f.prompt();
    // "git ch" typed in one burst: the first wake sees only "g" echoed, the next one the rest.
    for (const char* key : {"g", "i", "t", " ", "c", "h"}) f.cycle.after_key_sent(Keystroke{"x", key, {}});
    f.feed("g");
    ASSERT_TRUE(f.cycle.on_wake(*f.terminal).sent);
    EXPECT_TRUE(f.cycle.apply_response(f.answer(1, {subcommand_suggestion("gcc", 0, 1)})));  // answered before the rest
    f.feed("it ch");
    const auto second = f.cycle.on_wake(*f.terminal);
    ASSERT_TRUE(second.sent);
    ASSERT_EQ(f.recorder.requests.size(), 2u);
    EXPECT_EQ(f.recorder.line_of(1), "git ch");
    EXPECT_FALSE(f.cycle.apply_response(f.answer(1, {subcommand_suggestion("gcc", 0, 1)})));  // the old line's
    EXPECT_TRUE(f.cycle.apply_response(f.answer(2, {subcommand_suggestion("checkout", 4, 6)})));
    EXPECT_EQ(f.cycle.state().suggestions.front().name, "checkout");
    // A wake that changes nothing asks nothing and keeps the list.
    EXPECT_FALSE(f.cycle.on_wake(*f.terminal).sent);
    EXPECT_TRUE(f.cycle.state().visible);
    EXPECT_EQ(f.recorder.requests.size(), 2u);
}

// Keys typed at once after the prompt was drawn, and a wake for the prompt's last bytes before their echo: that wake
// sees a blank line and asks nothing, and the echo's wake asks for the typed line.
TEST(AutocompleteCycleTest, AnEchoAfterAWakeForOtherOutputIsStillAskedFor) {
    CycleFixture f;
    f.prompt();
    for (const char* key : {"g", "i", "t", " ", "c", "h"}) f.cycle.after_key_sent(Keystroke{"x", key, {}});
    EXPECT_FALSE(f.cycle.on_wake(*f.terminal).sent);
    EXPECT_TRUE(f.recorder.requests.empty());
    f.feed("git ch");
    ASSERT_TRUE(f.cycle.on_wake(*f.terminal).sent);
    ASSERT_EQ(f.recorder.requests.size(), 1u);
    EXPECT_EQ(f.recorder.line_of(0), "git ch");
}

TEST(AutocompleteCycleTest, OnlyTheNewestAnswerIsShown) {
    CycleFixture f;
    f.prompt();
    f.type("g");
    f.type("i");
    EXPECT_FALSE(f.cycle.apply_response(f.answer(1, {subcommand_suggestion("git", 0, 1)})));  // the older request
    EXPECT_FALSE(f.cycle.state().visible);
    EXPECT_TRUE(
        f.cycle.apply_response(f.answer(2, {subcommand_suggestion("git", 0, 2), subcommand_suggestion("gitk", 0, 2)})));
    EXPECT_TRUE(f.cycle.state().visible);
    EXPECT_EQ(f.cycle.state().suggestions.size(), 2u);
    // An empty answer for the pending request hides the list.
    f.type("x");
    EXPECT_TRUE(f.cycle.apply_response(f.answer(3, {})));
    EXPECT_FALSE(f.cycle.state().visible);
    EXPECT_EQ(f.cycle.state().selected_index, 0u);
}

TEST(AutocompleteCycleTest, NothingIsAskedWhileACommandRuns) {
    CycleFixture f;
    f.prompt();
    f.type("l");
    f.cycle.on_command_executed();
    EXPECT_FALSE(f.type("s").sent);
    EXPECT_EQ(f.recorder.requests.size(), 1u);
    // A late answer in that phase clears instead of showing.
    f.cycle.apply_response(f.answer(1, {subcommand_suggestion("ls", 0, 1)}));
    EXPECT_FALSE(f.cycle.state().visible);
    EXPECT_TRUE(f.cycle.state().suggestions.empty());
    f.cycle.on_command_finished();
    EXPECT_EQ(f.cycle.shell_phase(), ShellPhase::Idle);
    EXPECT_TRUE(f.cycle.state().input_anchors.empty());
}

TEST(AutocompleteCycleTest, BlankLinesNoMarksNoProviderAndNoReceiverSendNothing) {
    {
        CycleFixture f;
        f.prompt();
        EXPECT_FALSE(f.type(" ").sent);  // only white space
    }
    {
        CycleFixture f;
        f.feed("$ ");  // a shell without prompt marks
        EXPECT_FALSE(f.type("l").sent);
    }
    {
        CycleFixture f(false);
        f.prompt();
        EXPECT_FALSE(f.type("l").sent);
        EXPECT_FALSE(f.cycle.state().input_changed);
    }
    {
        CycleFixture f;
        f.recorder.answer = false;
        f.prompt();
        EXPECT_FALSE(f.type("l").sent);
        EXPECT_EQ(f.recorder.requests.size(), 1u);
        EXPECT_FALSE(f.cycle.state().pending_request_id);  // cleared
    }
}

TEST(AutocompleteCycleTest, KeysOnAShownList) {
    CycleFixture f;
    f.prompt();
    f.type("g");
    f.cycle.apply_response(f.answer(1, {subcommand_suggestion("git", 0, 1), subcommand_suggestion("gitk", 0, 1)}));
    auto press = [&](std::string name, ui::Modifiers modifiers = {}) {
        return f.cycle.handle_autocomplete_key(Keystroke{std::move(name), std::nullopt, modifiers}, *f.terminal);
    };
    EXPECT_FALSE(press("x").consumed);  // typed into the line; the list stays
    EXPECT_TRUE(f.cycle.state().visible);
    EXPECT_TRUE(press("n", {.control = true}).consumed);
    EXPECT_EQ(f.cycle.state().selected_index, 1u);
    EXPECT_FALSE(press("down").consumed);  // the end of the list: hidden, the arrow reaches the shell
    EXPECT_FALSE(f.cycle.state().visible);
    EXPECT_FALSE(press("escape").consumed);  // nothing shown: nothing taken

    f.type("i");
    f.cycle.apply_response(f.answer(2, {subcommand_suggestion("git", 0, 2)}));
    EXPECT_TRUE(press("escape").consumed);
    EXPECT_FALSE(f.cycle.state().visible);
    f.type("t");
    f.cycle.apply_response(f.answer(3, {subcommand_suggestion("git", 0, 3)}));
    EXPECT_FALSE(press("enter").consumed);  // the line still runs
    EXPECT_FALSE(f.cycle.state().visible);
}

TEST(AutocompleteCycleTest, TabTypesTheSuggestionAndAsksForThePredictedLine) {
    CycleFixture f;
    f.prompt();
    for (auto c : {"g", "i", "t", " ", "c", "h"}) f.type(c);
    const auto id = f.recorder.requests.back().request_id;
    f.cycle.apply_response(f.answer(id, {subcommand_suggestion("checkout", 4, 6, "subcommand:git:checkout")}));
    const auto outcome = f.cycle.handle_autocomplete_key(Keystroke{"tab", std::nullopt, {}}, *f.terminal);
    EXPECT_TRUE(outcome.consumed);
    EXPECT_EQ(outcome.accepted_bytes, "eckout ");
    EXPECT_FALSE(f.cycle.state().visible);
    EXPECT_EQ(f.cycle.state().accepted_suggestions.at("subcommand:git:checkout"), 1u);
    // The view writes the bytes as typed text, then the cycle asks for the line the shell will show.
    f.cycle.mark_autocomplete_input_changed();
    ASSERT_TRUE(f.cycle.finish_acceptance(*f.terminal, outcome));
    EXPECT_EQ(f.recorder.line_of(f.recorder.requests.size() - 1), "git checkout ");
    EXPECT_EQ(f.recorder.cursor_of(f.recorder.requests.size() - 1), 13);
    EXPECT_EQ(f.recorder.requests.back().context.accepted_suggestions.at("subcommand:git:checkout"), 1u);
    EXPECT_FALSE(f.cycle.state().input_changed);
}

TEST(AutocompleteCycleTest, TabOnAListForAnOlderLineTypesNothing) {
    CycleFixture f;
    f.prompt();
    f.type("g");
    f.cycle.apply_response(f.answer(1, {subcommand_suggestion("git", 0, 1)}));
    f.cycle.mark_autocomplete_input_changed();  // typed again; the fresh request is not out yet
    const auto outcome = f.cycle.handle_autocomplete_key(Keystroke{"tab", std::nullopt, {}}, *f.terminal);
    EXPECT_TRUE(outcome.consumed);
    EXPECT_EQ(outcome.accepted_bytes, "");
    EXPECT_TRUE(f.cycle.state().visible);  // stays until the fresh answer replaces it
}

TEST(AutocompleteCycleTest, AfterAHistoryKeyTheAnchorComesFromTheCursorAndWrappedRows) {
    CycleFixture f;
    f.prompt();
    f.type("l");
    f.cycle.after_key_sent(Keystroke{"up", std::nullopt, {}});
    EXPECT_TRUE(f.cycle.state().history_navigation);
    EXPECT_TRUE(f.cycle.state().input_anchors.empty());
    // The shell shows a recalled command that wraps onto the next row, then the user types.
    f.feed("\r\x1b[K$ echo abcdefghijklmnopq");
    f.cycle.on_prompt_end(f.terminal->cursor_position());  // ignored while browsing history
    EXPECT_TRUE(f.cycle.state().input_anchors.empty());
    ASSERT_TRUE(f.type("r").sent);
    EXPECT_EQ(f.cycle.state().input_anchors, (std::vector<TerminalPoint>{{0, 2}}));
    EXPECT_EQ(f.recorder.line_of(f.recorder.requests.size() - 1), "echo abcdefghijklmnopqr");
}

}  // namespace
}  // namespace terminal_ui::view

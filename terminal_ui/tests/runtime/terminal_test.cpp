#include "terminal_ui/runtime/terminal.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support.hpp"
#include "terminal_ui/render_metrics.hpp"

namespace terminal_ui::testing {
namespace {

struct WakingTerminalFixture {
    explicit WakingTerminalFixture(TerminalGeometry size = {8, 16, 20, 5}, TerminalRuntimeConfig config = {}) {
        auto [wake_sender, wake_receiver] = ui::channel<std::monostate>();
        wake = std::move(wake_receiver);
        auto made =
            Terminal::create_with_backend(size, std::move(wake_sender), std::move(config),
                                          [&](TerminalBackendHost h) -> Result<std::unique_ptr<TerminalBackend>> {
                                              host.emplace(std::move(h));
                                              return std::make_unique<RecordingBackend>(record);
                                          });
        EXPECT_TRUE(made.has_value());
        terminal = std::move(*made);
    }
    TerminalCore& core() { return *terminal->core(); }

    std::shared_ptr<BackendRecord> record = std::make_shared<BackendRecord>();
    std::optional<TerminalBackendHost> host;
    WakeReceiver wake;
    std::unique_ptr<Terminal> terminal;
};

TEST(TerminalTest, ZeroSizeGivesOneByOneGrid) {
    WakingTerminalFixture f(TerminalGeometry{8, 16, 0, 0});
    const auto snapshot = f.terminal->snapshot();
    EXPECT_EQ(snapshot.columns, 1u);
    EXPECT_EQ(snapshot.screen_lines, 1u);
}

TEST(JsonEventListenerTest, WakeUpsAreFoldedUntilTheViewDrains) {
    auto [events_sender, events] = ui::channel<RuntimeEvent>();
    auto [wake_sender, wake] = ui::channel<std::monostate>();
    JsonEventListener listener(std::move(events_sender), std::move(wake_sender));
    const auto counted = render_metrics::RUNTIME_WAKEUP_COUNT.load();
    for (int i = 0; i < 3; ++i) listener.send_event(terminal_engine::event::Wakeup{});
    EXPECT_EQ(render_metrics::RUNTIME_WAKEUP_COUNT.load(), counted + 3);
    EXPECT_EQ(describe_all(drain(events)), std::vector<std::string>{"engine:Wakeup"});
    EXPECT_EQ(drain_count(wake), 3u);
    // The view starts its drain: the next wake-up is an event again.
    listener.wake_pending()->store(false);
    listener.send_event(terminal_engine::event::Wakeup{});
    EXPECT_EQ(drain(events).size(), 1u);
}

TEST(JsonEventListenerTest, SendsAfterTheViewIsGoneAreDropped) {
    auto [events_sender, events] = ui::channel<RuntimeEvent>();
    auto [wake_sender, wake] = ui::channel<std::monostate>();
    JsonEventListener listener(std::move(events_sender), std::move(wake_sender));
    { auto gone = std::move(events); }
    // The event is dropped; the wake message still follows each send.
    listener.send_event(terminal_engine::event::Bell{});
    listener.emit(RuntimeEvent::terminal(terminal_event::Output{}));
    EXPECT_EQ(drain_count(wake), 2u);
}

// A batch holds what its thread sends through the listener and its copies (the engine's listener is one) and sends
// it in order when it ends; other threads' sends and other listeners' go out as they come.
TEST(JsonEventListenerTest, ABatchHoldsItsThreadsSendsInOrderUntilItEnds) {
    auto [events_sender, events] = ui::channel<RuntimeEvent>();
    auto [wake_sender, wake] = ui::channel<std::monostate>();
    JsonEventListener listener(std::move(events_sender), std::move(wake_sender));
    const JsonEventListener copy = listener;
    auto [other_sender, other_events] = ui::channel<RuntimeEvent>();
    JsonEventListener other(std::move(other_sender), std::nullopt);
    {
        const JsonEventListener::Batch batch(listener);
        {
            const JsonEventListener::Batch inner(other);
            other.emit(RuntimeEvent::terminal(terminal_event::Exit{}));
            listener.emit(RuntimeEvent::terminal(terminal_event::PromptStart{}));
            EXPECT_TRUE(drain(other_events).empty());
        }
        EXPECT_EQ(describe_all(drain(other_events)), std::vector<std::string>{"Exit"});
        copy.send_event(terminal_engine::event::Bell{});
        listener.wake();
        std::thread([&] { copy.emit(RuntimeEvent::terminal(terminal_event::Output{})); }).join();
        EXPECT_EQ(describe_all(drain(events)), std::vector<std::string>{"Output"});
        EXPECT_EQ(drain_count(wake), 1u);
        listener.emit(RuntimeEvent::terminal(terminal_event::CommandStart{}));
        EXPECT_TRUE(drain(events).empty());
        EXPECT_EQ(drain_count(wake), 0u);
    }
    EXPECT_EQ(describe_all(drain(events)), (std::vector<std::string>{"PromptStart", "engine:Bell", "CommandStart"}));
    EXPECT_EQ(drain_count(wake), 4u);  // one for each event and the plain wake
    listener.emit(RuntimeEvent::terminal(terminal_event::Output{}));
    EXPECT_EQ(drain(events).size(), 1u);
}

// The reports of one read and the engine's own events between them reach the view in stream order, once the whole
// read is in the core, which counts it as one change however many runs the reports cut it into.
TEST(BackendHostTest, AReadsReportsAndEngineEventsKeepTheirOrderAndTheReadIsOneChange) {
    WakingTerminalFixture f;
    const auto before = f.core().change_count();
    f.host->feed_output("\x1b]133;A\x07\x1b]0;t\x07$ \x1b]133;B\x07\x07ls\r\n\x1b]133;C\x07out");
    EXPECT_EQ(describe_all(drain(f.terminal->events())),
              (std::vector<std::string>{"PromptStart", "engine:Title(t)", "CommandStart", "engine:Bell",
                                        "CommandExecuted", "Output", "engine:Wakeup"}));
    EXPECT_EQ(drain_count(f.wake), 7u);
    EXPECT_EQ(f.core().change_count(), before + 1);
}

// A start-up blank fill is told by the shape of the whole read, reports taken out, wherever they cut it.
TEST(BackendHostTest, AStartUpBlankFillWithReportsInItClearsTheHistory) {
    WakingTerminalFixture f;
    for (int i = 0; i < 10; ++i) f.host->feed_output("line " + std::to_string(i) + "\r\n");
    ASSERT_GT(f.terminal->scroll_state().history_size, 0u);
    f.host->feed_output("\x1b[2J\x1b]133;A\x07\r\n\x1b]7;file://h/tmp\x07\x1b[H");
    EXPECT_EQ(f.terminal->scroll_state().history_size, 0u);
}

TEST(BackendHostTest, ReportOnlyChunkSendsItsEventAndOneWakeAndNothingElse) {
    WakingTerminalFixture f;
    const auto before = f.core().change_count();
    f.host->feed_output("\x1b]7;file://h/tmp\x07");
    EXPECT_EQ(describe_all(drain(f.terminal->events())), std::vector<std::string>{"WorkingDirectory(/tmp)"});
    EXPECT_EQ(drain_count(f.wake), 1u);
    EXPECT_EQ(f.core().change_count(), before);
}

TEST(BackendHostTest, SplitReportIsSentOnceWithTheSecondChunk) {
    WakingTerminalFixture f;
    f.host->feed_output("\x1b]133;");
    EXPECT_TRUE(drain(f.terminal->events()).empty());
    f.host->feed_output("D;2\x07");
    EXPECT_EQ(describe_all(drain(f.terminal->events())), std::vector<std::string>{"CommandFinished(2)"});
}

TEST(BackendHostTest, TextSendsOutputAndOneFoldedWakeUp) {
    WakingTerminalFixture f;
    f.host->feed_output("hello");
    EXPECT_EQ(describe_all(drain(f.terminal->events())), (std::vector<std::string>{"Output", "engine:Wakeup"}));
    EXPECT_EQ(drain_count(f.wake), 2u);
    f.host->feed_output(" world");
    EXPECT_EQ(describe_all(drain(f.terminal->events())), std::vector<std::string>{"Output"});
    EXPECT_EQ(drain_count(f.wake), 2u);
    f.host->feed_output("");
    EXPECT_TRUE(drain(f.terminal->events()).empty());
    EXPECT_EQ(drain_count(f.wake), 0u);
}

// A clipboard store is no report: it passes the interceptor whole as long as the engine takes it, and beyond that
// both swallow it. Base64 of `groups` times "AAA", in one OSC 52 payload.
TEST(BackendHostTest, ClipboardStoresReachTheEngineUpToItsLimit) {
    constexpr std::string_view prefix = "52;c;";
    constexpr std::size_t largest = (terminal_engine::Parser::kDefaultStringCap - prefix.size()) / 4;
    for (const std::size_t groups : {std::size_t{100}, largest, largest + 1}) {
        WakingTerminalFixture f;
        std::string sequence = "\x1b]" + std::string(prefix);
        for (std::size_t i = 0; i < groups; ++i) sequence += "QUFB";
        f.host->feed_output(sequence + "\x07$");
        std::vector<std::string> stored;
        for (const auto& event : drain(f.terminal->events())) {
            const auto* emulator = event.as_emulator();
            if (!emulator) continue;
            if (const auto* store = std::get_if<terminal_engine::event::ClipboardStore>(emulator))
                stored.push_back(store->text);
        }
        if (groups <= largest) {
            ASSERT_EQ(stored.size(), 1u) << groups;
            EXPECT_EQ(stored[0].size(), 3 * groups);
            EXPECT_EQ(stored[0].find_first_not_of('A'), std::string::npos);
        } else {
            EXPECT_TRUE(stored.empty());
        }
        // Nothing of the sequence reaches the screen either way.
        EXPECT_EQ(f.terminal->snapshot().cells.at(0).character, U'$') << groups;
    }
}

// The view places typed input where the prompt's end mark stood. The mark is sent once the prompt's text before it
// is on the screen, with that cursor, however the reads split the stream and whatever came after it.
TEST(BackendHostTest, APromptEndMarkCarriesTheCursorWhereThePromptEnded) {
    struct Case {
        std::vector<std::string> reads;
        TerminalPoint cursor;
    };
    const std::vector<Case> cases = {
        {{"tabs$\x1b]133;B\x07git ch"}, {0, 5}},
        {{"\x1b]133;A\x07\x1b]7;file://h/tmp\x07tabs$ \x1b]133;B\x07"}, {0, 6}},
        {{"tabs$\x1b]133;", "B\x07git"}, {0, 5}},
        {{"out\r\nin> \x1b]133;B\x07\x1b]133;C\x07ls\r\n"}, {1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.reads));
        WakingTerminalFixture f;
        for (const std::string& read : c.reads) f.host->feed_output(read);
        std::vector<TerminalPoint> marks;
        for (const auto& event : drain(f.terminal->events())) {
            const auto* terminal = event.as_terminal();
            if (const auto* start = terminal ? std::get_if<terminal_event::CommandStart>(terminal) : nullptr)
                marks.push_back(start->cursor);
        }
        EXPECT_EQ(marks, std::vector<TerminalPoint>{c.cursor});
    }
}

TEST(BackendHostTest, ReportsComeBeforeTheChunksOutputEventAndEmitIsNotFolded) {
    WakingTerminalFixture f;
    f.host->feed_output("$ \x1b]133;B\x07ls\r\n\x1b]133;C\x07");
    EXPECT_EQ(describe_all(drain(f.terminal->events())),
              (std::vector<std::string>{"CommandStart", "CommandExecuted", "Output", "engine:Wakeup"}));
    f.host->emit_event(RuntimeEvent::terminal(terminal_event::Exit{}));
    f.host->emit_event(RuntimeEvent::terminal(terminal_event::Exit{}));
    EXPECT_EQ(describe_all(drain(f.terminal->events())), (std::vector<std::string>{"Exit", "Exit"}));
}

TEST(BackendHostTest, FeedingAfterTheTerminalIsGoneStillUpdatesTheCore) {
    std::optional<TerminalBackendHost> host;
    {
        WakingTerminalFixture f;
        host = f.host;
    }
    host->feed_output("still fed");
    EXPECT_EQ(host->core()->with_term([](terminal_engine::Term& t) { return t.grid()[0][0].ch; }), U's');
}

TEST(TerminalTest, ReleasingTheTerminalShutsItsBackendDown) {
    auto record = std::make_shared<BackendRecord>();
    {
        WakingTerminalFixture f;
        record = f.record;
    }
    EXPECT_EQ(record->shutdowns, 1);
}

TEST(TerminalTest, FailingFactoryFailsCreationWithItsError) {
    auto made = Terminal::create_with_backend(TerminalGeometry{8, 16, 80, 24}, std::nullopt, std::nullopt,
                                              [](TerminalBackendHost) -> Result<std::unique_ptr<TerminalBackend>> {
                                                  return quorvane_core::fail("connection refused");
                                              });
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().message(), "connection refused");
}

}  // namespace
}  // namespace terminal_ui::testing

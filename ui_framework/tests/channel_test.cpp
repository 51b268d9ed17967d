/*
 * Tests the channel that carries values from native threads to tasks on the UI thread. Most cases
 * park a reading task, send from plain threads, join them, and then run the test loop so the
 * reader can catch up. The cases cover order, the end of the stream when the last sender goes, and
 * refused sends once the receiver is gone. Results are compared only after the join and the run,
 * which makes the outcome independent of thread timing.
 */
#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "ui_framework/app.hpp"
#include "ui_framework/test_app.hpp"

namespace {

struct Line {
    int sender;
    int sequence;
};

TEST(ChannelTest, NativeSendersFeedATaskUntilAllSendersAreGone) {
    ui::TestApp test;
    auto [sender, receiver] = ui::channel<Line>();
    const auto ui_thread = std::this_thread::get_id();
    std::map<int, std::vector<int>> received;
    bool saw_end = false;
    bool all_on_ui_thread = true;
    auto reader = test.app().spawn([&, receiver = std::move(receiver)](ui::App&) mutable -> ui::Task<void> {
        while (auto line = co_await receiver.recv()) {
            // Stays false once a single line has been received on another thread.
            all_on_ui_thread = all_on_ui_thread && std::this_thread::get_id() == ui_thread;
            received[line->sender].push_back(line->sequence);
        }
        saw_end = true;
    });
    // Lets the reader reach its first recv and wait there, so the sends below have to wake it from
    // other threads.
    test.run_until_parked();

    constexpr int kSenders = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int s = 0; s < kSenders; ++s) {
        // Every thread owns a copy of the sender, which is gone once the thread has been joined.
        threads.emplace_back([s, tx = sender]() mutable {
            for (int i = 0; i < kLines; ++i) ASSERT_TRUE(tx.try_send(Line{s, i}));
        });
    }
    for (auto& thread : threads) thread.join();
    test.run_until_parked();
    // Only the original sender is left now. The reader has taken all the lines but must keep
    // waiting, not see the end.
    EXPECT_FALSE(saw_end) << "the original sender is still alive";

    sender = ui::Sender<Line>();  // the last sender goes
    test.run_until_parked();
    EXPECT_TRUE(saw_end);
    EXPECT_TRUE(all_on_ui_thread);
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kSenders));
    // Each of the 4 senders must deliver its 500 lines as 0 to 499. Only the order within one
    // sender is checked, since the threads may interleave freely.
    for (const auto& [s, sequence] : received) {
        ASSERT_EQ(sequence.size(), static_cast<std::size_t>(kLines)) << "sender " << s;
        for (int i = 0; i < kLines; ++i) ASSERT_EQ(sequence[i], i) << "sender " << s << " out of order";
    }
}

TEST(ChannelTest, ValuesSentBeforeTheLastSenderLeftAreDrainedFirst) {
    ui::TestApp test;
    auto [sender, receiver] = ui::channel<std::string>();
    // The only sender is moved into the thread, so after the join none is left and both values are
    // still queued.
    std::thread([tx = std::move(sender)]() mutable {
        tx.send("one");
        tx.send("two");
    }).join();
    EXPECT_TRUE(receiver.senders_gone());
    // The receiver is a parameter, not a capture, so it is moved into the coroutine frame and
    // lives as long as the task.
    auto drained = test.block_on([](ui::Receiver<std::string> rx) -> ui::Task<std::vector<std::string>> {
        std::vector<std::string> values;
        while (auto value = co_await rx.recv()) values.push_back(*value);
        co_return values;
    }(std::move(receiver)));
    EXPECT_EQ(drained, (std::vector<std::string>{"one", "two"}));
}

TEST(ChannelTest, SendingFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = ui::channel<int>();
    EXPECT_FALSE(sender.is_closed());
    EXPECT_TRUE(sender.try_send(1));
    EXPECT_EQ(receiver.try_recv(), std::optional<int>(1));
    // The sender still exists here, so none means an empty queue, not the end of the channel.
    EXPECT_EQ(receiver.try_recv(), std::nullopt);
    // Assigning an empty receiver destroys the real one, which closes the channel for the sender.
    receiver = ui::Receiver<int>();
    EXPECT_TRUE(sender.is_closed());
    EXPECT_FALSE(sender.try_send(2));
}

// A burst sent at once reaches a waiting task whole and in order, after what was queued before it; once the receiver
// is gone the burst is refused like a single send.
TEST(ChannelTest, BurstsArriveInOrderAndWakeAWaitingTask) {
    ui::TestApp test;
    auto [sender, receiver] = ui::channel<std::string>();
    std::vector<std::string> received;
    auto reader = test.app().spawn([&, rx = std::move(receiver)](ui::App&) mutable -> ui::Task<void> {
        while (auto value = co_await rx.recv()) received.push_back(*value);
    });
    test.run_until_parked();
    std::vector<std::string> burst = {"b", "c", "d"};
    std::thread([&, tx = sender]() mutable {
        EXPECT_TRUE(tx.send("a"));
        EXPECT_TRUE(tx.send_all(burst));
        EXPECT_TRUE(tx.send_copies("e", 2));
        // An empty burst adds nothing but still succeeds while the receiver exists.
        EXPECT_TRUE(tx.send_all(std::span<std::string>()));
    }).join();
    test.run_until_parked();
    // One single value, a burst of three and two copies make six values, in the order they were
    // sent.
    EXPECT_EQ(received, (std::vector<std::string>{"a", "b", "c", "d", "e", "e"}));

    // Dropping the task destroys the reader and its receiver, so both kinds of burst must now
    // fail.
    reader = ui::Task<void>();
    std::vector<std::string> late = {"x"};
    EXPECT_FALSE(sender.send_all(late));
    EXPECT_FALSE(sender.send_copies("y", 3));
}

TEST(ChannelTest, CancelledReceiverTaskIgnoresLaterSends) {
    ui::TestApp test;
    auto [sender, receiver] = ui::channel<int>();
    int received = 0;
    auto reader = test.app().spawn([&, rx = std::move(receiver)](ui::App&) mutable -> ui::Task<void> {
        while (co_await rx.recv()) ++received;
    });
    test.run_until_parked();
    reader = ui::Task<void>();  // drops the receiver with the frame
    // The send comes from another thread after the cancellation; it has to be refused without
    // touching the destroyed task.
    std::thread([tx = std::move(sender)]() mutable { EXPECT_FALSE(tx.try_send(1)); }).join();
    test.run_until_parked();
    EXPECT_EQ(received, 0);
}

}  // namespace

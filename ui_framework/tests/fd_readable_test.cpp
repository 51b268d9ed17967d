// Tasks waiting for a descriptor to become readable: they resume on the UI thread once another thread makes it so,
// and a task dropped while it waits is never resumed, even when the descriptor fires afterwards.

#include "ui_framework/fd_readable.hpp"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "ui_framework/app.hpp"
#include "ui_framework/test_app.hpp"

namespace {

using namespace std::chrono_literals;

class EventFd {
public:
    EventFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~EventFd() { ::close(fd_); }
    int fd() const { return fd_; }
    void signal() const {
        const std::uint64_t one = 1;
        ASSERT_EQ(::write(fd_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
    void clear() const {
        std::uint64_t count = 0;
        [[maybe_unused]] auto got = ::read(fd_, &count, sizeof count);
    }

private:
    int fd_;
};

TEST(FdReadableTest, ATaskResumesOnTheUiThreadEachTimeTheDescriptorIsSignalled) {
    ui::TestApp test;
    EventFd event;
    const auto ui_thread = std::this_thread::get_id();
    int wakes = 0;
    bool on_ui_thread = true;
    auto task = test.app().spawn([&](ui::App&) -> ui::Task<void> {
        for (;;) {
            co_await ui::fd_readable(event.fd());
            event.clear();
            on_ui_thread = on_ui_thread && std::this_thread::get_id() == ui_thread;
            ++wakes;
        }
    });
    test.run_until_parked();
    EXPECT_EQ(wakes, 0) << "nothing was signalled yet";

    for (int round = 1; round <= 3; ++round) {
        std::thread([&] { event.signal(); }).join();
        ASSERT_TRUE(test.dispatcher().wait_for_posted(std::chrono::seconds(10))) << "round " << round;
        test.run_until_parked();
        EXPECT_EQ(wakes, round);
    }
    EXPECT_TRUE(on_ui_thread);
}

TEST(FdReadableTest, AnAlreadyReadableDescriptorDoesNotSuspend) {
    ui::TestApp test;
    EventFd event;
    event.signal();
    bool done = false;
    auto task = test.app().spawn([&](ui::App&) -> ui::Task<void> {
        co_await ui::fd_readable(event.fd());
        done = true;
    });
    test.run_until_parked();
    EXPECT_TRUE(done);
}

TEST(FdReadableTest, ADroppedTaskIsNotResumedAndItsDescriptorMayClose) {
    ui::TestApp test;
    auto event = std::make_unique<EventFd>();
    bool resumed = false;
    auto task = test.app().spawn([&](ui::App&) -> ui::Task<void> {
        co_await ui::fd_readable(event->fd());
        resumed = true;
    });
    test.run_until_parked();
    task = ui::Task<void>();
    event.reset();  // the descriptor number is free again

    // A new descriptor (likely the same number) signalled at once wakes only its own waiter.
    EventFd other;
    bool other_resumed = false;
    auto waiter = test.app().spawn([&](ui::App&) -> ui::Task<void> {
        co_await ui::fd_readable(other.fd());
        other_resumed = true;
    });
    test.run_until_parked();
    other.signal();
    ASSERT_TRUE(test.dispatcher().wait_for_posted(std::chrono::seconds(10)));
    test.run_until_parked();
    EXPECT_TRUE(other_resumed);
    EXPECT_FALSE(resumed);
}

}  // namespace

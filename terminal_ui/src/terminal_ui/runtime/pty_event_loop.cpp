#include "terminal_ui/runtime/pty_event_loop.hpp"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "quorvane_core/lib/log.hpp"
#include "terminal_ui/osc_intercept/osc_interceptor.hpp"
#include "terminal_ui/render_metrics.hpp"
#include "terminal_ui/runtime/backend.hpp"

namespace terminal_ui::runtime {

using quorvane_core::Result;

namespace detail {
EventLoopShared::EventLoopShared() {
    epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}
EventLoopShared::~EventLoopShared() {
    if (epoll_fd >= 0) ::close(epoll_fd);
    if (wake_fd >= 0) ::close(wake_fd);
}
}  // namespace detail

Result<void> EventLoopSender::send(EventLoopMsg message) const {
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->receiver_alive) return quorvane_core::fail("sending on a closed channel");
        shared_->queue.push_back(std::move(message));
    }
    const std::uint64_t one = 1;
    if (::write(shared_->wake_fd, &one, sizeof one) < 0 && errno != EAGAIN)
        return quorvane_core::failf("failed to wake the event loop: {}", std::strerror(errno));
    return {};
}

namespace {

constexpr std::uint64_t kKeyPty = 0;
constexpr std::uint64_t kKeyChild = 1;
constexpr std::uint64_t kKeyWake = 2;

struct ReadOutcome {
    bool ok = true;  // false: an error that ends the loop
    bool more_pending = false;
};

class NativeEventLoop {
public:
    NativeEventLoop(std::shared_ptr<detail::EventLoopShared> shared, Pty pty, std::shared_ptr<TerminalCore> core,
                    JsonEventListener listener, std::shared_ptr<IntegrationDirectory> integration)
        : integration_(std::move(integration)),
          shared_(std::move(shared)),
          own_sender_(shared_),
          pty_(std::move(pty)),
          listener_(std::move(listener)),
          core_(std::move(core)) {}

    void run() {
        buffer_.resize(NativeEventLoopSizes::kReadBuffer);
        if (register_sources()) loop();
        // Whatever ended the loop: later sends fail, queued messages and input are dropped.
        ::epoll_ctl(shared_->epoll_fd, EPOLL_CTL_DEL, pty_.master(), nullptr);
        ::epoll_ctl(shared_->epoll_fd, EPOLL_CTL_DEL, pty_.exit_notifier(), nullptr);
        ::epoll_ctl(shared_->epoll_fd, EPOLL_CTL_DEL, shared_->wake_fd, nullptr);
        std::lock_guard lock(shared_->mutex);
        shared_->receiver_alive = false;
        shared_->queue.clear();
    }

private:
    bool register_sources() {
        epoll_event pty_event{};
        pty_event.events = EPOLLIN;
        pty_event.data.u64 = kKeyPty;
        epoll_event child_event{};
        child_event.events = EPOLLIN;
        child_event.data.u64 = kKeyChild;
        epoll_event wake_event{};
        wake_event.events = EPOLLIN;
        wake_event.data.u64 = kKeyWake;
        return ::epoll_ctl(shared_->epoll_fd, EPOLL_CTL_ADD, pty_.master(), &pty_event) == 0 &&
               ::epoll_ctl(shared_->epoll_fd, EPOLL_CTL_ADD, pty_.exit_notifier(), &child_event) == 0 &&
               ::epoll_ctl(shared_->epoll_fd, EPOLL_CTL_ADD, shared_->wake_fd, &wake_event) == 0;
    }

    bool message_waiting() {
        std::lock_guard lock(shared_->mutex);
        return !shared_->queue.empty();
    }

    void loop() {
        std::vector<epoll_event> events(NativeEventLoopSizes::kEvents);
        bool more_pending = false;
        bool write_interest = false;
        for (;;) {
            // 1. How long to wait.
            int timeout = -1;
            std::optional<TerminalCore::Clock::time_point> deadline;
            if (more_pending || message_waiting()) {
                timeout = 0;
            } else if ((deadline = core_->sync_deadline())) {
                const auto left = *deadline - TerminalCore::Clock::now();
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
                timeout = ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 60'000));
            }
            // 2. Wait.
            int count = ::epoll_wait(shared_->epoll_fd, events.data(), static_cast<int>(events.size()), timeout);
            render_metrics::PTY_LOOP_CYCLES.fetch_add(1, std::memory_order_relaxed);
            if (count < 0) {
                if (errno == EINTR) continue;
                QLOG_DEBUG("terminal_ui::runtime", "PTY event loop wait failed: {}", std::strerror(errno));
                return;
            }
            // 3. A synchronized update the program never ended.
            if (!more_pending && count == 0 && !message_waiting()) {
                if (deadline && TerminalCore::Clock::now() >= *deadline) {
                    core_->end_synchronized_update();
                    listener_.send_event(terminal_engine::event::Wakeup{});
                }
                continue;
            }
            // 4. Messages, in order.
            drain_wake();
            if (!take_messages()) return;
            // 5. Readiness.
            bool did_read = false;
            for (int i = 0; i < count; ++i) {
                const auto& event = events[static_cast<std::size_t>(i)];
                if (event.data.u64 == kKeyChild) {
                    auto ended = pty_.try_reap();
                    if (!ended) {
                        QLOG_WARN("terminal_ui::runtime", "{}", ended.error());
                        continue;
                    }
                    if (*ended) {
                        exit_sequence();
                        return;
                    }
                } else if (event.data.u64 == kKeyPty && pty_open_) {
                    if (event.events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                        const auto outcome = pty_read();
                        if (!outcome.ok) return;
                        more_pending = outcome.more_pending;
                        did_read = true;
                    }
                    if (pty_open_ && (event.events & EPOLLOUT)) {
                        if (!write_pending()) return;
                    }
                }
            }
            // 6. The read budget stopped the last read: continue reading even without a readiness event.
            if (!did_read && more_pending && pty_open_) {
                const auto outcome = pty_read();
                if (!outcome.ok) return;
                more_pending = outcome.more_pending;
            } else if (!pty_open_) {
                more_pending = false;
            }
            // 7. Write interest follows the queue.
            const bool output_waiting = writing_ || !write_queue_.empty();
            if (pty_open_ && (output_waiting != write_interest || more_pending)) {
                epoll_event pty_event{};
                pty_event.events = EPOLLIN | (output_waiting ? EPOLLOUT : 0u);
                pty_event.data.u64 = kKeyPty;
                if (::epoll_ctl(shared_->epoll_fd, EPOLL_CTL_MOD, pty_.master(), &pty_event) != 0) return;
                write_interest = output_waiting;
            }
        }
    }

    void drain_wake() {
        std::uint64_t value = 0;
        while (::read(shared_->wake_fd, &value, sizeof value) > 0) {
        }
    }

    // False when a shutdown ends the loop.
    bool take_messages() {
        std::deque<EventLoopMsg> messages;
        {
            std::lock_guard lock(shared_->mutex);
            messages.swap(shared_->queue);
        }
        for (auto& message : messages) {
            if (std::holds_alternative<event_loop_msg::Shutdown>(message)) return false;
            if (auto* input = std::get_if<event_loop_msg::Input>(&message)) {
                if (!input->bytes.empty()) write_queue_.push_back(std::move(input->bytes));
            } else if (auto* resize = std::get_if<event_loop_msg::Resize>(&message)) {
                pty_.set_window_size(resize->size);
            }
        }
        return true;
    }

    // The master has no reader on the other side any more (EIO or end of input): output is over. The child's exit,
    // reported by its own notifier, ends the loop; until then nothing is read, so the hang-up cannot spin the loop.
    void pty_closed() {
        if (!pty_open_) return;
        pty_open_ = false;
        ::epoll_ctl(shared_->epoll_fd, EPOLL_CTL_DEL, pty_.master(), nullptr);
        write_queue_.clear();
        writing_ = false;
    }

    ReadOutcome pty_read() {
        ReadOutcome outcome;
        std::size_t fed = 0;
        bool redraw = false;
        for (;;) {
            const ssize_t n = ::read(pty_.master(), buffer_.data(), buffer_.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                if (errno == EIO) {
                    pty_closed();
                    break;
                }
                QLOG_DEBUG("terminal_ui::runtime", "PTY read failed: {}", std::strerror(errno));
                outcome.ok = false;
                break;
            }
            if (n == 0) {
                pty_closed();
                break;
            }
            const auto forwarded = forward_intercepted(
                interceptor_.pass(std::span(buffer_.data(), static_cast<std::size_t>(n))), *core_, listener_);
            fed += forwarded.fed;
            redraw = redraw || forwarded.repaint;
            if (fed >= NativeEventLoopSizes::kReadBudget) {
                outcome.more_pending = true;
                break;
            }
        }
        if (fed != 0) {
            listener_.emit(RuntimeEvent::terminal(terminal_event::Output{}));
            if (redraw) listener_.send_event(terminal_engine::event::Wakeup{});
        }
        return outcome;
    }

    // False when a write error ends the loop.
    bool write_pending() {
        for (;;) {
            if (!writing_) {
                if (write_queue_.empty()) return true;
                current_ = std::move(write_queue_.front());
                write_queue_.pop_front();
                offset_ = 0;
                writing_ = true;
            }
            const ssize_t n = ::write(pty_.master(), current_.data() + offset_, current_.size() - offset_);
            if (n > 0) {
                offset_ += static_cast<std::size_t>(n);
                if (offset_ >= current_.size()) {
                    writing_ = false;
                    current_.clear();
                }
                continue;
            }
            if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
            if (errno == EIO) {
                pty_closed();
                return true;
            }
            QLOG_DEBUG("terminal_ui::runtime", "PTY write failed: {}", std::strerror(errno));
            return false;
        }
    }

    void exit_sequence() {
        // The child's last output is still in the PTY.
        while (pty_open_) {
            const auto outcome = pty_read();
            if (!outcome.ok || !outcome.more_pending) break;
        }
        core_->mark_exited();
        listener_.send_event(terminal_engine::event::Wakeup{});
    }

    // Released in reverse order: the PTY (hang-up and reaping) before the integration directory goes.
    std::shared_ptr<IntegrationDirectory> integration_;
    std::shared_ptr<detail::EventLoopShared> shared_;
    EventLoopSender own_sender_;
    Pty pty_;
    JsonEventListener listener_;
    std::shared_ptr<TerminalCore> core_;

    osc_intercept::OscInterceptor interceptor_;
    std::vector<std::uint8_t> buffer_;
    std::deque<std::vector<std::uint8_t>> write_queue_;
    std::vector<std::uint8_t> current_;
    std::size_t offset_ = 0;
    bool writing_ = false;
    bool pty_open_ = true;
};

}  // namespace

Result<EventLoopSender> start_native_event_loop(Pty pty, std::shared_ptr<TerminalCore> core, JsonEventListener listener,
                                                std::shared_ptr<IntegrationDirectory> integration) {
    auto shared = std::make_shared<detail::EventLoopShared>();
    if (shared->epoll_fd < 0 || shared->wake_fd < 0)
        return quorvane_core::failf("failed to create the event loop poller: {}", std::strerror(errno));
    auto loop = std::make_unique<NativeEventLoop>(shared, std::move(pty), std::move(core), std::move(listener),
                                                  std::move(integration));
    try {
        std::thread([loop = std::move(loop)]() mutable {
            ::pthread_setname_np(::pthread_self(), "PTY reader");
            loop->run();
            loop.reset();
        }).detach();
    } catch (const std::system_error& error) {
        // The loop went with the thread object: its PTY hung the child up and reaped it.
        return quorvane_core::failf("failed to start the PTY reader: {}", error.what());
    }
    return EventLoopSender(std::move(shared));
}

}  // namespace terminal_ui::runtime

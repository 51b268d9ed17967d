#include "terminal_ui/runtime/pty_event_loop.hpp"

#include <malloc.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "quorvane_core/lib/log.hpp"
#include "terminal_ui/osc_intercept/osc_interceptor.hpp"
#include "terminal_ui/render_metrics.hpp"
#include "terminal_ui/runtime/backend.hpp"

namespace terminal_ui::runtime {

using quorvane_core::Result;

namespace {

// The poller's keys: a terminal's master side and its child's exit notifier are told apart by the lowest bit; the
// reader's own wake-up has a key no terminal gets.
constexpr std::uint64_t kKeyWake = ~std::uint64_t{0};
std::uint64_t pty_key(std::uint64_t id) { return id << 1; }
std::uint64_t child_key(std::uint64_t id) { return (id << 1) | 1; }

struct ReadOutcome {
    bool ok = true;  // false: an error that ends the session
    bool more_pending = false;
};

// One terminal on the reader. Reader thread only, apart from its shared message queue.
class Session {
public:
    Session(std::shared_ptr<detail::EventLoopShared> shared, Pty pty, std::shared_ptr<TerminalCore> core,
            JsonEventListener listener, std::shared_ptr<IntegrationDirectory> integration)
        : integration_(std::move(integration)),
          shared_(std::move(shared)),
          pty_(std::move(pty)),
          listener_(std::move(listener)),
          core_(std::move(core)) {
        std::lock_guard lock(shared_->mutex);
        shared_->master = pty_.master();
    }

    std::uint64_t id() const { return shared_->id; }
    TerminalCore& core() { return *core_; }
    bool pty_open() const { return pty_open_; }
    // The child has not been reaped: letting go of the PTY hangs it up and may wait for it.
    bool child_running() const { return !pty_.exit_status().has_value(); }

    bool register_sources(int epoll_fd) {
        epoll_event pty_event{};
        pty_event.events = EPOLLIN;
        pty_event.data.u64 = pty_key(id());
        epoll_event child_event{};
        child_event.events = EPOLLIN;
        child_event.data.u64 = child_key(id());
        return ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, pty_.master(), &pty_event) == 0 &&
               ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, pty_.exit_notifier(), &child_event) == 0;
    }

    // Whatever ends the session: later sends fail, queued messages and input are dropped.
    void close(int epoll_fd) {
        if (pty_open_) ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, pty_.master(), nullptr);
        ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, pty_.exit_notifier(), nullptr);
        std::lock_guard lock(shared_->mutex);
        shared_->receiver_alive = false;
        shared_->master = -1;
        shared_->queue.clear();
    }

    // False when a shutdown ends the session.
    bool take_messages() {
        std::deque<EventLoopMsg> messages;
        {
            std::lock_guard lock(shared_->mutex);
            messages.swap(shared_->queue);
            // Held from here until written: the sender must not write past it.
            shared_->input_held = shared_->input_held || std::ranges::any_of(messages, [](const EventLoopMsg& m) {
                                      return std::holds_alternative<event_loop_msg::Input>(m);
                                  });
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

    // One turn of reading: until the master has nothing more or the read budget is spent.
    ReadOutcome read(std::span<std::uint8_t> buffer, int epoll_fd) {
        ReadOutcome outcome;
        std::size_t fed = 0;
        bool redraw = false;
        for (;;) {
            const ssize_t n = ::read(pty_.master(), buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                if (errno == EIO) {
                    closed(epoll_fd);
                    break;
                }
                QLOG_DEBUG("terminal_ui::runtime", "PTY read failed: {}", std::strerror(errno));
                outcome.ok = false;
                break;
            }
            if (n == 0) {
                closed(epoll_fd);
                break;
            }
            const auto forwarded = forward_intercepted(
                interceptor_.pass(std::span(buffer.data(), static_cast<std::size_t>(n))), *core_, listener_);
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

    // False when a write error ends the session.
    bool write_pending(int epoll_fd) {
        for (;;) {
            if (!writing_) {
                if (write_queue_.empty()) {
                    release_input();
                    return true;
                }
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
                    current_ = {};
                }
                continue;
            }
            if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
            if (errno == EIO) {
                closed(epoll_fd);
                return true;
            }
            QLOG_DEBUG("terminal_ui::runtime", "PTY write failed: {}", std::strerror(errno));
            return false;
        }
    }

    // Write interest follows the queue. False when the poller refuses the change.
    bool update_interest(int epoll_fd) {
        const bool output_waiting = writing_ || !write_queue_.empty();
        if (!pty_open_ || output_waiting == write_interest_) return true;
        epoll_event pty_event{};
        pty_event.events = EPOLLIN | (output_waiting ? EPOLLOUT : 0u);
        pty_event.data.u64 = pty_key(id());
        if (::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, pty_.master(), &pty_event) != 0) return false;
        write_interest_ = output_waiting;
        return true;
    }

    quorvane_core::Result<bool> try_reap() { return pty_.try_reap(); }

    void exit_sequence(std::span<std::uint8_t> buffer, int epoll_fd) {
        // The child's last output is still in the PTY.
        while (pty_open_) {
            const auto outcome = read(buffer, epoll_fd);
            if (!outcome.ok || !outcome.more_pending) break;
        }
        core_->mark_exited();
        listener_.send_event(terminal_engine::event::Wakeup{});
    }

    // A synchronized update the program never ended is shown once its deadline has passed.
    void end_overdue_update(TerminalCore::Clock::time_point now) {
        const auto deadline = core_->sync_deadline();
        if (!deadline || now < *deadline) return;
        core_->end_synchronized_update();
        listener_.send_event(terminal_engine::event::Wakeup{});
    }

    bool more_pending = false;  // the read budget stopped the last turn: read again without a readiness event
    bool read_this_cycle = false;
    bool ending = false;  // ends at the close of this cycle: nothing more is read or written

private:
    // The master has no reader on the other side any more (EIO or end of input): output is over. The child's exit,
    // reported by its own notifier, ends the session; until then nothing is read, so the hang-up cannot spin the
    // reader.
    void closed(int epoll_fd) {
        if (!pty_open_) return;
        pty_open_ = false;
        ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, pty_.master(), nullptr);
        write_queue_.clear();
        writing_ = false;
        more_pending = false;
        std::lock_guard lock(shared_->mutex);
        shared_->master = -1;
    }

    // Everything taken has been written: the sender may write again itself.
    void release_input() {
        std::lock_guard lock(shared_->mutex);
        shared_->input_held = false;
    }

    // Released in reverse order: the PTY (hang-up and reaping) before the integration directory goes.
    std::shared_ptr<IntegrationDirectory> integration_;
    std::shared_ptr<detail::EventLoopShared> shared_;
    Pty pty_;
    JsonEventListener listener_;
    std::shared_ptr<TerminalCore> core_;

    osc_intercept::OscInterceptor interceptor_;
    std::deque<std::vector<std::uint8_t>> write_queue_;
    std::vector<std::uint8_t> current_;
    std::size_t offset_ = 0;
    bool writing_ = false;
    bool pty_open_ = true;
    bool write_interest_ = false;
};

// The process's one reader. Made with the first local terminal and kept for the rest of the process: a static
// destructor would race the detached thread at exit.
class PtyReader {
public:
    static Result<PtyReader*> instance() {
        static std::mutex creation;
        std::lock_guard lock(creation);
        if (PtyReader* reader = current_.load(std::memory_order_acquire)) return reader;
        const int epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
        const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event wake_event{};
        wake_event.events = EPOLLIN;
        wake_event.data.u64 = kKeyWake;
        if (epoll_fd < 0 || wake_fd < 0 || ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &wake_event) != 0) {
            const int error = errno;
            if (epoll_fd >= 0) ::close(epoll_fd);
            if (wake_fd >= 0) ::close(wake_fd);
            return quorvane_core::failf("failed to create the event loop poller: {}", std::strerror(error));
        }
        auto reader = std::unique_ptr<PtyReader>(new PtyReader(epoll_fd, wake_fd));
        try {
            std::thread([reader = reader.get()] {
                ::pthread_setname_np(::pthread_self(), "PTY reader");
                reader->run();
            }).detach();
        } catch (const std::system_error& error) {
            ::close(epoll_fd);
            ::close(wake_fd);
            return quorvane_core::failf("failed to start the PTY reader: {}", error.what());
        }
        current_.store(reader.get(), std::memory_order_release);
        return reader.release();
    }

    // The reader of a terminal already on it.
    static PtyReader& running() { return *current_.load(std::memory_order_acquire); }

    std::shared_ptr<detail::EventLoopShared> add(Pty pty, std::shared_ptr<TerminalCore> core,
                                                 JsonEventListener listener,
                                                 std::shared_ptr<IntegrationDirectory> integration) {
        std::shared_ptr<detail::EventLoopShared> shared;
        {
            std::lock_guard lock(mutex_);
            shared = std::make_shared<detail::EventLoopShared>(next_id_++);
            arrivals_.push_back(std::make_unique<Session>(shared, std::move(pty), std::move(core), std::move(listener),
                                                          std::move(integration)));
        }
        (void)wake();
        return shared;
    }

    // The terminal `id` has messages waiting.
    Result<void> notify(std::uint64_t id) {
        {
            std::lock_guard lock(mutex_);
            flagged_.push_back(id);
        }
        return wake();
    }

private:
    PtyReader(int epoll_fd, int wake_fd) : epoll_fd_(epoll_fd), wake_fd_(wake_fd) {}

    Result<void> wake() {
        const std::uint64_t one = 1;
        if (::write(wake_fd_, &one, sizeof one) < 0 && errno != EAGAIN)
            return quorvane_core::failf("failed to wake the event loop: {}", std::strerror(errno));
        return {};
    }

    bool work_waiting() {
        std::lock_guard lock(mutex_);
        return !arrivals_.empty() || !flagged_.empty();
    }

    void run() {
        buffer_.resize(NativeEventLoopSizes::kReadBuffer);
        std::vector<epoll_event> events(NativeEventLoopSizes::kEvents);
        std::vector<std::uint64_t> ending;
        for (;;) {
            // 1. How long to wait: not at all while a terminal has output left over or messages wait, else until the
            // earliest deadline of a synchronized update.
            bool busy = work_waiting();
            std::optional<TerminalCore::Clock::time_point> earliest;
            for (auto& [id, session] : sessions_) {
                busy = busy || session->more_pending;
                if (const auto deadline = session->core().sync_deadline())
                    earliest = earliest ? std::min(*earliest, *deadline) : *deadline;
            }
            const auto trim_at = trim_due();
            const auto soonest = earliest && trim_at ? std::min(*earliest, *trim_at) : earliest ? earliest : trim_at;
            int timeout = -1;
            if (busy) {
                timeout = 0;
            } else if (soonest) {
                const auto left = *soonest - TerminalCore::Clock::now();
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
                timeout = ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 60'000));
            }
            // 2. Wait.
            const int count = ::epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), timeout);
            render_metrics::PTY_LOOP_CYCLES.fetch_add(1, std::memory_order_relaxed);
            if (count < 0) {
                if (errno == EINTR) continue;
                QLOG_WARN("terminal_ui::runtime", "PTY reader wait failed: {}", std::strerror(errno));
                continue;
            }
            // 3. New terminals, then messages, in the order each terminal's were sent.
            drain_wake();
            take_arrivals(ending);
            take_messages(ending);
            // 4. Readiness.
            for (int i = 0; i < count; ++i) {
                const auto& event = events[static_cast<std::size_t>(i)];
                if (event.data.u64 == kKeyWake) continue;
                const auto found = sessions_.find(event.data.u64 >> 1);
                if (found == sessions_.end()) continue;
                Session& session = *found->second;
                if (session.ending) continue;
                if (event.data.u64 & 1) {
                    auto ended = session.try_reap();
                    if (!ended) {
                        QLOG_WARN("terminal_ui::runtime", "{}", ended.error());
                        continue;
                    }
                    if (*ended) {
                        session.exit_sequence(buffer_, epoll_fd_);
                        end_later(session, ending);
                    }
                    continue;
                }
                if (!session.pty_open()) continue;
                if (event.events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                    const auto outcome = session.read(buffer_, epoll_fd_);
                    if (!outcome.ok) {
                        end_later(session, ending);
                        continue;
                    }
                    session.more_pending = outcome.more_pending;
                    session.read_this_cycle = true;
                }
                if (session.pty_open() && (event.events & EPOLLOUT) && !session.write_pending(epoll_fd_))
                    end_later(session, ending);
            }
            // 5. Every terminal whose last turn the budget stopped gets its next turn, readiness event or not; then
            // write interest follows each one's queue.
            for (auto& [id, session] : sessions_) {
                if (session->ending) continue;
                if (session->more_pending && !session->read_this_cycle && session->pty_open()) {
                    const auto outcome = session->read(buffer_, epoll_fd_);
                    if (!outcome.ok) end_later(*session, ending);
                    session->more_pending = outcome.ok && outcome.more_pending;
                }
                session->read_this_cycle = false;
                if (!session->ending && !session->update_interest(epoll_fd_)) end_later(*session, ending);
            }
            // 6. Synchronized updates the programs never ended.
            if (earliest && TerminalCore::Clock::now() >= *earliest) {
                const auto now = TerminalCore::Clock::now();
                for (auto& [id, session] : sessions_)
                    if (!session->ending) session->end_overdue_update(now);
            }
            for (const auto id : ending) end(id);
            ending.clear();
            // 7. Memory the closed terminals gave up, back to the system.
            if (trim_at && TerminalCore::Clock::now() >= *trim_at) {
                {
                    std::lock_guard lock(mutex_);
                    trim_due_.reset();
                }
                ::malloc_trim(0);
            }
        }
    }

    std::optional<TerminalCore::Clock::time_point> trim_due() {
        std::lock_guard lock(mutex_);
        return trim_due_;
    }

    // A terminal's history (megabytes when full) has been freed. The allocator keeps freed memory for reuse, in
    // one pool per thread that allocated it, and returns little of it on its own; after the last of a burst of
    // closings, the reader hands back what is free. Not at once: closing many tabs frees in many steps.
    void request_trim() {
        {
            std::lock_guard lock(mutex_);
            trim_due_ = TerminalCore::Clock::now() + kTrimDelay;
        }
        (void)wake();
    }

    void drain_wake() {
        std::uint64_t value = 0;
        while (::read(wake_fd_, &value, sizeof value) > 0) {
        }
    }

    void take_arrivals(std::vector<std::uint64_t>& ending) {
        std::vector<std::unique_ptr<Session>> arrivals;
        {
            std::lock_guard lock(mutex_);
            arrivals.swap(arrivals_);
        }
        for (auto& session : arrivals) {
            const auto id = session->id();
            const bool registered = session->register_sources(epoll_fd_);
            sessions_.emplace(id, std::move(session));
            if (!registered) {
                QLOG_WARN("terminal_ui::runtime", "failed to watch a terminal: {}", std::strerror(errno));
                end_later(*sessions_.at(id), ending);
            }
        }
    }

    void take_messages(std::vector<std::uint64_t>& ending) {
        std::vector<std::uint64_t> flagged;
        {
            std::lock_guard lock(mutex_);
            flagged.swap(flagged_);
        }
        std::sort(flagged.begin(), flagged.end());
        flagged.erase(std::unique(flagged.begin(), flagged.end()), flagged.end());
        for (const auto id : flagged) {
            const auto found = sessions_.find(id);
            if (found == sessions_.end() || found->second->ending) continue;
            Session& session = *found->second;
            // Input is written at once: a master with room takes it now, without waiting for a readiness event.
            if (!session.take_messages() || (session.pty_open() && !session.write_pending(epoll_fd_)))
                end_later(session, ending);
        }
    }

    static void end_later(Session& session, std::vector<std::uint64_t>& ending) {
        if (session.ending) return;
        session.ending = true;
        ending.push_back(session.id());
    }

    // Ends a session. A child still running is hung up and reaped on a thread of its
    // own: one that ignores the hang-up is waited for a grace period, and the other terminals must not wait with it.
    void end(std::uint64_t id) {
        auto node = sessions_.extract(id);
        if (node.empty()) return;
        std::unique_ptr<Session> session = std::move(node.mapped());
        session->close(epoll_fd_);
        if (session->child_running()) {
            try {
                std::thread([this, session = std::move(session)]() mutable {
                    ::pthread_setname_np(::pthread_self(), "PTY hang-up");
                    session.reset();
                    request_trim();
                }).detach();
                return;
            } catch (const std::system_error&) {
                // No thread to spare: the hang-up happens here.
            }
        }
        session.reset();
        request_trim();
    }

    static inline std::atomic<PtyReader*> current_{nullptr};

    const int epoll_fd_;
    const int wake_fd_;
    static constexpr auto kTrimDelay = std::chrono::milliseconds(250);

    std::mutex mutex_;  // guards the four below
    std::uint64_t next_id_ = 0;
    std::optional<TerminalCore::Clock::time_point> trim_due_;
    std::vector<std::unique_ptr<Session>> arrivals_;
    std::vector<std::uint64_t> flagged_;
    // Reader thread only.
    std::unordered_map<std::uint64_t, std::unique_ptr<Session>> sessions_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace

Result<void> EventLoopSender::send(EventLoopMsg message) const {
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->receiver_alive) return quorvane_core::fail("sending on a closed channel");
        auto* input = std::get_if<event_loop_msg::Input>(&message);
        if (input != nullptr && shared_->master >= 0 && !shared_->input_held && shared_->queue.empty()) {
            // Nothing waits before it: written here, under the lock that keeps the master open and the order.
            std::span<const std::uint8_t> rest = input->bytes;
            while (!rest.empty()) {
                const ssize_t n = ::write(shared_->master, rest.data(), rest.size());
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;  // full, or an error the reader meets and handles on its own write
                rest = rest.subspan(static_cast<std::size_t>(n));
            }
            if (rest.empty()) return {};
            input->bytes.erase(input->bytes.begin(), input->bytes.end() - static_cast<std::ptrdiff_t>(rest.size()));
        }
        shared_->queue.push_back(std::move(message));
    }
    return PtyReader::running().notify(shared_->id);
}

Result<EventLoopSender> start_native_event_loop(Pty pty, std::shared_ptr<TerminalCore> core, JsonEventListener listener,
                                                std::shared_ptr<IntegrationDirectory> integration) {
    auto reader = PtyReader::instance();
    // Without a reader the PTY goes with this frame: it hangs the child up and reaps it.
    if (!reader) return std::unexpected(std::move(reader.error()));
    return EventLoopSender(
        (*reader)->add(std::move(pty), std::move(core), std::move(listener), std::move(integration)));
}

}  // namespace terminal_ui::runtime

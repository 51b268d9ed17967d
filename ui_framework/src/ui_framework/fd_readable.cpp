#include "ui_framework/fd_readable.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ui::detail {

namespace {

// The process's one watcher: a thread polling the registered descriptors and an eventfd that tells it the set
// changed. It lives as long as the process (never destroyed, so no exit-time ordering with the tasks).
class ReadableWatcher {
public:
    ReadableWatcher() : control_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        if (control_ < 0) fatal("eventfd for the descriptor watcher failed");
        std::thread([this] { run(); }).detach();
    }

    std::uint64_t add(int fd, Waker waker) {
        std::lock_guard lock(mutex_);
        const std::uint64_t id = ++next_id_;
        entries_.emplace(id, Entry{fd, std::move(waker)});
        signal();
        return id;
    }

    void remove(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        if (entries_.erase(id) != 0) signal();
    }

private:
    struct Entry {
        int fd;
        Waker waker;
    };

    void signal() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(control_, &one, sizeof one);
    }

    [[noreturn]] void run() {
        std::vector<pollfd> fds;
        std::vector<std::uint64_t> ids;
        for (;;) {
            fds.assign(1, pollfd{control_, POLLIN, 0});
            ids.assign(1, 0);
            {
                std::lock_guard lock(mutex_);
                for (const auto& [id, entry] : entries_) {
                    fds.push_back(pollfd{entry.fd, POLLIN, 0});
                    ids.push_back(id);
                }
            }
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR
            if (fds[0].revents != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto got = ::read(control_, &count, sizeof count);
            }
            std::vector<Waker> ready;
            {
                std::lock_guard lock(mutex_);
                for (std::size_t i = 1; i < fds.size(); ++i) {
                    if (fds[i].revents == 0) continue;
                    // A registration dropped meanwhile is gone from the map: its descriptor may already be another.
                    auto found = entries_.find(ids[i]);
                    if (found == entries_.end()) continue;
                    ready.push_back(std::move(found->second.waker));
                    entries_.erase(found);
                }
            }
            for (const Waker& waker : ready) waker.wake();
        }
    }

    std::mutex mutex_;  // guards entries_ and next_id_
    std::map<std::uint64_t, Entry> entries_;
    std::uint64_t next_id_ = 0;
    int control_;
};

ReadableWatcher& watcher() {
    static ReadableWatcher* instance = new ReadableWatcher();
    return *instance;
}

}  // namespace

std::uint64_t watch_readable(int fd, Waker waker) { return watcher().add(fd, std::move(waker)); }

void unwatch_readable(std::uint64_t id) { watcher().remove(id); }

bool poll_readable_now(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

}  // namespace ui::detail

#pragma once
// A TCP peer on 127.0.0.1 that is no SSH server, for connection attempts that cannot finish: it accepts connections
// and, per connection, talks without end in lines that are no version line, stays silent, or hangs up at once.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvane_testing {

class LoopbackPeer {
public:
    enum class Behaviour { Talk, Silent, HangUp };

    // The i-th connection gets `behaviours[i]`; connections after the last entry get the last one.
    explicit LoopbackPeer(std::vector<Behaviour> behaviours);
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;
    ~LoopbackPeer();

    std::uint16_t port() const noexcept { return port_; }
    // Connections accepted so far.
    std::size_t accepted() const noexcept { return accepted_.load(); }
    // Connections of a talking or silent kind whose client has gone (a write failed or the end of its data came).
    std::size_t gone() const noexcept { return gone_.load(); }

private:
    void accept_loop();
    void serve(int fd, Behaviour behaviour);

    std::vector<Behaviour> behaviours_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<std::size_t> accepted_{0};
    std::atomic<std::size_t> gone_{0};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<std::thread> servers_;
    std::thread acceptor_;
};

}  // namespace quorvane_testing

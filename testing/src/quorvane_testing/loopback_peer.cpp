/*
 * Accepts loopback connections on one thread and gives each connection a thread of its own that
 * acts out its chosen behaviour. The mutex guards the lists of sockets and threads while the
 * acceptor fills them. Shutdown depends on order: the acceptor is joined first so the lists stop
 * growing, then the sockets are shut down to wake blocked threads, and they are closed only once
 * those threads are joined.
 */
#include "quorvane_testing/loopback_peer.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "quorvane_testing/loopback_ports.hpp"

namespace quorvane_testing {

LoopbackPeer::LoopbackPeer(std::vector<Behaviour> behaviours) : behaviours_(std::move(behaviours)) {
    if (behaviours_.empty()) {
        // An empty list would leave accept_loop() no last entry to fall back on.
        behaviours_.push_back(Behaviour::Silent);
    }
    auto listening = listen_on_loopback();
    if (!listening) throw std::runtime_error("no loopback listener for the test peer: " + listening.error().message());
    std::tie(listener_, port_) = *listening;
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackPeer::~LoopbackPeer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& server : servers_) server.join();
    for (int fd : clients_) ::close(fd);
    ::close(listener_);
}

void LoopbackPeer::accept_loop() {
    for (std::size_t index = 0;; ++index) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 || stopping_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        // With {Talk, Silent}, connection 0 talks, connection 1 is silent, and connection 5 takes
        // min(5, 1) = 1, silent again.
        const Behaviour behaviour = behaviours_[std::min(index, behaviours_.size() - 1)];
        std::lock_guard lock(mutex_);
        clients_.push_back(fd);
        ++accepted_;
        servers_.emplace_back([this, fd, behaviour] { serve(fd, behaviour); });
    }
}

void LoopbackPeer::serve(int fd, Behaviour behaviour) {
    switch (behaviour) {
        case Behaviour::HangUp:
            ::shutdown(fd, SHUT_RDWR);
            return;
        case Behaviour::Silent: {
            char byte = 0;
            while (::recv(fd, &byte, 1, 0) > 0) {
            }
            break;
        }
        case Behaviour::Talk: {
            constexpr std::string_view kLine = "not yet, still warming up the engines\r\n";
            while (::send(fd, kLine.data(), kLine.size(), MSG_NOSIGNAL) >= 0) {
            }
            break;
        }
    }
    // Clients cut off by the destructor are not counted as having left by themselves.
    if (!stopping_) ++gone_;
}

}  // namespace quorvane_testing

/*
 * Answers HTTP requests on a loopback port from one background thread, and offers the matching
 * client call. The constructor stores the listener and port before it starts the thread, since
 * serve() uses the listener at once. serve() then takes connections one after another until the
 * destructor stops it.
 */
#include "quorvane_testing/http_responder.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <tuple>

#include "quorvane_testing/loopback_ports.hpp"

namespace quorvane_testing {

namespace {

// Reads until the peer closes (or 10 s of silence).
std::string read_to_end(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        // The ten seconds start anew with each chunk, so a slow but steady peer is not cut off.
        if (::poll(&wait, 1, 10000) <= 0) break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace

HttpResponder::HttpResponder(std::string body) : body_(std::move(body)) {
    auto listening = listen_on_loopback();
    if (!listening)
        throw std::runtime_error("no loopback listener for the HTTP responder: " + listening.error().message());
    std::tie(listener_, port_) = *listening;
    thread_ = std::thread([this] { serve(); });
}

HttpResponder::~HttpResponder() {
    // The flag is set before the shutdown wakes accept(), so serve() sees it and returns. The
    // listener is closed only after the join, while nothing uses its number any more.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
}

void HttpResponder::serve() {
    for (;;) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0 || stopping_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        std::string request;
        char buffer[1024];
        // The blank line may be split over two reads, so the search covers everything gathered so
        // far. A client that closes early is still answered and counted.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string reply =
            "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n\r\n" + body_;
        (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        ++served_;
        ::close(fd);
    }
}

std::string http_get(int fd) {
    const std::string request = "GET / HTTP/1.0\r\nHost: behind\r\n\r\n";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer = read_to_end(fd);
    ::close(fd);
    return answer;
}

}  // namespace quorvane_testing

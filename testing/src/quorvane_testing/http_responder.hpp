#pragma once
// A small HTTP server on 127.0.0.1 for what a test carries through a forwarded port: it answers every request with one
// fixed body, serving each connection in turn on a thread of its own, and the client side of such a request.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace quorvane_testing {

class HttpResponder {
public:
    // Listens on a port the kernel picks (`port()`), answering "HTTP/1.0 200 OK" with `body` to each request.
    explicit HttpResponder(std::string body);
    HttpResponder(const HttpResponder&) = delete;
    HttpResponder& operator=(const HttpResponder&) = delete;
    ~HttpResponder();

    std::uint16_t port() const noexcept { return port_; }
    // Requests answered so far.
    std::size_t served() const noexcept { return served_.load(); }

private:
    void serve();

    std::string body_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> served_{0};
    std::thread thread_;
};

// Sends an HTTP GET on `fd` (connected through whatever: a forward, a SOCKS proxy), reads the whole answer until the
// peer closes (or 10 s of silence) and closes `fd`.
std::string http_get(int fd);

}  // namespace quorvane_testing

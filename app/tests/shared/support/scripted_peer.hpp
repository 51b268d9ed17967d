/*
 * Listens on a free loopback port and handles connections one after another on a single background
 * thread: read the request, record it, ask the script, write the reply, run the follow-up, close.
 * The script and follow-up therefore run on that thread, and test state they share with the test's
 * own thread needs its own synchronisation. While one of them blocks, later clients wait in the
 * listen queue. Recorded requests are handed over as copies under a mutex, and destroying the peer
 * joins the thread.
 */
#pragma once
// A scripted HTTP peer on 127.0.0.1 for transport tests that the account server cannot stage: redirects between
// origins, replies sent in pieces, and a client that goes away. It serves one request per connection on its own
// thread with the reply the test's script returns, and records every request it read.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::http_testing {

struct PeerRequest {
    std::string head;  // request line and headers, as received
    std::string body;

    // Cuts out the text between the first two spaces: in "GET /a HTTP/1.1" they are at 3 and 6, so
    // two characters from position 4 give "/a".
    std::string target() const {
        return head.substr(head.find(' ') + 1, head.find(' ', head.find(' ') + 1) - head.find(' ') - 1);
    }
    // Every value of a header (name compared without case).
    std::vector<std::string> headers(std::string_view name) const {
        std::vector<std::string> out;
        // Starting at the first line break skips the request line.
        std::size_t at = head.find("\r\n");
        while (at != std::string::npos && at + 2 < head.size()) {
            // The last header has no line break after it, because read_request cuts the head
            // there; end is then npos, the rest is taken as the line and the loop stops.
            std::size_t end = head.find("\r\n", at + 2);
            std::string line = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
            auto colon = line.find(':');
            // Equal lengths keep name[i] in range and stop "Content" from matching
            // "Content-Length".
            if (colon != std::string::npos && colon == name.size()) {
                bool same = true;
                for (std::size_t i = 0; i < colon; ++i) {
                    if (std::tolower(static_cast<unsigned char>(line[i])) !=
                        std::tolower(static_cast<unsigned char>(name[i])))
                        same = false;
                }
                if (same) {
                    // Only leading spaces are removed; any trailing ones stay in the value.
                    std::string value = line.substr(colon + 1);
                    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
                    out.push_back(value);
                }
            }
            at = end;
        }
        return out;
    }
};

// What to do with one request: `reply` is written at once; then `after` runs with the socket (for replies sent in
// pieces or for watching the client go away) before the connection is closed.
struct PeerAction {
    // May be empty: nothing is sent then, and `after` can write the whole reply.
    std::string reply;
    // Optional. The socket still belongs to serve(), which closes it afterwards, so the callback
    // must not close it.
    std::function<void(int fd)> after;
};

class ScriptedPeer {
public:
    explicit ScriptedPeer(std::function<PeerAction(const PeerRequest&)> script) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays zero, so bind picks a free one and getsockname reads it back for url().
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 16);
        socklen_t length = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
        // Started last, once the socket listens and the members declared after thread_ have been
        // constructed, since serve() uses them.
        thread_ = std::thread([this] { serve(); });
    }
    // The flag is set first, then shutdown wakes a blocked accept4. The descriptor is closed only
    // after the join, so the thread cannot meet a reused number. The join waits for a running
    // script or follow-up to return.
    ~ScriptedPeer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    std::string url(std::string_view path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    std::vector<PeerRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Waits (bounded) until the client closed the connection; false when it is still open at the deadline.
    static bool wait_closed(int fd, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char buffer[4096];
        for (;;) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Checked before poll, where a negative timeout would mean waiting without limit.
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative result an error such as a reset; both count
            // as closed. Data that arrives is discarded and the wait goes on with the time left.
            if (n <= 0) return true;
        }
    }
    static void write_all(int fd, std::string_view data) {
        while (!data.empty()) {
            // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE and end
            // the test process. send may also take only part of the data, hence the loop.
            ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
    }

private:
    void serve() {
        while (!stopping_) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            PeerRequest request;
            if (read_request(fd, request)) {
                {
                    // Recorded before the reply goes out, so a client holding its reply can
                    // already find the request. The lock ends before the script runs, which lets
                    // the script call requests().
                    std::lock_guard lock(mutex_);
                    requests_.push_back(request);
                }
                PeerAction action = script_(request);
                write_all(fd, action.reply);
                if (action.after) action.after(fd);
            }
            ::close(fd);
        }
    }

    static bool read_request(int fd, PeerRequest& out) {
        std::string data;
        char buffer[8192];
        std::size_t head_end = std::string::npos;
        while (head_end == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            // Ten seconds for each wait, not for the whole request.
            if (::poll(&p, 1, 10000) <= 0) return false;
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            data.append(buffer, static_cast<std::size_t>(n));
            // Searches everything received so far, as the blank line may be split between two
            // reads.
            head_end = data.find("\r\n\r\n");
        }
        out.head = data.substr(0, head_end);
        // The last read may already have brought part or all of the body.
        out.body = data.substr(head_end + 4);
        std::size_t length = 0;
        // Without this header the length stays 0 and no further body is awaited; if it is
        // repeated, the last value counts.
        for (const auto& value : out.headers("Content-Length")) length = std::stoul(value);
        while (out.body.size() < length) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) return false;
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            out.body.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    std::function<PeerAction(const PeerRequest&)> script_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;  // guards requests_
    std::vector<PeerRequest> requests_;
};

// Extra headers must be whole lines, each ending in "\r\n", because the blank line follows them
// directly.
inline std::string plain_reply(int status, std::string_view reason, std::string_view body,
                               std::string_view extra_headers = {}) {
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
           std::string(extra_headers) + "\r\n" + std::string(body);
}

}  // namespace quorvane::http_testing

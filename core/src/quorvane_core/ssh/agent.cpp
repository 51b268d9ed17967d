/*
 * Finds the agent's socket path in the environment, connects to it and asks how many identities it
 * holds. The count is built on connect_agent, which hands an open descriptor to its caller, who
 * must close it. The exchange is one five-byte request and the first nine bytes of the answer.
 * Errors are texts that name the socket path.
 */
#include "quorvane_core/ssh/agent.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quorvane_core::ssh {

namespace {

constexpr std::uint8_t kRequestIdentities = 11;  // SSH2_AGENTC_REQUEST_IDENTITIES
constexpr std::uint8_t kIdentitiesAnswer = 12;   // SSH2_AGENT_IDENTITIES_ANSWER
constexpr int kAgentTimeoutMs = 5000;

// Big-endian, as the agent protocol sends its integers: the bytes 0, 0, 1, 2 give 258. The caller
// must supply at least four bytes.
std::uint32_t read_u32(const std::uint8_t* bytes) {
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           bytes[3];
}

// Reads exactly `length` bytes, waiting at most the agent's time-out for each piece.
bool read_exactly(int fd, std::uint8_t* into, std::size_t length) {
    std::size_t got = 0;
    while (got < length) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, kAgentTimeoutMs) <= 0) return false;
        const ssize_t n = ::read(fd, into + got, length - got);
        // Zero means the agent closed the connection before the whole answer came.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::string> agent_socket_from_environment() {
    const char* path = std::getenv("SSH_AUTH_SOCK");
    // A variable that is set but empty counts as unset.
    if (path == nullptr || *path == '\0') return std::nullopt;
    return std::string(path);
}

Result<int> connect_agent(const std::string& socket_path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating NUL too, so one of exactly sizeof(sun_path)
    // characters is refused. This keeps the copy of size() + 1 bytes below in bounds.
    if (socket_path.empty() || socket_path.size() >= sizeof(address.sun_path)) {
        return failf("Could not reach the SSH agent at {}: the path is not a socket path", socket_path);
    }
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failf("Could not reach the SSH agent at {}: {}", socket_path, std::strerror(errno));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        return failf("Could not reach the SSH agent at {}: {}", socket_path, std::strerror(error));
    }
    return fd;
}

Result<std::size_t> agent_key_count(const std::string& socket_path) {
    auto fd = connect_agent(socket_path);
    if (!fd) return fail(std::move(fd.error()));
    // Closes the socket on each return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{*fd};
    // A four-byte length of 1, then the type as the whole message body.
    const std::array<std::uint8_t, 5> request{0, 0, 0, 1, kRequestIdentities};
    // MSG_NOSIGNAL makes a closed agent an error here instead of a SIGPIPE that would end the
    // process.
    if (::send(*fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        return failf("Could not reach the SSH agent at {}: {}", socket_path, std::strerror(errno));
    }
    // The answer: its length, its type, the number of keys (then the keys, not needed here).
    std::array<std::uint8_t, 9> head{};
    if (!read_exactly(*fd, head.data(), head.size()) || head[4] != kIdentitiesAnswer) {
        return failf("The SSH agent at {} did not list its keys", socket_path);
    }
    return static_cast<std::size_t>(read_u32(head.data() + 5));
}

}  // namespace quorvane_core::ssh

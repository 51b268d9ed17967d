#include "quorvane_core/ssh/forwarding.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "quorvane_core/ssh/agent.hpp"
#include "quorvane_core/ssh/connection.hpp"
#include "quorvane_core/ssh/log.hpp"

namespace quorvane_core::ssh {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::string_view kForwardLogTarget = "quorvane_core::ssh::forwarding";

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A listening socket on `address:port`, non-blocking and close-on-exec, and the port it got.
Result<std::pair<int, std::uint16_t>> listen_on(const std::string& address, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = ::getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found); rc != 0) {
        return failf("cannot listen on {}:{}: {}", address, port, ::gai_strerror(rc));
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    std::string last = "no address";
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            last = std::strerror(errno);
            continue;
        }
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
            last = std::strerror(errno);
            ::close(fd);
            continue;
        }
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
        const std::uint16_t bound_port =
            ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        return std::pair{fd, bound_port};
    }
    return failf("cannot listen on {}:{}: {}", address, port, last);
}

// The peer address of an accepted socket, for the channel's originator fields.
std::pair<std::string, std::uint16_t> peer_of(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {"127.0.0.1", 0};
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&peer);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        return {text, ntohs(in6->sin6_port)};
    }
    auto* in = reinterpret_cast<sockaddr_in*>(&peer);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return {text, ntohs(in->sin_port)};
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// ---- ChannelRelay

ChannelRelay::ChannelRelay(ssh_channel channel, int fd) : channel_(channel), fd_(fd) { set_nonblocking(fd_); }

ChannelRelay::~ChannelRelay() {
    if (fd_ >= 0) ::close(fd_);
    if (channel_ != nullptr) {
        if (ssh_channel_is_open(channel_)) ssh_channel_close(channel_);
        ssh_channel_free(channel_);
    }
}

pollfd ChannelRelay::poll_entry() const {
    short events = 0;
    if (!socket_ended_ && to_channel_.empty()) events |= POLLIN;
    if (!to_socket_.empty()) events |= POLLOUT;
    return pollfd{fd_, events, 0};
}

bool ChannelRelay::pump() {
    if (channel_ == nullptr) return false;
    // Local socket -> channel, as far as the channel's window takes it.
    if (!socket_ended_ && to_channel_.empty()) {
        std::array<std::uint8_t, kChunk> buffer{};
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n > 0) {
            to_channel_.assign(buffer.begin(), buffer.begin() + n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            socket_ended_ = true;
        }
    }
    while (!to_channel_.empty()) {
        const int written =
            ssh_channel_write(channel_, to_channel_.data(), static_cast<std::uint32_t>(to_channel_.size()));
        if (written < 0) return false;
        if (written == 0) break;
        to_channel_.erase(to_channel_.begin(), to_channel_.begin() + written);
    }
    if (socket_ended_ && to_channel_.empty() && !eof_sent_) {
        ssh_channel_send_eof(channel_);
        eof_sent_ = true;
    }
    // Channel -> local socket. Read until the library has nothing more, so that an end of file that came with the
    // last data is seen now: nothing may wake this relay again.
    while (!channel_ended_ && to_socket_.size() < kChunk) {
        std::array<std::uint8_t, kChunk> buffer{};
        const int n = ssh_channel_read_nonblocking(channel_, buffer.data(), buffer.size(), 0);
        if (n > 0) {
            to_socket_.insert(to_socket_.end(), buffer.begin(), buffer.begin() + n);
            continue;
        }
        if (n == SSH_ERROR || ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_)) {
            channel_ended_ = true;
        }
        break;
    }
    while (!to_socket_.empty()) {
        const ssize_t n = ::send(fd_, to_socket_.data(), to_socket_.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) break;
            return false;
        }
        to_socket_.erase(to_socket_.begin(), to_socket_.begin() + n);
    }
    if (channel_ended_ && to_socket_.empty() && !socket_shut_) {
        ::shutdown(fd_, SHUT_WR);
        socket_shut_ = true;
    }
    const bool both_ended = socket_shut_ && eof_sent_;
    const bool peer_gone = ssh_channel_is_closed(channel_) && to_socket_.empty();
    return !both_ended && !peer_gone;
}

// ---- SOCKS5

SocksRequest parse_socks5(const std::vector<std::uint8_t>& bytes, bool greeted) {
    SocksRequest out;
    std::size_t at = 0;
    if (bytes.size() < 2) return out;
    if (bytes[0] != 5) {
        out.progress = SocksRequest::Progress::Refused;
        return out;
    }
    const std::size_t methods = bytes[1];
    if (bytes.size() < 2 + methods) return out;
    const bool no_auth = std::find(bytes.begin() + 2, bytes.begin() + 2 + methods, 0) != bytes.begin() + 2 + methods;
    if (!no_auth) {
        out.progress = SocksRequest::Progress::Refused;
        out.reply = {5, 0xFF};
        return out;
    }
    at = 2 + methods;
    if (!greeted) out.reply = {5, 0};
    out.progress = SocksRequest::Progress::Greeted;
    // The request: version, command, reserved, address type, address, port.
    if (bytes.size() < at + 4) return out;
    if (bytes[at] != 5 || bytes[at + 1] != 1) {
        out.progress = SocksRequest::Progress::Refused;
        out.reply = socks5_reply(7);  // command not supported
        return out;
    }
    const std::uint8_t type = bytes[at + 3];
    std::size_t address_at = at + 4;
    std::size_t address_length = 0;
    if (type == 1) {
        address_length = 4;
    } else if (type == 4) {
        address_length = 16;
    } else if (type == 3) {
        if (bytes.size() < address_at + 1) return out;
        address_length = bytes[address_at];
        ++address_at;
    } else {
        out.progress = SocksRequest::Progress::Refused;
        out.reply = socks5_reply(8);  // address type not supported
        return out;
    }
    if (bytes.size() < address_at + address_length + 2) return out;
    if (type == 3) {
        out.host.assign(bytes.begin() + address_at, bytes.begin() + address_at + address_length);
    } else {
        char text[INET6_ADDRSTRLEN] = {};
        ::inet_ntop(type == 1 ? AF_INET : AF_INET6, bytes.data() + address_at, text, sizeof text);
        out.host = text;
    }
    out.port =
        static_cast<std::uint16_t>((bytes[address_at + address_length] << 8) | bytes[address_at + address_length + 1]);
    out.progress = SocksRequest::Progress::Ready;
    return out;
}

std::vector<std::uint8_t> socks5_reply(std::uint8_t code) { return {5, code, 0, 1, 0, 0, 0, 0, 0, 0}; }

// ---- Forwarder

struct Forwarder::Rule {
    ForwardRule rule;
    int listener = -1;
    std::uint16_t bound_port = 0;
    bool remote_requested = false;  // a remote rule whose listen request is on its way
    bool active = false;
    std::vector<std::unique_ptr<ChannelRelay>> relays;
    ~Rule() { close_fd(listener); }
};

// An accepted local connection on its way to a channel: a SOCKS handshake, then the channel's opening.
struct Forwarder::Pending {
    std::string rule_id;
    int fd = -1;
    bool socks = false;
    bool greeted = false;
    std::vector<std::uint8_t> received;
    std::string host;
    std::uint16_t port = 0;
    ssh_channel channel = nullptr;  // set once the target is known
    ~Pending() {
        close_fd(fd);
        if (channel != nullptr) ssh_channel_free(channel);
    }
};

Forwarder::Forwarder(ssh_session session, const EventSender& events, std::optional<std::string> agent_socket)
    : session_(session), events_(events), agent_socket_(std::move(agent_socket)) {
    if (agent_socket_) {
        callbacks_.userdata = this;
        callbacks_.channel_open_request_auth_agent_function = &Forwarder::on_agent_channel;
        ssh_callbacks_init(&callbacks_);
        ssh_set_callbacks(session_, &callbacks_);
    }
}

Forwarder::~Forwarder() {
    if (agent_socket_) {
        // The session outlives this object: it keeps callbacks that point nowhere.
        static ssh_callbacks_struct none = [] {
            ssh_callbacks_struct callbacks{};
            ssh_callbacks_init(&callbacks);
            return callbacks;
        }();
        ssh_set_callbacks(session_, &none);
    }
}

void Forwarder::report(const std::string& id, ForwardState state, std::string error, std::uint16_t bound_port) const {
    events_.send(SessionEvent{SessionEvent::Forward{id, state, std::move(error), bound_port}});
}

void Forwarder::start(const ForwardRule& rule) {
    stop(rule.id);
    auto entry = std::make_unique<Rule>();
    entry->rule = rule;
    report(rule.id, ForwardState::Starting);
    if (rule.kind == ForwardRule::Kind::Remote) {
        if (rule.bind_port == 0) {
            // The library reads the port a server chose from whatever packet came last, so none is asked for.
            report(rule.id, ForwardState::Failed, std::string(kRemoteForwardNeedsPort));
            return;
        }
        rules_.push_back(std::move(entry));
        request_remote(*rules_.back());
        return;
    }
    auto listening = listen_on(rule.bind_address, rule.bind_port);
    if (!listening) {
        log_debug(kForwardLogTarget, "forward {} failed: {}", rule.id, listening.error().message());
        report(rule.id, ForwardState::Failed, listening.error().message());
        return;
    }
    entry->listener = listening->first;
    entry->bound_port = listening->second;
    entry->active = true;
    report(rule.id, ForwardState::Active, {}, entry->bound_port);
    rules_.push_back(std::move(entry));
}

void Forwarder::stop(const std::string& id) {
    auto it = std::find_if(rules_.begin(), rules_.end(), [&](const auto& r) { return r->rule.id == id; });
    if (it == rules_.end()) return;
    Rule& rule = **it;
    if (rule.rule.kind == ForwardRule::Kind::Remote && rule.active) {
        ssh_channel_cancel_forward(session_, rule.rule.bind_address.empty() ? nullptr : rule.rule.bind_address.c_str(),
                                   rule.bound_port);
    }
    std::erase_if(pending_, [&](const auto& p) { return p->rule_id == id; });
    rules_.erase(it);
    report(id, ForwardState::Stopped);
}

void Forwarder::request_remote(Rule& rule) {
    const char* address = rule.rule.bind_address.empty() ? nullptr : rule.rule.bind_address.c_str();
    const int rc = ssh_channel_listen_forward(session_, address, rule.rule.bind_port, nullptr);
    if (rc == SSH_AGAIN) {
        rule.remote_requested = true;
        return;
    }
    rule.remote_requested = false;
    if (rc != SSH_OK) {
        const std::string text =
            fmt::format("the server refused to listen on {}:{}", rule.rule.bind_address, rule.rule.bind_port);
        report(rule.rule.id, ForwardState::Failed, text);
        rule.active = false;
        return;
    }
    rule.bound_port = rule.rule.bind_port;
    rule.active = true;
    report(rule.rule.id, ForwardState::Active, {}, rule.bound_port);
}

void Forwarder::add_poll_entries(std::vector<pollfd>& fds) const {
    for (const auto& rule : rules_) {
        if (rule->listener >= 0) fds.push_back(pollfd{rule->listener, POLLIN, 0});
        for (const auto& relay : rule->relays) fds.push_back(relay->poll_entry());
    }
    for (const auto& pending : pending_) {
        if (pending->channel == nullptr) fds.push_back(pollfd{pending->fd, POLLIN, 0});
    }
    for (const auto& relay : agent_relays_) fds.push_back(relay->poll_entry());
}

bool Forwarder::waiting_on_server() const {
    const bool opening = std::any_of(pending_.begin(), pending_.end(), [](const auto& p) { return p->channel; });
    const bool requesting =
        std::any_of(rules_.begin(), rules_.end(), [](const auto& r) { return r->remote_requested; });
    return opening || requesting || !agent_channels_.empty();
}

void Forwarder::accept_local(Rule& rule) {
    for (;;) {
        const int fd = ::accept4(rule.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        auto pending = std::make_unique<Pending>();
        pending->rule_id = rule.rule.id;
        pending->fd = fd;
        if (rule.rule.kind == ForwardRule::Kind::Dynamic) {
            pending->socks = true;
        } else {
            pending->host = rule.rule.target_host;
            pending->port = rule.rule.target_port;
            pending->channel = ssh_channel_new(session_);
        }
        pending_.push_back(std::move(pending));
    }
}

void Forwarder::advance_pending() {
    for (auto it = pending_.begin(); it != pending_.end();) {
        Pending& p = **it;
        auto rule = std::find_if(rules_.begin(), rules_.end(), [&](const auto& r) { return r->rule.id == p.rule_id; });
        bool drop = rule == rules_.end();
        if (!drop && p.socks && p.channel == nullptr) {
            std::array<std::uint8_t, 512> buffer{};
            const ssize_t n = ::read(p.fd, buffer.data(), buffer.size());
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                drop = true;
            } else if (n > 0) {
                p.received.insert(p.received.end(), buffer.begin(), buffer.begin() + n);
                SocksRequest request = parse_socks5(p.received, p.greeted);
                if (!request.reply.empty()) ::send(p.fd, request.reply.data(), request.reply.size(), MSG_NOSIGNAL);
                if (request.progress != SocksRequest::Progress::NeedMore) p.greeted = true;
                if (request.progress == SocksRequest::Progress::Refused) {
                    drop = true;
                } else if (request.progress == SocksRequest::Progress::Ready) {
                    p.host = request.host;
                    p.port = request.port;
                    p.channel = ssh_channel_new(session_);
                }
            }
        }
        if (!drop && p.channel != nullptr) {
            const auto [origin, origin_port] = peer_of(p.fd);
            const int rc = ssh_channel_open_forward(p.channel, p.host.c_str(), p.port, origin.c_str(), origin_port);
            if (rc == SSH_OK) {
                if (p.socks) {
                    const auto reply = socks5_reply(0);
                    ::send(p.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
                (*rule)->relays.push_back(
                    std::make_unique<ChannelRelay>(std::exchange(p.channel, nullptr), std::exchange(p.fd, -1)));
                it = pending_.erase(it);
                continue;
            }
            if (rc != SSH_AGAIN) {
                log_debug(kForwardLogTarget, "forward {}: the server did not open {}:{}: {}", p.rule_id, p.host, p.port,
                          ssh_get_error(session_));
                if (p.socks) {
                    const auto reply = socks5_reply(5);  // connection refused
                    ::send(p.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
                drop = true;
            }
        }
        it = drop ? pending_.erase(it) : std::next(it);
    }
}

void Forwarder::accept_remote_channels() {
    for (;;) {
        int port = 0;
        char* originator = nullptr;
        int originator_port = 0;
        ssh_channel channel = ssh_channel_open_forward_port(session_, 0, &port, &originator, &originator_port);
        if (originator != nullptr) ssh_string_free_char(originator);
        if (channel == nullptr) return;
        auto rule = std::find_if(rules_.begin(), rules_.end(), [&](const auto& r) {
            return r->rule.kind == ForwardRule::Kind::Remote && r->active && r->bound_port == port;
        });
        if (rule == rules_.end()) {
            ssh_channel_close(channel);
            ssh_channel_free(channel);
            continue;
        }
        auto fd = connect_tcp((*rule)->rule.target_host, (*rule)->rule.target_port,
                              std::chrono::steady_clock::now() + std::chrono::seconds(5));
        if (!fd) {
            log_debug(kForwardLogTarget, "forward {}: cannot reach {}:{}: {}", (*rule)->rule.id,
                      (*rule)->rule.target_host, (*rule)->rule.target_port, fd.error().message());
            ssh_channel_close(channel);
            ssh_channel_free(channel);
            continue;
        }
        (*rule)->relays.push_back(std::make_unique<ChannelRelay>(channel, *fd));
    }
}

ssh_channel Forwarder::on_agent_channel(ssh_session session, void* self) {
    auto* forwarder = static_cast<Forwarder*>(self);
    ssh_channel channel = ssh_channel_new(session);
    if (channel != nullptr) forwarder->agent_channels_.push_back(channel);
    return channel;
}

void Forwarder::accept_agent_channels() {
    while (!agent_channels_.empty()) {
        ssh_channel channel = agent_channels_.front();
        agent_channels_.pop_front();
        auto fd = agent_socket_ ? connect_agent(*agent_socket_) : Result<int>(fail(std::string(kAgentNotRunning)));
        if (!fd) {
            log_debug(kForwardLogTarget, "forwarded agent channel refused: {}", fd.error().message());
            ssh_channel_close(channel);
            ssh_channel_free(channel);
            continue;
        }
        agent_relays_.push_back(std::make_unique<ChannelRelay>(channel, *fd));
    }
}

void Forwarder::service(bool server_spoke) {
    for (auto& rule : rules_) {
        if (rule->listener >= 0) accept_local(*rule);
        if (rule->remote_requested) request_remote(*rule);
    }
    advance_pending();
    // Looking for the server's connections waits a little inside the library, so it is done only when the server has
    // sent something and a remote rule listens.
    const bool remote = std::any_of(rules_.begin(), rules_.end(), [](const auto& r) {
        return r->rule.kind == ForwardRule::Kind::Remote && r->active;
    });
    if (server_spoke && remote) accept_remote_channels();
    accept_agent_channels();
    for (auto& rule : rules_) {
        std::erase_if(rule->relays, [](const auto& relay) { return !relay->pump(); });
    }
    std::erase_if(agent_relays_, [](const auto& relay) { return !relay->pump(); });
}

void Forwarder::release() {
    for (auto& rule : rules_) {
        for (auto& relay : rule->relays) relay->release_channel();
    }
    for (auto& relay : agent_relays_) relay->release_channel();
    for (auto& pending : pending_) pending->channel = nullptr;
    agent_channels_.clear();
}

}  // namespace quorvane_core::ssh
